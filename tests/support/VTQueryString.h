#pragma once
// Reads a recorded request's raw query ("a=1&b=%20") as it was sent: pairs in their order, values
// still percent-encoded, so a test sees exactly what went over the wire.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class VTQueryString {
public:
    VTQueryString() = delete;

    // Every pair in order; a part without "=" is a key with an empty value.
    static QList<QPair<QString, QString>> pairsOf(const QString& rawQuery);
    // The first value of key; "<absent>" when the query has no such key.
    static QString valueOf(const QString& rawQuery, const QString& key);
    static QStringList keysOf(const QString& rawQuery);
};
