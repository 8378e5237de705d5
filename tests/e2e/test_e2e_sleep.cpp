// End to end: the machine wakes from sleep while headless Vantle plays a song whose stream stands
// still (its audio request was never answered, as a connection that died with the sleep). A
// stand-in for logind on a private system bus says so (PrepareForSleep true, then false); the
// program replaces the song with one from a fresh playlist, with no one touching it. A resume
// told by someone who is not logind changes nothing.

#include "../station/VTStationProcess.h"
#include "VTPrivateSystemBus.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::json;

namespace {
const QString kReplacedLine = QStringLiteral("the stream stands still after sleep; a fresh playlist follows");

QDBusMessage prepareForSleep(bool sleeping) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    return signal;
}

int newLists(const VTStationProcess& station) {
    int n = 0;
    for (const json& e : station.controlLog())
        n += e["path"] == "/j/mine/playlist" && e.value("type", std::string()) == "n";
    return n;
}
} // namespace

class TestE2ESleep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aStreamThatStandsStillAfterSleepIsReplaced_data() {
        QTest::addColumn<bool>("logindFirst");
        QTest::newRow("logind runs before the program") << true;
        QTest::newRow("logind takes its name later") << false;
    }
    void aStreamThatStandsStillAfterSleepIsReplaced() {
        QFETCH(bool, logindFirst);
        VTTestHome home;
        QTemporaryDir dir;
        // The program's log stays on its standard error, where the replacement is read.
        QVERIFY(QDir().mkpath(QFileInfo(home.configFile()).path()));
        QFile settings(home.configFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nenableLogFile=0\n");
        settings.close();

        VTPrivateSystemBus systemBus;
        QVERIFY(systemBus.start());
        QDBusConnection logind = systemBus.connect(QStringLiteral("logind"));
        if (logindFirst)
            QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));
        QDBusConnection stranger = systemBus.connect(QStringLiteral("stranger"));

        // The first song's audio is never answered: its stream stands still from the start.
        const QString config = dir.filePath(QStringLiteral("config.json"));
        VTStationProcess station;
        QVERIFY(station.start(
            {QStringLiteral("--song-seconds"), QStringLiteral("30"), QStringLiteral("--control"),
             QStringLiteral("--ads"), QStringLiteral("0"), QStringLiteral("--fail-mode"),
             QStringLiteral("stall"), QStringLiteral("--fail-scope"), QStringLiteral("audio"),
             QStringLiteral("--fail-next"), QStringLiteral("1"), QStringLiteral("--write-config"), config}));

        VTVantleProcess vantle;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        vantle.setEnvironment(env);
        QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), config}));
        QVERIFY(vantle.waitForLines(QStringLiteral("Playing: "), 1, 30000));
        const int listsBefore = newLists(station);
        if (!logindFirst)
            QVERIFY(logind.registerService(QStringLiteral("org.freedesktop.login1")));

        // Not logind: nothing happens. Then logind: to sleep, and back.
        QVERIFY(stranger.send(prepareForSleep(false)));
        QVERIFY(logind.send(prepareForSleep(true)));
        QVERIFY(logind.send(prepareForSleep(false)));

        QVERIFY2(vantle.waitForLines(QStringLiteral("ERROR Log: VTControlCenter systemDidWake"), 1, 30000),
                 qPrintable(vantle.standardError()));
        QVERIFY(vantle.standardError().contains(kReplacedLine));
        QVERIFY(vantle.waitForLines(QStringLiteral("Playing: "), 2, 30000));
        QCOMPARE(newLists(station), listsBefore + 1);
        // The stranger's resume came first and planned nothing: one replacement only.
        QCOMPARE(vantle.countLines(QStringLiteral("ERROR Log: VTControlCenter systemDidWake")), 1);
        QCOMPARE(vantle.stop(), 0);
        QCOMPARE(station.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2ESleep)
#include "test_e2e_sleep.moc"
