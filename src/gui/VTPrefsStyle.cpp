/*
 * Works out label colours that suit a given palette, and builds a dark palette from fixed values.
 * The warning red is one of two constants picked by the window's lightness. The secondary colour
 * is computed instead: the placeholder is flattened onto the window, then blended towards the text
 * until contrast() is high enough. The warning and secondary palettes are copies with only the
 * window text replaced, so the caller's palette stays as it was.
 */
#include "gui/VTPrefsStyle.h"

#include <algorithm>
#include <cmath>

bool VTPrefsStyle::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor VTPrefsStyle::warningColour(const QPalette& palette) {
    return isDark(palette) ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x1c, 0x1c);
}

QPalette VTPrefsStyle::warningPalette(const QPalette& palette) {
    QPalette warning = palette;
    // Without a group argument setColor covers all colour groups, so a disabled warning label
    // stays red too.
    warning.setColor(QPalette::WindowText, warningColour(palette));
    return warning;
}

namespace {
double luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

QColor mix(const QColor& from, const QColor& to, double share) {
    // Share 0 gives from and 1 gives to. Alpha is ignored and the result is opaque, so callers
    // must account for translucency themselves, through share.
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

constexpr double kSecondaryContrast = 4.5;
} // namespace

double VTPrefsStyle::contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the lighter colour as numerator makes the argument order irrelevant. Black and white
    // give 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor VTPrefsStyle::secondaryColour(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // A translucent placeholder colour (Qt's default is the text at half opacity) as it shows on
    // the window.
    QColor placeholder = palette.color(QPalette::Active, QPalette::PlaceholderText);
    // The opacity has to be read before the alpha is overwritten, since it becomes the share of
    // the placeholder in the blend with the window.
    const double opacity = placeholder.alphaF();
    placeholder.setAlpha(255);
    placeholder = mix(window, placeholder, opacity);
    // Each step blends afresh from placeholder, not from the last colour, so step 10 lands exactly
    // on the text, whatever contrast that has. For darkPalette() the grey starts at about 3.6:1,
    // step 1 gives about 4.1 and step 2 about 4.7, where the loop stops.
    QColor colour = placeholder;
    // Towards the text in tenths; the text itself is the last resort.
    for (int step = 1; step <= 10 && contrast(colour, window) < kSecondaryContrast; ++step)
        colour = mix(placeholder, text, step / 10.0);
    return colour;
}

QPalette VTPrefsStyle::secondaryPalette(const QPalette& palette) {
    QPalette secondary = palette;
    const QColor colour = secondaryColour(palette);
    // The Disabled group is left out so that disabled labels keep the palette's own disabled
    // colour.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        secondary.setColor(group, QPalette::WindowText, colour);
    return secondary;
}

QPalette VTPrefsStyle::darkPalette() {
    const QColor window(0x2b, 0x2d, 0x30);
    const QColor base(0x1e, 0x1f, 0x22);
    const QColor text(0xe6, 0xe6, 0xe6);
    const QColor disabled(0x80, 0x82, 0x86);
    const QColor highlight(0x35, 0x84, 0xe4);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabled);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3c, 0x40));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4c, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x42, 0x46));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x32, 0x35));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xb0, 0xff));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x90, 0xff));
    // These overrides must follow the calls above, which set a role in all groups and would
    // overwrite them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    palette.setColor(QPalette::Disabled, QPalette::Button, window);
    return palette;
}
