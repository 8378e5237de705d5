// The fade timer: a fade begun later wins, also over one whose start still waits in the main
// thread's queue, and an invalidation leaves a newer fade alone.

#include "playback/VTFadeTimer.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <functional>

namespace {

// Runs work on a thread of its own and waits for it.
void onWorker(const std::function<void()>& work) {
    QThread* worker = QThread::create(work);
    worker->start();
    worker->wait();
    delete worker;
}

// Long enough that only the first pulse, fired at once, is ever seen.
constexpr int kInterval = 3600 * 1000;

} // namespace

class TestFadeTimer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void beginOnTheMainThreadPulsesAtOnce() {
        QStringList order;
        VTFadeTimer fade(kInterval, [&] { order << QStringLiteral("pulse"); });
        fade.begin(QStringLiteral("play"), [&] { order << QStringLiteral("before"); });
        QCOMPARE(order, (QStringList{"before", "pulse"}));
        QVERIFY(fade.isRunning());
        QVERIFY(fade.hasTimer());
        QCOMPARE(fade.pulseType(), QStringLiteral("play"));
        fade.stop();
        QVERIFY(!fade.isRunning());
    }

    void beginOffTheMainThreadQueuesTheTimer() {
        int pulses = 0;
        bool before = false;
        VTFadeTimer fade(kInterval, [&] { ++pulses; });
        onWorker([&] { fade.begin(QStringLiteral("pause"), [&] { before = true; }); });
        QVERIFY(before); // at once, on the caller's thread
        QCOMPARE(pulses, 0);
        QTRY_VERIFY(fade.isRunning());
        QCOMPARE(pulses, 1);
        QCOMPARE(fade.pulseType(), QStringLiteral("pause"));
    }

    void aQueuedStartLosesToANewerFade_data() {
        QTest::addColumn<bool>("newerOnMain"); // else supersede() without a new fade
        QTest::newRow("a newer fade") << true;
        QTest::newRow("superseded") << false;
    }
    void aQueuedStartLosesToANewerFade() {
        QFETCH(bool, newerOnMain);
        int pulses = 0;
        VTFadeTimer fade(kInterval, [&] { ++pulses; });
        onWorker([&] { fade.begin(QStringLiteral("pause"), [] {}); });
        if (newerOnMain)
            fade.begin(QStringLiteral("play"), [] {});
        else
            fade.supersede();
        // The queued start runs in this turn of the event loop, and must change nothing.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fade.isRunning(), newerOnMain);
        QCOMPARE(pulses, newerOnMain ? 1 : 0);
        if (newerOnMain)
            QCOMPARE(fade.pulseType(), QStringLiteral("play"));
    }

    void invalidateSparesANewerFade_data() {
        QTest::addColumn<bool>("newerAfterwards");
        QTest::newRow("nothing newer: stops") << false;
        QTest::newRow("a newer fade: keeps running") << true;
    }
    void invalidateSparesANewerFade() {
        QFETCH(bool, newerAfterwards);
        VTFadeTimer fade(kInterval, [] {});
        fade.begin(QStringLiteral("pause"), [] {});
        onWorker([&] { fade.invalidate(); }); // queued to the main thread
        if (newerAfterwards)
            fade.begin(QStringLiteral("play"), [] {});
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(fade.isRunning(), newerAfterwards);
    }

    void onMainRunsInlineOnTheMainThreadAndQueuesFromOthers() {
        VTFadeTimer fade(kInterval, [] {});
        bool ranInline = false;
        fade.onMain([&] { ranInline = true; });
        QVERIFY(ranInline);
        QThread* ranOn = nullptr;
        onWorker([&] { fade.onMain([&] { ranOn = QThread::currentThread(); }); });
        QVERIFY(!ranOn);
        QTRY_VERIFY(ranOn);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
    }
};

QTEST_GUILESS_MAIN(TestFadeTimer)
#include "test_fade_timer.moc"
