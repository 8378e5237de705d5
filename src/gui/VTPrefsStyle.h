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
    // Secondary text (remarks, hints): the palette's placeholder colour when it keeps a contrast of
    // at least 4.5:1 with the window colour, otherwise that colour moved towards the window text
    // until it does. Never the disabled grey, which reads badly on a dark window.
    static QColor secondaryColour(const QPalette& palette);
    // The palette with its window text in the secondary colour.
    static QPalette secondaryPalette(const QPalette& palette);
    // The contrast ratio of two colours (WCAG 2: 1 to 21).
    static double contrast(const QColor& a, const QColor& b);
    // A dark palette for desktops that prefer dark while the platform's palette is light (the
    // platform theme does not follow the desktop's preference everywhere).
    static QPalette darkPalette();
};
