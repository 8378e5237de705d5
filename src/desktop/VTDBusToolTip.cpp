/*
 * Marshals the tool tip for D-Bus: both operators walk the four fields in the same order inside
 * one structure, which fixes the wire layout. The picture types are registered first because this
 * type contains them.
 */
#include "desktop/VTDBusToolTip.h"

#include <QDBusMetaType>

void VTDBusToolTip::registerType() {
    VTDBusPixmap::registerType();
    qDBusRegisterMetaType<VTDBusToolTip>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusToolTip& toolTip) {
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.iconPixmap << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusToolTip& toolTip) {
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.iconPixmap >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}
