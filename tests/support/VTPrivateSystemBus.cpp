/*
 * Runs a dbus-daemon as a child process and hands out named connections to it. start() writes the
 * configuration, launches the daemon and keeps the address it prints. connect() uses that address,
 * so it needs a start() that returned true. stop() drops the connections, ends the daemon and
 * clears the address, after which start() can run again.
 */
#include "VTPrivateSystemBus.h"

#include <QDeadlineTimer>
#include <QFile>

namespace {
// What the system bus allows a desktop service, opened to every peer: the bus is private.
const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
)";
} // namespace

VTPrivateSystemBus::VTPrivateSystemBus() = default;

VTPrivateSystemBus::~VTPrivateSystemBus() {
    stop();
}

bool VTPrivateSystemBus::start(int timeoutMs) {
    // With the daemon already running nothing is launched; the result only tells whether its
    // address has been read.
    if (daemon_.state() != QProcess::NotRunning)
        return !address_.isEmpty();
    if (!dir_.isValid())
        return false;
    const QString configPath = dir_.filePath(QStringLiteral("system.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(
        QString::fromLatin1(kConfig).arg(dir_.filePath(QStringLiteral("system_bus_socket"))).toUtf8());
    config.close();
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // With --nofork the daemon stays the direct child, so state() and terminate() act on it.
    // --print-address=1 sends the address to descriptor 1, which the loop below reads.
    daemon_.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(timeoutMs))
        return false;
    QByteArray output;
    // The deadline starts afresh after waitForStarted(), so the whole call can take about twice
    // timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    // The address may arrive in pieces and is complete only at the newline. Short waits let the
    // loop notice an exited daemon or the deadline.
    while (!output.contains('\n')) {
        if (deadline.hasExpired() || daemon_.state() == QProcess::NotRunning)
            return false;
        daemon_.waitForReadyRead(100);
        output += daemon_.readAllStandardOutput();
    }
    address_ = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
    return !address_.isEmpty();
}

void VTPrivateSystemBus::stop() {
    for (const QString& name : std::as_const(connections_))
        QDBusConnection::disconnectFromBus(name);
    connections_.clear();
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) {
            daemon_.kill();
            daemon_.waitForFinished(5000);
        }
    }
    address_.clear();
}

QDBusConnection VTPrivateSystemBus::connect(const QString& name) {
    // Each name is listed once, so stop() disconnects it once.
    if (!connections_.contains(name))
        connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}
