/*
 * Makes text fit for one log line. escaped() returns it untouched when needsEscaping() finds no
 * control character or surrogate, and otherwise rebuilds it one UTF-16 unit at a time, using the
 * same isControl() test.
 */
#include "base/VTLogText.h"

namespace {

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

bool VTLogText::needsEscaping(const QString& text) {
    for (const QChar c : text)
        if (isControl(c.unicode()) || c.isSurrogate())
            return true;
    return false;
}

QString VTLogText::escaped(const QString& text) {
    if (!needsEscaping(text))
        return text;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // A high and a low half together make one character, so both are copied and the extra ++i
        // skips the low half, which would otherwise be met alone and become a question mark.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.append(text[i]);
            out.append(text[i + 1]);
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c)) {
            out.append(QLatin1Char('?'));
            continue;
        }
        if (!isControl(c)) {
            out.append(QChar(c));
            continue;
        }
        switch (c) {
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        case 0x1B:
            out.append(QLatin1String("\\e"));
            break;
        case 0x2028:
            out.append(QLatin1String("\\u2028"));
            break;
        case 0x2029:
            out.append(QLatin1String("\\u2029"));
            break;
        default:
            // Two digits are enough because the controls above 0xFF have cases of their own: 0x9B
            // gives 9 and B.
            out.append(QLatin1String("\\x"));
            out.append(QLatin1Char(hex[(c >> 4) & 0xF]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return out;
}
