/*
 * Streams a shortcut to and from D-Bus and registers it, both alone and as a list.
 */
#include "platform/dbus/VTPortalShortcut.h"

#include <QDBusMetaType>

void VTPortalShortcut::registerType() {
    qDBusRegisterMetaType<VTPortalShortcut>();
    qDBusRegisterMetaType<VTPortalShortcutList>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTPortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Reads the fields in the order operator<< writes them; change both together.
const QDBusArgument& operator>>(const QDBusArgument& argument, VTPortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}
