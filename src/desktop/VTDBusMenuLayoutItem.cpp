/*
 * Streams a menu entry together with its subtree. D-Bus signatures cannot describe a type that
 * contains itself, so children travel inside variants and the nesting unfolds as each one is
 * streamed.
 */
#include "desktop/VTDBusMenuLayoutItem.h"

#include <QDBusMetaType>
#include <QDBusVariant>

void VTDBusMenuLayoutItem::registerType() {
    qDBusRegisterMetaType<VTDBusMenuLayoutItem>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const VTDBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // Naming the element type gives even an entry without children a properly typed, empty array.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const VTDBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTDBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    // Drops children left from earlier use of the item, since the loop only appends.
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant variant;
        argument >> variant;
        const QVariant value = variant.variant();
        VTDBusMenuLayoutItem child;
        // A child off the bus arrives as a still packed QDBusArgument and is read by recursion;
        // otherwise the variant already holds the finished item.
        if (value.canConvert<QDBusArgument>())
            value.value<QDBusArgument>() >> child;
        else
            child = value.value<VTDBusMenuLayoutItem>();
        item.children.append(child);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}
