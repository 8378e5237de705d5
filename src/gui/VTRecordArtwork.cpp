/*
 * Loads the SVG, or the PNG when the SVG is absent or cannot be decoded, once per process; a null
 * result is kept too.
 */
#include "gui/VTRecordArtwork.h"

#include <QFile>
#include <QString>

QPixmap VTRecordArtwork::albumFail() {
    static const QPixmap image = [] {
        for (const QString& name :
             {QStringLiteral(":/images/albumfail.svg"), QStringLiteral(":/images/albumfail.png")}) {
            if (QFile::exists(name)) {
                QPixmap pixmap(name);
                if (!pixmap.isNull())
                    return pixmap;
            }
        }
        return QPixmap();
    }();
    return image;
}
