/*
 * Turns text into a form that stays on one line in a log or terminal. A quick scan returns
 * ordinary text unchanged; otherwise the text is copied unit by unit, with control characters
 * replaced by visible escapes. Both steps share one test for control characters, so a character
 * added there also needs a fitting branch in the switch.
 */
#include "base/VTLogText.h"

namespace {

// The bidirectional formatting characters: embeddings and overrides, isolates, the marks. A
// terminal would reorder what follows them (a forged "Playing:" line could read as anything).
bool isBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           isBidiControl(c);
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
        // A complete pair is copied as two units and the index skips the second, which would
        // otherwise be met alone and become "?".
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
        default:
            if (c > 0xFF) {
                // The line separators and the bidirectional controls: "\u" and four hex digits.
                out.append(QLatin1String("\\u"));
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.append(QLatin1Char(hex[(c >> shift) & 0xF]));
                break;
            }
            // Two digits suffice here, since values above 0xFF left the switch earlier: the bell,
            // 0x07, becomes "\x07".
            out.append(QLatin1String("\\x"));
            out.append(QLatin1Char(hex[(c >> 4) & 0xF]));
            out.append(QLatin1Char(hex[c & 0xF]));
        }
    }
    return out;
}
