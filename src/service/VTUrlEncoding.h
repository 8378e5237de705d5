#pragma once
// The text forms of a map that every query and form body uses.
//
// A map keeps its own iteration order: VTParams is an ordered list of pairs. Values are texts,
// integers (any integral QVariant) or the null value (an invalid QVariant), written as "<null>".

#include "base/VTExport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

using VTParams = QList<QPair<QString, QVariant>>;

// key=value pairs joined with "&"; keys and values percent-encoded outside RFC 3986's query set.
// Inside a value "&" and "=" are percent-encoded as well (%26, %3D): a value, wherever it came
// from, can never add a parameter of its own to a request that carries the user's cookies.
VANTLE_EXPORT QString urlEncodedString(const VTParams& map);

// key:value entries joined with "|", unescaped.
VANTLE_EXPORT QString hString(const QList<QPair<QString, QString>>& map);

// Percent-encodes one text with the query-allowed set (upper-case hex of the UTF-8 bytes).
VANTLE_EXPORT QString vtPercentEncodeQuery(const QString& text);
// The same for a value: "&" and "=" are encoded too.
VANTLE_EXPORT QString vtPercentEncodeQueryValue(const QString& text);
