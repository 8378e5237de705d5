/*
 * Builds query strings from parameter lists, and a plain "key:value" list form. Both public
 * encoders run percentEncoded() and differ only in whether "&" and "=" are escaped.
 * urlEncodedString() uses the looser one for keys and the stricter one for values, so a value
 * cannot break its pair apart.
 */
#include "service/VTUrlEncoding.h"

#include <QStringList>

namespace {
bool isQueryAllowed(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '/':
    case '?':
    case '@':
        return true;
    default:
        return false;
    }
}

QString textOfValue(const QVariant& value) {
    // The marker is escaped later like other text, so a missing value travels as "%3Cnull%3E".
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::Nullptr)
        return QStringLiteral("<null>");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return QString::number(value.toULongLong());
    default:
        return value.toString();
    }
}

// Works on UTF-8 bytes, so "é" becomes "%C3%A9". "a&b" stays as it is unless value is set, which
// gives "a%26b". "%" is not in the allowed set, so text that is already escaped gets escaped
// again: "%20" turns into "%2520".
QString percentEncoded(const QString& text, bool value) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        // Where char is signed, a byte from 0x80 up would be negative and c >> 4 would index
        // outside hex.
        const auto c = static_cast<unsigned char>(ch);
        if (isQueryAllowed(c) && !(value && (c == '&' || c == '='))) {
            out.append(QLatin1Char(static_cast<char>(c)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return out;
}

} // namespace

QString vtPercentEncodeQuery(const QString& text) {
    return percentEncoded(text, false);
}

QString vtPercentEncodeQueryValue(const QString& text) {
    return percentEncoded(text, true);
}

QString urlEncodedString(const VTParams& map) {
    QStringList pairs;
    pairs.reserve(map.size());
    // List order is kept and repeated keys each give a pair.
    for (const auto& [key, value] : map)
        pairs.append(vtPercentEncodeQuery(key) + QLatin1Char('=') +
                     vtPercentEncodeQueryValue(textOfValue(value)));
    return pairs.join(QLatin1Char('&'));
}

// The pairs (a, p) and (b, s) give "a:p|b:s"; the texts are joined unescaped, and an empty list
// gives an empty text.
QString hString(const QList<QPair<QString, QString>>& map) {
    QStringList entries;
    entries.reserve(map.size());
    for (const auto& [key, value] : map)
        entries.append(key + QLatin1Char(':') + value);
    return entries.join(QLatin1Char('|'));
}
