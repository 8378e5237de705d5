#pragma once
// One shortcut of the desktop portal's GlobalShortcuts on the wire, D-Bus signature (sa{sv}): its
// id and properties ("description", "preferred_trigger" when binding; "trigger_description" in
// answers).

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct VTPortalShortcut {
    QString id;
    QVariantMap properties;

    static void registerType();
};
using VTPortalShortcutList = QList<VTPortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const VTPortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTPortalShortcut& shortcut);

Q_DECLARE_METATYPE(VTPortalShortcut)
Q_DECLARE_METATYPE(VTPortalShortcutList)
