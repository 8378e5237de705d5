// End to end: the station goes away while headless Vantle plays, long enough for the network error
// to show, and comes back on the same port; the music returns with no one touching the program,
// and the error line goes. Once with the program's own questions to the station alone (no
// NetworkManager on the private system bus), once with a NetworkManager stand-in that reports the
// network going and coming back, which brings the next question forward.

#include "../station/VTStationProcess.h"
#include "VTFakeNetworkManager.h"
#include "VTPrivateSystemBus.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::json;

namespace {
const QString kAttemptLine = QStringLiteral("asking for a playlist again, attempt ");
const QString kOnlineLine = QStringLiteral("the network is back; asking again soon");

// Index of the first line after `from` that contains `needle`, or -1.
qsizetype indexOf(const QStringList& lines, const QString& needle, qsizetype from = 0) {
    for (qsizetype i = std::max<qsizetype>(0, from); i < lines.size(); ++i)
        if (lines.at(i).contains(needle))
            return i;
    return -1;
}
} // namespace

class TestE2ERecovery : public QObject {
    Q_OBJECT

    // The program's standard output and error in one list, in the order the lines were read.
    static QStringList allLines(VTVantleProcess& vantle) {
        return (vantle.standardOutput() + vantle.standardError()).split(QLatin1Char('\n'));
    }

private Q_SLOTS:
    void theMusicComesBackByItself_data() {
        QTest::addColumn<bool>("reported");
        QTest::newRow("no connectivity report") << false;
        QTest::newRow("network reported back") << true;
    }

    void theMusicComesBackByItself() {
        QFETCH(bool, reported);
        VTTestHome home;
        QTemporaryDir dir;
        // The program's log stays on its standard error, where the attempts are read.
        QVERIFY(QDir().mkpath(QFileInfo(home.configFile()).path()));
        QFile settings(home.configFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nenableLogFile=0\n");
        settings.close();

        VTPrivateSystemBus systemBus;
        QVERIFY(systemBus.start());
        std::unique_ptr<VTFakeNetworkManager> networkManager;
        if (reported) {
            networkManager = std::make_unique<VTFakeNetworkManager>(
                systemBus.connect(QStringLiteral("network-manager")), true);
            QVERIFY(networkManager->isRegistered());
        }

        const QString config = dir.filePath(QStringLiteral("config.json"));
        const QStringList stationArguments{QStringLiteral("--song-seconds"),
                                           QStringLiteral("6"),
                                           QStringLiteral("--control"),
                                           QStringLiteral("--ads"),
                                           QStringLiteral("0"),
                                           QStringLiteral("--write-config"),
                                           config};
        VTStationProcess station;
        QVERIFY(station.start(stationArguments));
        const int port = station.port();

        VTVantleProcess vantle;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        vantle.setEnvironment(env);
        QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), config}));
        QVERIFY(vantle.waitForLines(QStringLiteral("Playing: "), 1, 30000));

        // The station goes away; the song plays out, the tries fail, the error shows.
        QCOMPARE(station.stop(), 0);
        if (networkManager)
            networkManager->setOnline(false);
        QVERIFY(vantle.waitForLines(QStringLiteral("Error: "), 1, 60000));
        const int songs = vantle.countLines(QStringLiteral("Playing: "));

        // Back on the same port, with no one touching the program.
        QVERIFY(
            station.start(stationArguments + QStringList{QStringLiteral("--port"), QString::number(port)}));
        QCOMPARE(station.port(), port);
        if (networkManager)
            networkManager->setOnline(true);
        // The next question to the station comes within its beat of 5 to 6 s, or at once after the
        // report (bounds for a loaded machine, not timings).
        QVERIFY(vantle.waitForLines(QStringLiteral("Playing: "), songs + 1, 60000));
        QVERIFY(vantle.waitForLines(QStringLiteral("Error cleared"), 1, 10000));

        // The music came back through the program's own attempt: a new list, asked for once.
        json playlists = json::array();
        for (const json& e : station.controlLog())
            if (e["path"] == "/j/mine/playlist")
                playlists.push_back(e);
        QVERIFY(!playlists.empty());
        QCOMPARE(playlists.front()["type"].get<std::string>(), std::string("n"));
        QVERIFY(!playlists.front()["songs"].empty());

        const QStringList lines = allLines(vantle);
        const qsizetype error = indexOf(lines, QStringLiteral("Error: "));
        const qsizetype cleared = indexOf(lines, QStringLiteral("Error cleared"));
        QVERIFY(error >= 0 && cleared > error);
        // While the station was away no playlist was asked for (only the cheap question, which a
        // station that is not there cannot answer): the one attempt is the one that brought the
        // music back.
        QVERIFY(indexOf(lines, kAttemptLine + QLatin1Char('1'), error) > error);
        QCOMPARE(indexOf(lines, kAttemptLine + QLatin1Char('2')), -1);
        if (reported)
            QVERIFY(indexOf(lines, kOnlineLine, error) > error);
        else
            QCOMPARE(indexOf(lines, kOnlineLine), -1);
        QCOMPARE(vantle.stop(), 0);
        QCOMPARE(station.stop(), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2ERecovery)
#include "test_e2e_recovery.moc"
