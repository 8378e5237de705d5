#include "gui/VTPrefsStyle.h"

bool VTPrefsStyle::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor VTPrefsStyle::warningColour(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x1c, 0x1c);
}

QPalette VTPrefsStyle::warningPalette(const QPalette& palette) {
    QPalette warning = palette;
    warning.setColor(QPalette::WindowText, warningColour(palette));
    return warning;
}
