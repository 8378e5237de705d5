/*
 * Splits a raw query at "&" and each part at its first "=", decoding nothing; the look-ups search
 * the list this yields.
 */
#include "VTQueryString.h"

QList<QPair<QString, QString>> VTQueryString::pairsOf(const QString& rawQuery) {
    QList<QPair<QString, QString>> pairs;
    for (const QString& part : rawQuery.split(QLatin1Char('&'))) {
        // "a=b=c" gives key "a" and value "b=c". An empty query still gives one pair, both halves
        // empty.
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        pairs.append({part.left(eq), eq < 0 ? QString() : part.mid(eq + 1)});
    }
    return pairs;
}

QString VTQueryString::valueOf(const QString& rawQuery, const QString& key) {
    for (const auto& [k, v] : pairsOf(rawQuery))
        if (k == key)
            return v;
    return QStringLiteral("<absent>");
}

QStringList VTQueryString::keysOf(const QString& rawQuery) {
    QStringList keys;
    for (const auto& pair : pairsOf(rawQuery))
        keys.append(pair.first);
    return keys;
}
