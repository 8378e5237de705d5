#pragma once
// Colours the preference panels derive from the palette, so they follow the desktop's light or
// dark scheme instead of fixing a colour that only reads well on one of them.

#include <QColor>
#include <QPalette>

class VTPrefsStyle {
public:
    VTPrefsStyle() = delete;

    // True when the palette's window colour is dark.
    static bool isDark(const QPalette& palette);
    // A red that reads on the palette's window colour: warnings and refusals.
    static QColor warningColour(const QPalette& palette);
    // The palette with its window text in the warning colour.
    static QPalette warningPalette(const QPalette& palette);
    // A dark palette for desktops that prefer dark while the platform's palette is light (the
    // platform theme does not follow the desktop's preference everywhere).
    static QPalette darkPalette();
};
