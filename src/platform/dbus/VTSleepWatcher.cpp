/*
 * Subscribes to logind's PrepareForSleep signal on construction and turns its false argument, sent
 * on resume, into didWake.
 */
#include "platform/dbus/VTSleepWatcher.h"

VTSleepWatcher::VTSleepWatcher(QObject* parent) : VTSleepWatcher(QDBusConnection::systemBus(), parent) {}

VTSleepWatcher::VTSleepWatcher(const QDBusConnection& systemBus, QObject* parent)
    : QObject(parent), bus_(systemBus) {
    // Leaves watching_ false, so isWatching() tells callers no wake will be reported.
    if (!bus_.isConnected())
        return;
    // The slot must keep its single bool parameter, or QtDBus cannot match it to the signal.
    watching_ =
        bus_.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                     QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                     this, SLOT(prepareForSleep(bool)));
}

void VTSleepWatcher::prepareForSleep(bool sleeping) {
    if (!sleeping)
        Q_EMIT didWake();
}
