// The recovery's plan: a cheap question to the service on a steady beat, the playlist request as
// soon as the service answers one, the request itself on the next beat when the service answered
// the last failed one, one request out at a time, the beat slowing down after a while, and the
// network's return bringing the next question forward. Beats are either a few milliseconds or ten
// minutes, so only the event a case is about can bring a request within its time.

#include "playback/VTPlaylistRecovery.h"

#include <QStringList>
#include <QTest>

#include <functional>

namespace {

// What the recovery asked, in order; the last probe's completion is kept for the case to call.
struct Script {
    QStringList asked;
    std::function<void(bool)> pendingProbe;
    int outstanding = 0;
    int mostOutstanding = 0;

    VTPlaylistRecovery::Probe probe() {
        return [this](std::function<void(bool)> done) {
            asked.append(QStringLiteral("probe"));
            begin();
            pendingProbe = [this, done = std::move(done)](bool answered) {
                --outstanding;
                done(answered);
            };
        };
    }
    VTPlaylistRecovery::Attempt attempt() {
        return [this] {
            asked.append(QStringLiteral("attempt"));
            begin();
        };
    }
    void answerProbe(bool answered) {
        auto done = std::exchange(pendingProbe, nullptr);
        QVERIFY(done);
        done(answered);
    }
    void begin() {
        ++outstanding;
        mostOutstanding = std::max(mostOutstanding, outstanding);
    }
};

VTPlaylistRecovery::Timing fastBeat() {
    VTPlaylistRecovery::Timing timing;
    timing.probeIntervalMs = 10;
    timing.slowProbeIntervalMs = 10;
    timing.slowAfterMs = 600000;
    timing.minSpacingMs = 10;
    timing.onlineDelayMs = 0;
    timing.jitterPercent = 0;
    return timing;
}

VTPlaylistRecovery::Timing tenMinuteBeat() {
    VTPlaylistRecovery::Timing timing = fastBeat();
    timing.probeIntervalMs = 600000;
    timing.slowProbeIntervalMs = 600000;
    timing.minSpacingMs = 0;
    return timing;
}

} // namespace

class TestPlaylistRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A service that does not answer is asked again on the next beat, with a probe; one that
    // answers gets the playlist request at once; one whose answer to it was an error gets the
    // playlist request itself on the next beat (a probe would tell nothing new); one that gave no
    // answer to it is probed again.
    void probesUntilTheServiceAnswers() {
        Script script;
        VTPlaylistRecovery recovery(fastBeat(), script.probe(), script.attempt());
        recovery.start();
        QTRY_COMPARE(script.asked, QStringList{"probe"});
        script.answerProbe(false);
        QTRY_COMPARE(script.asked, (QStringList{"probe", "probe"}));
        script.answerProbe(true);
        QTRY_COMPARE(script.asked, (QStringList{"probe", "probe", "attempt"}));
        --script.outstanding;
        recovery.attemptFailed(true);
        QTRY_COMPARE(script.asked.size(), 4);
        QCOMPARE(script.asked.last(), QStringLiteral("attempt"));
        --script.outstanding;
        recovery.attemptFailed(false);
        QTRY_COMPARE(script.asked.size(), 5);
        QCOMPARE(script.asked.last(), QStringLiteral("probe"));
        QCOMPARE(recovery.attempts(), 2);
        QCOMPARE(recovery.probes(), 3);
        QCOMPARE(script.mostOutstanding, 1);
        recovery.stop();
        QVERIFY(!recovery.isPlanned());
    }

    // While a probe is out nothing else is asked, however many beats pass; after the stop, its
    // late answer asks nothing.
    void oneRequestAtATime() {
        Script script;
        VTPlaylistRecovery recovery(fastBeat(), script.probe(), script.attempt());
        recovery.start();
        QTRY_COMPARE(script.asked.size(), 1);
        QVERIFY(!recovery.isPlanned());
        recovery.stop();
        script.answerProbe(true);
        QCoreApplication::processEvents();
        QCOMPARE(script.asked, QStringList{"probe"});
        QVERIFY(!recovery.isPlanned());
    }

    // The beat is the short one for the first while, the long one after it.
    void theBeatSlowsDownAfterAWhile() {
        VTPlaylistRecovery::Timing timing = tenMinuteBeat();
        timing.probeIntervalMs = 5000;
        timing.slowProbeIntervalMs = 30000;
        timing.slowAfterMs = 50;
        timing.minSpacingMs = 5000;
        Script script;
        VTPlaylistRecovery recovery(timing, script.probe(), script.attempt());
        recovery.start();
        QCOMPARE(recovery.beatMs(), 5000);
        QTRY_COMPARE(recovery.beatMs(), 30000);
        recovery.stop();
    }

    void theNetworkComingBackShortensTheWait_data() {
        QTest::addColumn<bool>("whileOut");
        QTest::newRow("while waiting for the next probe") << false;
        QTest::newRow("while a probe is out") << true;
    }
    void theNetworkComingBackShortensTheWait() {
        QFETCH(bool, whileOut);
        Script script;
        VTPlaylistRecovery recovery(tenMinuteBeat(), script.probe(), script.attempt());
        recovery.start();
        QCOMPARE(script.asked.size(), 0);
        QVERIFY(recovery.isPlanned()); // ten minutes away
        recovery.networkOnline();
        QTRY_COMPARE(script.asked.size(), 1);
        if (whileOut) {
            recovery.networkOnline(); // the probe is still out
            script.answerProbe(false);
        } else {
            script.answerProbe(false); // the next one is ten minutes away
            recovery.networkOnline();
        }
        QTRY_COMPARE(script.asked.size(), 2);
        // One report brings one probe forward: after this one fails, the beat holds again.
        script.answerProbe(false);
        QTRY_VERIFY(recovery.isPlanned());
        QCOMPARE(script.asked.size(), 2);
        recovery.stop();
    }

    // A report while nothing is out and nothing planned (before the start, after the stop) plans
    // nothing.
    void aReportOutsideTheRecoveryDoesNothing() {
        Script script;
        VTPlaylistRecovery recovery(tenMinuteBeat(), script.probe(), script.attempt());
        recovery.networkOnline();
        QVERIFY(!recovery.isPlanned());
        recovery.start();
        recovery.stop();
        recovery.networkOnline();
        QVERIFY(!recovery.isPlanned());
        QVERIFY(!recovery.isActive());
        QCOMPARE(script.asked.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistRecovery)
#include "test_playlist_recovery.moc"
