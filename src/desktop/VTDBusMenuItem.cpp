/*
 * Streams an entry's properties, and the names of lost properties, as two-field D-Bus structures
 * led by the entry's id. Each reader mirrors its writer, so a change of field order must be made
 * in both.
 */
#include "desktop/VTDBusMenuItem.h"

#include <QDBusMetaType>

// Covers both structures and their lists, so the exporter's one call suffices for
// GetGroupProperties and the ItemsPropertiesUpdated signal.
void VTDBusMenuItem::registerType() {
    qDBusRegisterMetaType<VTDBusMenuItem>();
    qDBusRegisterMetaType<VTDBusMenuItemList>();
    qDBusRegisterMetaType<VTDBusMenuItemKeys>();
    qDBusRegisterMetaType<VTDBusMenuItemKeysList>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument << keys.id << keys.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument >> keys.id >> keys.names;
    argument.endStructure();
    return argument;
}
