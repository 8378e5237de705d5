#include "VTFakeNetworkManager.h"

#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
} // namespace

VTFakeNetworkManager::VTFakeNetworkManager(const QDBusConnection& bus, bool online, QObject* parent)
    : QObject(parent), bus_(bus), online_(online) {
    // The chain stops at the first failure. The object goes up before the name, so a client that
    // sees the name appear can already read the properties.
    registered_ =
        bus_.isConnected() &&
        bus_.registerObject(kPath, this,
                            QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots) &&
        bus_.registerService(kService);
}

VTFakeNetworkManager::~VTFakeNetworkManager() {
    if (!registered_)
        return;
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
}

QDBusObjectPath VTFakeNetworkManager::primaryConnection() const {
    // "/" is NetworkManager's way of saying "none".
    return QDBusObjectPath(online_ ? QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1")
                                   : QStringLiteral("/"));
}

QString VTFakeNetworkManager::primaryConnectionType() const {
    return online_ ? QStringLiteral("802-3-ethernet") : QString();
}

void VTFakeNetworkManager::setOnline(bool online) {
    if (online == online_)
        return;
    // Must change before the map is built, because the getters read it: setOnline(false) sends
    // State 20 and Connectivity 1.
    online_ = online;
    announce({{QStringLiteral("State"), state()},
              {QStringLiteral("Connectivity"), connectivity()},
              {QStringLiteral("PrimaryConnection"), QVariant::fromValue(primaryConnection())},
              {QStringLiteral("PrimaryConnectionType"), primaryConnectionType()}});
}

void VTFakeNetworkManager::announce(const QVariantMap& changed) {
    if (!registered_)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties sent without a value; it is empty because the map carries
    // each new value.
    signal << kService << changed << QStringList();
    bus_.send(signal);
}
