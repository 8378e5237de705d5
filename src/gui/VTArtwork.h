#pragma once
// The program's named images ("play", "rate_red", "status-icon-alt", ...), drawn from the packaged
// resources at the device pixel ratio they are shown at.
//
// A name resolves to ":/images/<name>.svg", else ":/images/<name>.png". Vector images are
// rendered at logical size × device pixel ratio and cached; the pixmap carries the ratio, so
// painting it into a logical rectangle of that size is sharp at 1× and 2×. Main thread only.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class VTArtwork {
public:
    VTArtwork() = delete;

    // Whether the resources hold an image of this name.
    static bool exists(const QString& name);

    // The dark variant's name ("dark-<name>", else "<name>-dark") when `dark` and such an image
    // exists, else `name`.
    static QString themedName(const QString& name, bool dark);

    // The image at `logicalSize` (its own size when empty) for `devicePixelRatio`; a null pixmap
    // when there is no such image.
    static QPixmap pixmap(const QString& name, QSize logicalSize, qreal devicePixelRatio);

    // The image for a light or dark scheme: the dark variant when there is one, else on a dark
    // scheme the light image with its grey ink lightened (coloured parts stay as they are).
    static QPixmap themedPixmap(const QString& name, QSize logicalSize, qreal devicePixelRatio, bool dark);

    // An icon rendering the image at every size asked (tray icons, menu marks).
    static QIcon icon(const QString& name);

    // The resource path of the image, empty when there is none.
    static QString path(const QString& name);
};
