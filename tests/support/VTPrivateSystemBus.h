#pragma once
// A message bus of the system kind (type "system", any peer may own any name) for one test or
// benchmark: a dbus-daemon of its own on a socket in a temporary folder. Point a child's
// DBUS_SYSTEM_BUS_ADDRESS at address() and it finds there only what the test put there.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class VTPrivateSystemBus {
public:
    VTPrivateSystemBus();
    ~VTPrivateSystemBus(); // stops the daemon and drops the connections made by connect()
    VTPrivateSystemBus(const VTPrivateSystemBus&) = delete;
    VTPrivateSystemBus& operator=(const VTPrivateSystemBus&) = delete;

    // Starts the daemon; false when it did not come up.
    bool start(int timeoutMs = 10000);
    void stop();

    QString address() const { return address_; }
    // A connection of this process to the bus, under `name` (one per name).
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};
