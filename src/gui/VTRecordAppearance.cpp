/*
 * Keeps one process-wide preference and turns it into a palette for windows marked by apply; a
 * later setDark finds them again by that mark among the top-level windows. isDark reports the
 * preference, not the look: with light preferred on a dark platform the windows stay dark.
 */
#include "gui/VTRecordAppearance.h"

#include "gui/VTPrefsStyle.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {
bool preferDark = false;
const char* const kRecordWindowProperty = "vtRecordWindow";

QPalette paletteFor(bool dark) {
    const bool platformDark = VTPrefsStyle::isDark(QApplication::palette());
    return dark && !platformDark ? VTPrefsStyle::darkPalette() : QApplication::palette();
}
} // namespace

void VTRecordAppearance::setDark(bool dark) {
    preferDark = dark;
    const QPalette palette = paletteFor(dark);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->property(kRecordWindowProperty).toBool())
            window->setPalette(palette);
    }
}

bool VTRecordAppearance::isDark() {
    return preferDark;
}

void VTRecordAppearance::apply(QWidget* window) {
    window->setProperty(kRecordWindowProperty, true);
    window->setPalette(paletteFor(preferDark));
}
