// The sleep watcher against a stand-in for logind on a private bus: a resume is reported, going
// to sleep is not, and a sender that is not logind is not listened to.

#include "platform/dbus/VTSleepWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

namespace {
QDBusMessage prepareForSleep(bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return signal;
}
} // namespace

class TestSleepWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsTheResume() {
        // The watcher's side on one connection; "logind" owns its name on another.
        QDBusConnection watcherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "watcher");
        QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "logind");
        QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "stranger");
        QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        VTSleepWatcher watcher(watcherBus);
        QVERIFY(watcher.isWatching());
        QSignalSpy woke(&watcher, &VTSleepWatcher::didWake);

        QVERIFY(stranger.send(prepareForSleep(false))); // not logind: ignored
        QVERIFY(logind.send(prepareForSleep(true)));    // going to sleep: nothing yet
        QVERIFY(logind.send(prepareForSleep(false)));
        QVERIFY(woke.wait(5000));
        QCOMPARE(woke.size(), 1);
        QDBusConnection::disconnectFromBus("watcher");
        QDBusConnection::disconnectFromBus("logind");
        QDBusConnection::disconnectFromBus("stranger");
    }
};

QTEST_GUILESS_MAIN(TestSleepWatcher)
#include "test_sleep_watcher.moc"
