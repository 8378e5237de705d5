#pragma once
// JSON through nlohmann::json, and its conversion to Qt values.
//
// nlohmann accepts top-level scalars ("ok") and tells integers from reals, which the service's
// answers need. Conversions: object -> QVariantMap, array -> QVariantList, string -> QString,
// integer -> qlonglong, real -> double, bool -> bool, null -> QVariant::fromValue(nullptr).

#include "base/VTExport.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

namespace VTJson {

// Deepest nesting of arrays and objects accepted (the root container is 1). The service's answers
// nest four levels at most; a deeper body is hostile or broken, and converting it recursively
// would exhaust the stack of the thread that reads it.
inline constexpr int kMaxDepth = 32;

// Parses a whole body; nullopt when it is not JSON or nests deeper than maxDepth.
VANTLE_EXPORT std::optional<nlohmann::json> parse(const QByteArray& body, int maxDepth = kMaxDepth);

// parse() for an answer from outside: a body that is refused writes one line naming the request
// (its address without query, or a name) and why, never the body.
VANTLE_EXPORT std::optional<nlohmann::json> parseAnswer(const QByteArray& body, const QString& request);
// The line for an answer refused for another reason ("r" is not 0, not an object, ...):
// "Rejected answer: <request>: <why>" on the standard error stream, control characters escaped.
VANTLE_EXPORT void logRejected(const QString& request, const QString& why);

// Whether the text's arrays and objects nest deeper than maxDepth (strings are skipped; the text
// need not be valid JSON). Stops reading at the first level too deep.
VANTLE_EXPORT bool nestsDeeperThan(const char* text, qsizetype size, int maxDepth);

// Values deeper than kMaxDepth convert to an invalid QVariant (parse() never yields them).
VANTLE_EXPORT QVariant toVariant(const nlohmann::json& value);
VANTLE_EXPORT nlohmann::json fromVariant(const QVariant& value);

// The plain textual form of a value: a text unchanged, an integer in decimal, a real in its
// shortest decimal form, a boolean as "1"/"0", anything else empty.
VANTLE_EXPORT QString textOf(const QVariant& value);

// Integer reading of a value that holds an integer (or an integral real); nullopt otherwise.
VANTLE_EXPORT std::optional<qint64> integerOf(const QVariant& value);

} // namespace VTJson
