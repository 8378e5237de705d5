#pragma once
// NetworkManager's root object (org.freedesktop.NetworkManager at /org/freedesktop/NetworkManager)
// as a stand-in, for the connectivity readers of Qt's QNetworkInformation backends (Qt's own
// NetworkManager backend reads State, Connectivity, PrimaryConnection and Metered; GLib's
// network monitor reads Connectivity and Metered). Every change is announced with
// org.freedesktop.DBus.Properties.PropertiesChanged, as NetworkManager does.
//
// Lives on the thread that made it; owns the service name on the given connection (normally a
// VTPrivateSystemBus), so at most one per bus.

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

class VTFakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)
    Q_PROPERTY(QDBusObjectPath PrimaryConnection READ primaryConnection)
    Q_PROPERTY(QString PrimaryConnectionType READ primaryConnectionType)
    Q_PROPERTY(uint Metered READ metered)
    Q_PROPERTY(bool NetworkingEnabled READ networkingEnabled)
    Q_PROPERTY(bool ConnectivityCheckEnabled READ networkingEnabled)
    Q_PROPERTY(QString Version READ version)

public:
    // NetworkManager's values (NMState, NMConnectivityState).
    static constexpr uint kStateDisconnected = 20;
    static constexpr uint kStateConnectedGlobal = 70;
    static constexpr uint kConnectivityNone = 1;
    static constexpr uint kConnectivityFull = 4;

    // Starts connected (global, full connectivity) unless told otherwise.
    explicit VTFakeNetworkManager(const QDBusConnection& bus, bool online = true, QObject* parent = nullptr);
    ~VTFakeNetworkManager() override;

    // Whether the name and the object are on the bus.
    bool isRegistered() const { return registered_; }

    // Connected-global with full connectivity, or disconnected with none; announced when it changes.
    void setOnline(bool online);
    bool isOnline() const { return online_; }

    uint connectivity() const { return online_ ? kConnectivityFull : kConnectivityNone; }
    QDBusObjectPath primaryConnection() const;
    QString primaryConnectionType() const;
    uint metered() const { return 4; } // NM_METERED_GUESS_NO
    bool networkingEnabled() const { return true; }
    QString version() const { return QStringLiteral("1.42.4"); }

public Q_SLOTS:
    // The methods a reader may call instead of reading the properties.
    Q_SCRIPTABLE uint state() const { return online_ ? kStateConnectedGlobal : kStateDisconnected; }
    Q_SCRIPTABLE uint CheckConnectivity() const { return connectivity(); }

private:
    void announce(const QVariantMap& changed);

    QDBusConnection bus_;
    bool online_ = true;
    bool registered_ = false;
};
