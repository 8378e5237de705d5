#pragma once
// One event of com.canonical.dbusmenu's EventGroup, D-Bus signature (isvu): entry id, event name
// ("clicked", "hovered", "opened", "closed"), its data and the time stamp.

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>

struct VTDBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;

    static void registerType();
};
using VTDBusMenuEventList = QList<VTDBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuEvent& event);

Q_DECLARE_METATYPE(VTDBusMenuEvent)
Q_DECLARE_METATYPE(VTDBusMenuEventList)
