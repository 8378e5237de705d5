#pragma once
// The properties of one com.canonical.dbusmenu entry, D-Bus signature (ia{sv}); and the names of
// properties an entry lost, (ias).

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

struct VTDBusMenuItem {
    int id = 0;
    QVariantMap properties;

    // Registers this type, VTDBusMenuItemKeys and their lists.
    static void registerType();
};
using VTDBusMenuItemList = QList<VTDBusMenuItem>;

struct VTDBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using VTDBusMenuItemKeysList = QList<VTDBusMenuItemKeys>;

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuItemKeys& keys);

Q_DECLARE_METATYPE(VTDBusMenuItem)
Q_DECLARE_METATYPE(VTDBusMenuItemList)
Q_DECLARE_METATYPE(VTDBusMenuItemKeys)
Q_DECLARE_METATYPE(VTDBusMenuItemKeysList)
