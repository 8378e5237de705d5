// The listen queue across kills: the real program, killed (SIGKILL) at random moments while it
// drains its queue to the demo station's ListenBrainz and Last.fm, and started again. At the end
// ListenBrainz holds every listen once, in order; Last.fm holds none twice, and loses at most the
// listens of a request the program was killed during (it never sends a listen marked sent again).
// Listens are queued by the test between runs, as the songs heard in them would be.
//
// VANTLE_SCROBBLE_KILLS sets the number of kills (20 by default; bench/scrobble runs 200).

#include "scrobble/VTScrobbleQueue.h"

#include "VTStationProcess.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
constexpr int kListensPerRun = 10;

QString lineOf(int n) {
    return QStringLiteral("Artist - Song %1 @%2").arg(n).arg(1600000000 + n * 200LL);
}

QStringList linesOf(const nlohmann::json& list) {
    QStringList out;
    for (const auto& line : list)
        out << QString::fromStdString(line.get<std::string>());
    return out;
}
} // namespace

class TestE2eScrobbleKills : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noListenLostNoneSentTwice();
};

void TestE2eScrobbleKills::noListenLostNoneSentTwice() {
    const int kills = qEnvironmentVariableIntValue("VANTLE_SCROBBLE_KILLS") > 0
                          ? qEnvironmentVariableIntValue("VANTLE_SCROBBLE_KILLS")
                          : 20;
    VTTestHome home;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("config.json"));
    VTStationProcess station;
    QVERIFY(station.start(
        {"--song-seconds", "6", "--control", "--quiet", "--scrobble", "--write-config", config}));
    QVERIFY(QDir().mkpath(home.dataFolder()));
    QFile::setPermissions(home.dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString queuePath = home.dataFolder() + QStringLiteral("/scrobble.sqlite");

    int queued = 0;
    auto queueMore = [&] {
        VTScrobbleQueue queue;
        QString error;
        QVERIFY2(queue.open(queuePath, &error), qPrintable(error));
        for (int i = 0; i < kListensPerRun; ++i, ++queued) {
            VTListen listen{0,
                            1600000000 + queued * 200LL,
                            QStringLiteral("Artist"),
                            QStringLiteral("Song %1").arg(queued),
                            QStringLiteral("Album"),
                            QString(),
                            200000};
            QVERIFY(queue.add(listen, VTScrobbleQueue::kListenBrainz | VTScrobbleQueue::kLastfm));
        }
    };

    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    for (int round = 0; round < kills; ++round) {
        queueMore();
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), config}));
        // A random moment of the start-up and the drain: the kill is the event under test.
        QTest::qWait(static_cast<int>(random.bounded(1500)));
        vantle.terminate(10000, SIGKILL);
    }
    queueMore();

    // A last run drains whatever is left.
    VTVantleProcess vantle;
    QVERIFY(vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), config}));
    QTRY_COMPARE_WITH_TIMEOUT(
        static_cast<int>(station.get("/_scrobble/listens").json()["listenbrainz"].size()), queued, 60000);
    VTScrobbleQueue queue;
    QVERIFY(queue.open(queuePath, nullptr));
    QTRY_COMPARE_WITH_TIMEOUT(queue.waitingCount(VTScrobbleService::Lastfm), 0, 60000);
    QCOMPARE(vantle.stop(), 0);

    const nlohmann::json accepted = station.get("/_scrobble/listens").json();
    QStringList expected;
    for (int n = 0; n < queued; ++n)
        expected << lineOf(n);
    QCOMPARE(linesOf(accepted["listenbrainz"]), expected);
    // Last.fm: in order, none twice; what is missing was in a request cut by a kill.
    const QStringList lastfm = linesOf(accepted["lastfm"]);
    QCOMPARE(accepted["lastfmDuplicates"].get<int>(), 0);
    qsizetype at = 0;
    for (const QString& line : lastfm) {
        at = expected.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line));
    }
    const qsizetype lost = expected.size() - lastfm.size();
    qInfo("%d kills: ListenBrainz %lld of %lld listens (%d resent and de-duplicated), Last.fm %lld (%lld in "
          "cut "
          "requests)",
          kills, static_cast<long long>(accepted["listenbrainz"].size()),
          static_cast<long long>(expected.size()), accepted["listenbrainzDuplicates"].get<int>(),
          static_cast<long long>(lastfm.size()), static_cast<long long>(lost));
    QVERIFY(lost <= static_cast<qsizetype>(kills) * 50);
    QCOMPARE(station.stop(), 0);
}

QTEST_GUILESS_MAIN(TestE2eScrobbleKills)
#include "test_e2e_scrobble_kills.moc"
