// Commands for the running program from the command line (what a user binds in a desktop's own
// keyboard settings): `vantle --skip` and the others reach the running vantle, headless against a
// local station, and end with 0; without a running vantle the command says so and fails.

#include "VTFakeStation.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QProcess>
#include <QTest>

namespace {
// Song A must stay first: the tests wait for it to play, and commandsReachTheRunningVantle expects
// its id, 1001, in the station's request.
const QList<VTFakeStation::Song> kSongs = {
    {QStringLiteral("1001"), QStringLiteral("a1b2"), QStringLiteral("Song A"), QStringLiteral("Artist A"),
     QStringLiteral("Album A"), 30.0},
    {QStringLiteral("1002"), QStringLiteral("c3d4"), QStringLiteral("Song B"), QStringLiteral("Artist B"),
     QStringLiteral("Album B"), 30.0},
};

// Gives what playerctl prints for the player "vantle", trimmed. The exit code is not looked at: a
// failed start, a run over 5 seconds or a player not yet on the bus gives an empty string, so a
// QTRY comparison simply asks again.
QString playerctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("playerctl"),
                  QStringList{QStringLiteral("-p"), QStringLiteral("vantle")} + arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

class TestVantleCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each data row as well as each plain test, so the 5 + 3 rows and the
    // play-pause test make nine resets.
    void init() { home_.reset(); }

    void withoutARunningVantleTheCommandFails_data() {
        QTest::addColumn<QString>("option");
        for (const char* option : {"--play-pause", "--skip", "--like", "--ban", "--toggle-panel"})
            QTest::newRow(option) << QString::fromLatin1(option);
    }

    void withoutARunningVantleTheCommandFails() {
        QFETCH(QString, option);
        VTVantleProcess command;
        QVERIFY(command.start({QStringLiteral("--headless"), option}));
        QCOMPARE(command.waitForExit(15000), 1);
        QVERIFY2(command.standardError().contains(QStringLiteral("none is running")),
                 qPrintable(command.standardError()));
        // The refused command must not have turned into a player of its own.
        QVERIFY(!command.standardOutput().contains(QStringLiteral("Playing:")));
    }

    void commandsReachTheRunningVantle_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("report"); // the playlist request the command makes
        // For this row the station must receive a request "s" that carries 1001, the song playing
        // when the command was sent.
        QTest::newRow("skip") << QStringLiteral("--skip") << QStringLiteral("s");
        QTest::newRow("like") << QStringLiteral("--like") << QStringLiteral("r");
        QTest::newRow("ban") << QStringLiteral("--ban") << QStringLiteral("b");
    }

    void commandsReachTheRunningVantle() {
        QFETCH(QString, option);
        QFETCH(QString, report);
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home_.path())}));
        // The command goes out only once a song plays; sent earlier, it could find no running
        // program or no song to act on.
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Song A"), 15000).isNull(),
                 qPrintable(vantle.standardOutput()));

        VTVantleProcess command;
        QVERIFY(command.start({option}));
        QCOMPARE(command.waitForExit(15000), 0);
        // Exit code 0 speaks only for the command's own process; the request at the station shows
        // that the running program acted on it.
        QVERIFY(station.waitForPlaylistRequest(report, QStringLiteral("1001"), 10000));
        QCOMPARE(vantle.terminate(), 0);
    }

    // Kept out of the table above because the effect is read from the player's status through
    // playerctl, not from a playlist request.
    void playPauseReachesTheRunningVantle() {
        VTFakeStation station(kSongs);
        VTVantleProcess vantle;
        QVERIFY(vantle.start(
            {QStringLiteral("--headless"), QStringLiteral("--config"), station.writeConfig(home_.path())}));
        QVERIFY(!vantle.waitForLine(QStringLiteral("Playing: Song A"), 15000).isNull());
        // The option is a toggle, so "Paused" proves something only if "Playing" was seen before
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), 10000);
        QCOMPARE(VTVantleProcess::runOnce({QStringLiteral("--play-pause")}, nullptr), 0);
        // Polled, as the status may change a little after the command has ended.
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"), 10000);
        QCOMPARE(vantle.terminate(), 0);
    }

private:
    VTTestHome home_;
};

QTEST_GUILESS_MAIN(TestVantleCommands)
#include "test_vantle_commands.moc"
