#pragma once
// One entry of a com.canonical.dbusmenu layout with its children, D-Bus signature (ia{sv}av): the
// entry's id, its properties, and each child as a variant holding the same structure.

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QVariantMap>

struct VTDBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<VTDBusMenuLayoutItem> children;

    static void registerType();
};

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuLayoutItem& item);

Q_DECLARE_METATYPE(VTDBusMenuLayoutItem)
