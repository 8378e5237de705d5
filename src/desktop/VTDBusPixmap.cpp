/*
 * Turns an image into the raw pixel block sent over D-Bus and streams it as width, height and
 * bytes, in that order both ways.
 */
#include "desktop/VTDBusPixmap.h"

#include <QDBusMetaType>
#include <QImage>
#include <QtEndian>

VTDBusPixmap VTDBusPixmap::fromImage(const QImage& image) {
    VTDBusPixmap pixmap;
    // A null image gives a default-constructed pixmap.
    if (image.isNull())
        return pixmap;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    pixmap.width = argb.width();
    pixmap.height = argb.height();
    // Four bytes per pixel, so 22 by 22 takes 1936. Widening the first factor keeps the product
    // out of int range limits.
    pixmap.bytes.resize(qsizetype(pixmap.width) * pixmap.height * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4)
            qToBigEndian<quint32>(row[x], out);
    }
    return pixmap;
}

void VTDBusPixmap::registerType() {
    qDBusRegisterMetaType<VTDBusPixmap>();
    qDBusRegisterMetaType<VTDBusPixmapList>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusPixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}
