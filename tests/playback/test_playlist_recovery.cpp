// The recovery's plan around the network coming back: whether the report comes while the program
// waits for its next attempt or while an attempt is out, the attempt after it does not wait for
// the backoff's long step. The long step here is ten minutes, so only the report can bring the
// second attempt within the test's time.

#include "playback/VTPlaylistRecovery.h"

#include <QTest>

#include <atomic>

class TestPlaylistRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theNetworkComingBackShortensTheWait_data() {
        QTest::addColumn<bool>("whileOut");
        QTest::newRow("while waiting for the next attempt") << false;
        QTest::newRow("while an attempt is out") << true;
    }

    void theNetworkComingBackShortensTheWait() {
        QFETCH(bool, whileOut);
        VTPlaylistRecovery::Timing timing;
        timing.stepsMs = {20, 600000};
        timing.minSpacingMs = 20;
        timing.onlineDelayMs = 0;
        std::atomic<int> made{0};
        VTPlaylistRecovery recovery(timing, [&made] { ++made; });
        recovery.start();
        QTRY_COMPARE(made.load(), 1);
        if (whileOut) {
            recovery.networkOnline(); // the attempt is still out
            recovery.attemptFailed();
        } else {
            recovery.attemptFailed(); // the next one is ten minutes away
            recovery.networkOnline();
        }
        QTRY_COMPARE(made.load(), 2);
        QCOMPARE(recovery.attempts(), 2);
        // One report brings one attempt forward: after this one fails, the backoff holds again.
        recovery.attemptFailed();
        QTest::qWait(200);
        QCOMPARE(made.load(), 2);
        recovery.stop();
    }

    // A report while nothing is out and nothing planned (before the start, after the stop) plans
    // nothing.
    void aReportOutsideTheRecoveryDoesNothing() {
        VTPlaylistRecovery::Timing timing;
        timing.stepsMs = {600000};
        timing.minSpacingMs = 0;
        timing.onlineDelayMs = 0;
        std::atomic<int> made{0};
        VTPlaylistRecovery recovery(timing, [&made] { ++made; });
        recovery.networkOnline();
        recovery.start();
        recovery.stop();
        recovery.networkOnline();
        QTest::qWait(200);
        QCOMPARE(made.load(), 0);
        QVERIFY(!recovery.isActive());
    }
};

QTEST_GUILESS_MAIN(TestPlaylistRecovery)
#include "test_playlist_recovery.moc"
