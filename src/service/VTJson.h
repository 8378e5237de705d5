#pragma once
// JSON through nlohmann::json, and its conversion to Qt values.
//
// nlohmann accepts top-level scalars ("ok") and tells integers from reals, which the service's
// answers need. Conversions: object -> QVariantMap, array -> QVariantList, string -> QString,
// integer -> qlonglong, real -> double, bool -> bool, null -> QVariant::fromValue(nullptr).

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

namespace VTJson {

// Parses a whole body; nullopt when it is not JSON.
std::optional<nlohmann::json> parse(const QByteArray& body);

QVariant toVariant(const nlohmann::json& value);
nlohmann::json fromVariant(const QVariant& value);

// The plain textual form of a value: a text unchanged, an integer in decimal, a real in its
// shortest decimal form, a boolean as "1"/"0", anything else empty.
QString textOf(const QVariant& value);

// Integer reading of a value that holds an integer (or an integral real); nullopt otherwise.
std::optional<qint64> integerOf(const QVariant& value);

} // namespace VTJson
