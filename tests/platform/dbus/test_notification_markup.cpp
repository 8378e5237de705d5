// Whether a notice's body is escaped as markup is decided by the daemon's capabilities, also for
// a notice delivered at once after start: a daemon without "body-markup" gets the text as it is.

#include "platform/dbus/VTFreedesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QTest>

namespace {
// A notification daemon on the private bus that reads no markup and slow to say so.
class PlainDaemon : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList bodies;
    bool markup = false;

public Q_SLOTS:
    QStringList GetCapabilities() {
        QTest::qWait(200); // the answer comes after the first notice was asked for
        return markup ? QStringList{"body", "body-markup"} : QStringList{"body"};
    }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap&, int) {
        bodies.append(body);
        return static_cast<uint>(bodies.size());
    }
    void CloseNotification(uint) {}
};
} // namespace

class TestNotificationMarkup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void bodyFollowsTheCapabilities_data() {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain daemon") << false << "Tom & Jerry <live>";
        QTest::newRow("markup daemon") << true << "Tom &amp; Jerry &lt;live&gt;";
    }
    void bodyFollowsTheCapabilities() {
        QFETCH(bool, markup);
        QFETCH(QString, sent);
        QDBusConnection daemonBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "daemon");
        PlainDaemon daemon;
        daemon.markup = markup;
        QVERIFY(daemonBus.registerObject("/org/freedesktop/Notifications", &daemon,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(daemonBus.registerService("org.freedesktop.Notifications"));
        {
            VTFreedesktopNotifications notifications;
            notifications.deliver(
                {QStringLiteral("Song"), QStringLiteral("Tom & Jerry <live>"), VTImageData()});
            QTRY_COMPARE(daemon.bodies.size(), 1);
            QCOMPARE(daemon.bodies.first(), sent);
        }
        daemonBus.unregisterService("org.freedesktop.Notifications");
        daemonBus.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("daemon");
    }
};

QTEST_GUILESS_MAIN(TestNotificationMarkup)
#include "test_notification_markup.moc"
