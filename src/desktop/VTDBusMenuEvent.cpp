/*
 * Streams one menu event to and from D-Bus. Writer and reader must keep the same field order,
 * since that order makes up the wire signature.
 */
#include "desktop/VTDBusMenuEvent.h"

#include <QDBusMetaType>

// The list is registered too, because EventGroup receives its events as one array.
void VTDBusMenuEvent::registerType() {
    qDBusRegisterMetaType<VTDBusMenuEvent>();
    qDBusRegisterMetaType<VTDBusMenuEventList>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}
