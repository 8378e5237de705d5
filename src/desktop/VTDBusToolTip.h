#pragma once
// A StatusNotifierItem tool tip on the wire, D-Bus signature (sa(iiay)ss): icon name, icon
// pictures, title and description (the description may carry a little markup; ours is escaped).

#include "desktop/VTDBusPixmap.h"

#include <QString>

struct VTDBusToolTip {
    QString iconName;
    VTDBusPixmapList iconPixmap;
    QString title;
    QString description;

    static void registerType();
};

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusToolTip& toolTip);

Q_DECLARE_METATYPE(VTDBusToolTip)
