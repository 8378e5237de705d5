#pragma once
// One picture of a StatusNotifierItem icon on the wire, D-Bus signature (iiay): width, height and
// the pixels as ARGB32 in network byte order (A, R, G, B bytes per pixel, rows top to bottom).

#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>

class QImage;

struct VTDBusPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    // Any image format; a null image gives an empty pixmap.
    static VTDBusPixmap fromImage(const QImage& image);
    // Registers this type and its list with Qt's D-Bus marshalling (once per process).
    static void registerType();
};
using VTDBusPixmapList = QList<VTDBusPixmap>;

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusPixmap& pixmap);

Q_DECLARE_METATYPE(VTDBusPixmap)
Q_DECLARE_METATYPE(VTDBusPixmapList)
