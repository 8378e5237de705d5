#pragma once
// Text from outside (titles, links, notices, answers) on its way to a log or a terminal.
//
// escaped() keeps printable text as it is and writes every control character as a visible escape,
// so that one record stays one line and no outside text can move the cursor, ring the bell or
// forge a line of its own: newline "\n", carriage return "\r", tab "\t", escape "\e", other C0
// and C1 controls and DEL as "\xHH", the Unicode line and paragraph separators as "\u2028" and
// "\u2029", and the bidirectional formatting characters (U+202A to U+202E, U+2066 to U+2069,
// U+200E, U+200F, U+061C), which would reorder the rest of a line on a terminal, as "\u" and
// their four hex digits. A lone surrogate, which UTF-8 cannot carry, becomes "?".

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTLogText {
public:
    VTLogText() = delete;

    static QString escaped(const QString& text);
    // Whether escaped(text) would change text.
    static bool needsEscaping(const QString& text);
};
