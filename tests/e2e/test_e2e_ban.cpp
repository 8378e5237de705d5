// End to end: banning a song with the global shortcut (Meta+Alt+.) of Vantle on a display. The
// ban is reported for the song that played, the next song starts, and the banned song never comes
// back: not in any later list of the station, not among the songs that play, not after a restart.
// A private X display (Xvfb) and session bus; xdotool presses the keys.

#include "../station/VTStationProcess.h"
#include "VTMprisProbe.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using nlohmann::json;

class TestE2EBan : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VTTestHome> home_;
    QTemporaryDir dir_;
    VTStationProcess station_;
    VTVantleProcess vantle_;
    QString config_;

    QString playingSid() {
        return VTMprisProbe::status() == QLatin1String("Playing") ? VTMprisProbe::sid() : QString();
    }

    static bool pressBan() {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+alt+period")});
        return p.waitForFinished(5000) && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the X display of the test wrapper");
        home_ = std::make_unique<VTTestHome>();
        config_ = dir_.filePath(QStringLiteral("config.json"));
        QVERIFY(station_.start({QStringLiteral("--song-seconds"), QStringLiteral("8"),
                                QStringLiteral("--control"), QStringLiteral("--write-config"), config_}));
    }

    void cleanupTestCase() {
        if (vantle_.isRunning())
            QCOMPARE(vantle_.stop(), 0);
        QCOMPARE(station_.stop(), 0);
    }

    void bannedSongNeverReturns() {
        QVERIFY(vantle_.start({QStringLiteral("--config"), config_}));
        QVERIFY(vantle_.waitForLines(QStringLiteral("Playing: "), 1, 30000));
        // Press right after a song starts, so it is still the one playing.
        const int lines = vantle_.countLines(QStringLiteral("Playing: "));
        QVERIFY(vantle_.waitForLines(QStringLiteral("Playing: "), lines + 1, 15000));
        QString banned;
        QVERIFY(VTMprisProbe::waitUntil([&] { return !(banned = playingSid()).isEmpty(); }, 5000));
        const json before = station_.controlLog();
        const long since = before.empty() ? 0 : before.back()["seq"].get<long>();
        QVERIFY(pressBan());

        json ban;
        QVERIFY(VTMprisProbe::waitUntil(
            [&] {
                for (const json& e : station_.controlLog(since))
                    if (e["path"] == "/j/mine/playlist" && e["type"] == "b") {
                        ban = e;
                        return true;
                    }
                return false;
            },
            10000));
        QCOMPARE(QString::fromStdString(ban["sid"].get<std::string>()), banned);
        // The ban moves on to another song at once, as a skip does.
        QVERIFY(VTMprisProbe::waitUntil(
            [&] {
                const QString s = playingSid();
                return !s.isEmpty() && s != banned;
            },
            10000));

        // Skip through more songs than channel 1 holds: the banned one never plays again.
        for (int i = 0; i < 9; ++i) {
            const QString current = playingSid();
            QVERIFY(current != banned);
            QVERIFY(VTMprisProbe::next());
            QVERIFY(VTMprisProbe::waitUntil(
                [&] {
                    const QString s = playingSid();
                    return !s.isEmpty() && s != current;
                },
                10000));
        }
        QVERIFY(playingSid() != banned);

        // Nor after a restart: the station keeps the ban for this listener.
        QCOMPARE(vantle_.stop(), 0);
        QVERIFY(vantle_.start({QStringLiteral("--config"), config_}));
        QVERIFY(vantle_.waitForLines(QStringLiteral("Playing: "), 1, 30000));
        for (int i = 0; i < 3; ++i) {
            QString current;
            QVERIFY(VTMprisProbe::waitUntil([&] { return !(current = playingSid()).isEmpty(); }, 10000));
            QVERIFY(current != banned);
            QVERIFY(VTMprisProbe::next());
            QVERIFY(VTMprisProbe::waitUntil(
                [&] {
                    const QString s = playingSid();
                    return !s.isEmpty() && s != current;
                },
                10000));
        }

        int lists = 0;
        for (const json& e : station_.controlLog(ban["seq"].get<long>())) {
            if (e["path"] != "/j/mine/playlist" || !e.contains("songs"))
                continue;
            ++lists;
            for (const auto& sid : e["songs"])
                QVERIFY(sid.get<std::string>() != banned.toStdString());
        }
        QVERIFY(lists >= 2);
    }
};

QTEST_GUILESS_MAIN(TestE2EBan)
#include "test_e2e_ban.moc"
