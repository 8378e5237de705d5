#pragma once
// The tray icon's pictures for a bar whose colour is known or not: the dark-ink images on a light
// bar, the light-ink ("dark-") images on a dark bar, and where the bar's colour cannot be known a
// variant that reads on both (the dark-ink picture inside a light outline).
//
// The bar's colour: GNOME Shell's top bar is dark in light and dark mode alike; Plasma's panel
// follows the colour scheme; other bars (waybar, trayer, ...) cannot be asked.

#include <QImage>
#include <QList>
#include <QString>

class VTStatusItemView;

class VTTrayArtwork {
public:
    enum class Backdrop { Light, Dark, Unknown };

    VTTrayArtwork() = delete;

    // The sizes (in pixels, square) StatusNotifierItem hosts ask for.
    static QList<int> sizes() { return {22, 24, 32, 48}; }

    // `currentDesktop` as $XDG_CURRENT_DESKTOP gives it (a colon-separated list).
    static Backdrop backdropFor(const QString& currentDesktop, bool schemeDark);

    // Whether the desktop's bar draws symbolic theme icons ("-symbolic" names) in its own
    // foreground colour: GNOME Shell's does, so there a theme name reads on any bar.
    static bool recoloursSymbolicIcons(const QString& currentDesktop);
    // The symbolic theme name of the picture the item shows now ("vantle-status-alt-symbolic").
    static QString symbolicName(const VTStatusItemView& item);
    // Writes the symbolic pictures under `folder` (as <name>.svg and in hicolor/scalable/status/),
    // for a host's IconThemePath; false when they cannot be written.
    static bool writeSymbolicTheme(const QString& folder);

    // The picture the item shows now (highlighted, mixed; its own dark flag is ignored) for that
    // bar, `size` pixels square, premultiplied ARGB32.
    static QImage render(const VTStatusItemView& item, Backdrop backdrop, int size);
};
