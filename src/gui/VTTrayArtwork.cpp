/*
 * Chooses and produces tray pictures for the bar they will sit on. The desktop name decides the
 * backdrop, and render() then paints the matching ink, or an outlined picture when the backdrop is
 * unknown. For bars that recolour symbolic icons, writeSymbolicTheme() copies the SVG sources to
 * files named by symbolicName(). Item states are changed on copies, so the caller's item is
 * untouched.
 */
#include "gui/VTTrayArtwork.h"

#include "gui/VTArtwork.h"
#include "gui/VTStatusItemView.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSaveFile>

VTTrayArtwork::Backdrop VTTrayArtwork::backdropFor(const QString& currentDesktop, bool schemeDark) {
    const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // The first listed name that matches decides and others are skipped: "ubuntu:GNOME" gives Dark
    // at its first entry, whatever schemeDark says.
    for (const QString& desktop : desktops) {
        if (desktop == QLatin1String("gnome") || desktop == QLatin1String("ubuntu") ||
            desktop == QLatin1String("unity"))
            return Backdrop::Dark;
        if (desktop == QLatin1String("kde"))
            return schemeDark ? Backdrop::Dark : Backdrop::Light;
    }
    return Backdrop::Unknown;
}

bool VTTrayArtwork::recoloursSymbolicIcons(const QString& currentDesktop) {
    return currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)
        .contains(QLatin1String("GNOME"), Qt::CaseInsensitive);
}

QString VTTrayArtwork::symbolicName(const VTStatusItemView& item) {
    VTStatusItemView plain = item;
    // Clearing the dark flag drops the "dark-" prefix, so both schemes share one name: a
    // highlighted item gives "status-icon-alt", then "vantle-status-alt-symbolic".
    plain.setDark(false);
    QString name = plain.currentImage(); // status-icon, status-icon-alt, status-icon-mixed
    name.replace(QLatin1String("status-icon"), QLatin1String("vantle-status"));
    return name + QStringLiteral("-symbolic");
}

bool VTTrayArtwork::writeSymbolicTheme(const QString& folder) {
    const QString themed = folder + QStringLiteral("/hicolor/scalable/status");
    if (!QDir().mkpath(themed))
        return false;
    VTStatusItemView item;
    // State 0 is the plain picture, 1 the highlighted and 2 the mixed one.
    for (int state = 0; state < 3; ++state) {
        VTStatusItemView shown = item;
        shown.setHighlighted(state == 1);
        shown.setMixed(state == 2);
        QFile source(VTArtwork::path(shown.currentImage()));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        const QByteArray svg = source.readAll();
        for (const QString& target : {folder, themed}) {
            // QSaveFile replaces the target only on commit, so a failed write leaves that file as
            // it was; files committed earlier in the loop stay replaced.
            QSaveFile out(target + QLatin1Char('/') + symbolicName(shown) + QStringLiteral(".svg"));
            if (!out.open(QIODevice::WriteOnly) || out.write(svg) != svg.size() || !out.commit())
                return false;
        }
    }
    return true;
}

QImage VTTrayArtwork::render(const VTStatusItemView& item, Backdrop backdrop, int size) {
    VTStatusItemView light = item; // dark ink, for a light bar
    light.setDark(false);
    VTStatusItemView dark = item; // light ink, for a dark bar
    dark.setDark(true);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize full(size, size);
    switch (backdrop) {
    case Backdrop::Light:
        painter.drawPixmap(0, 0, VTArtwork::pixmap(light.currentImage(), full, 1.0));
        break;
    case Backdrop::Dark:
        painter.drawPixmap(0, 0, VTArtwork::pixmap(dark.currentImage(), full, 1.0));
        break;
    case Backdrop::Unknown: {
        // A light outline one pixel (two from 32 up) around the dark-ink picture.
        const int ring = size >= 32 ? 2 : 1;
        // The picture shrinks by the ring on both sides so the outline fits: size 22 has ring 1
        // and inner 20, size 32 has ring 2 and inner 28.
        const QSize inner(size - 2 * ring, size - 2 * ring);
        const QPixmap outline = VTArtwork::pixmap(dark.currentImage(), inner, 1.0);
        // Stamps the light picture at the eight offsets around the centre, for ring 1 the pairs of
        // 0, 1 and 2 except (1, 1). The dark-ink picture must come last, or the stamps would cover
        // it.
        for (int dx = 0; dx <= 2 * ring; dx += ring)
            for (int dy = 0; dy <= 2 * ring; dy += ring)
                if (dx != ring || dy != ring)
                    painter.drawPixmap(dx, dy, outline);
        painter.drawPixmap(ring, ring, VTArtwork::pixmap(light.currentImage(), inner, 1.0));
        break;
    }
    }
    painter.end();
    return image;
}
