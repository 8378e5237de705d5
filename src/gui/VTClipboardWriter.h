#pragma once
// The desktop's clipboard for the core's clipboard hook (VTDesktopHooks::clipboardWriter).
//
// copyText clears the clipboard and puts the text on it as plain text; where the desktop has a
// selection (X11's primary selection) the text goes there too, so both a paste and a middle click
// give the link. Main thread; needs a QGuiApplication.

#include <QString>

class VTClipboardWriter {
public:
    VTClipboardWriter() = delete;

    // True when the text is on the clipboard.
    static bool copyText(const QString& text);
};
