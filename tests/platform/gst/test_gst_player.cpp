// The GStreamer player against real MP3 streams from a local server, played to the fake sink in
// real time ("fakesink sync=true").

#include "platform/gst/VTGstMediaPlayer.h"

#include "base/VTErrorLog.h"
#include "base/VTSettings.h"

#include "VTTestAudio.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gst/gst.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

class RecordingItem : public VTMediaItem {
public:
    using VTMediaItem::VTMediaItem;
    QList<int> statuses;
    bool allOnMainThread = true;

protected:
    void statusDidChange(int status) override {
        statuses.append(status);
        allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
    }
};

using RecordingItemPtr = std::shared_ptr<RecordingItem>;

struct Song {
    QString path;
    double seconds;
    int kbps;
};
const Song kSongA{QStringLiteral("/a.mp3"), 2.5, 128};
const Song kSongB{QStringLiteral("/b.mp3"), 2.0, 64};
const Song kLongSong{QStringLiteral("/long.mp3"), 6.0, 128};

constexpr int kTestNetworkTimeoutMs = 1500;

VTScriptedAnswer mp3Answer(const Song& song) {
    VTScriptedAnswer answer;
    answer.body = VTTestAudio::mp3(song.seconds, song.kbps);
    answer.contentType = "audio/mpeg";
    return answer;
}

} // namespace

Q_DECLARE_METATYPE(VTScriptedAnswer)

class TestGstPlayer : public QObject {
    Q_OBJECT

    VTTestHome home;
    VTTestServer server;
    QList<float> rates;
    std::unique_ptr<VTGstMediaPlayer> player;

    RecordingItemPtr itemFor(const QString& path) const {
        return std::make_shared<RecordingItem>(QUrl(server.baseUrl() + path));
    }

    void makePlayer(const RecordingItemPtr& first) {
        player = std::make_unique<VTGstMediaPlayer>(first);
        player->setNetworkTimeout(kTestNetworkTimeoutMs);
        player->setRateObserver([this](float rate) { rates.append(rate); });
    }

    // Waits until the current item has stopped at its end.
    bool waitForEnd(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QTest::qWait(20);
            if (!rates.isEmpty() && rates.last() == 0.0f && player->rate() == 0.0f)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        for (const Song& song : {kSongA, kSongB, kLongSong}) {
            const VTScriptedAnswer answer = mp3Answer(song);
            QVERIFY2(!answer.body.isEmpty(), "the MP3 encoder must be available");
            server.answer(song.path, answer);
        }
    }

    void init() {
        home.reset();
        // Failures are logged: a failing test shows why the player gave up.
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
        rates.clear();
        server.clearRequests();
    }

    void cleanup() { player.reset(); }

    void playsSongsToTheirEndsAndRestsThere() {
        auto first = itemFor(kSongA.path);
        makePlayer(first);
        player->play();
        QCOMPARE(player->rate(), 1.0f);
        QTRY_COMPARE(first->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QTRY_VERIFY2(std::abs(first->duration() - kSongA.seconds) < 0.15,
                     qPrintable(QString::number(first->duration())));
        QVERIFY(waitForEnd(8000));
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f}));
        QVERIFY2(std::abs(player->currentTime() - first->duration()) < 0.15,
                 qPrintable(QString::number(player->currentTime())));
        // It rests at the end: no advance, no new item, no further report.
        const double end = player->currentTime();
        QTest::qWait(400);
        QCOMPARE(player->currentTime(), end);
        QCOMPARE(player->currentItem(), first);
        QCOMPARE(rates.size(), 2);
        QCOMPARE(first->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(first->allOnMainThread);

        // The next song, as the controller plays it: replace, then play.
        auto second = itemFor(kSongB.path);
        player->replaceCurrentItem(second);
        QCOMPARE(player->currentTime(), 0.0);
        player->play();
        QTRY_COMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(waitForEnd(8000));
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        QVERIFY(std::abs(player->currentTime() - kSongB.seconds) < 0.15);
        QCOMPARE(first->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});

        const QList<VTRecordedRequest> requests = server.requests();
        QVERIFY(!requests.isEmpty());
        for (const VTRecordedRequest& request : requests)
            QCOMPARE(request.header("User-Agent"), QByteArray("Vantle/" VANTLE_VERSION));
    }

    void rateChangesAtOnceAndIsObservedQueued() {
        makePlayer(itemFor(kLongSong.path));
        player->play();
        QCOMPARE(player->rate(), 1.0f);
        player->play(); // no change, no report
        QVERIFY(rates.isEmpty());
        QTRY_COMPARE(rates, QList<float>{1.0f});
        player->pause();
        QCOMPARE(player->rate(), 0.0f);
        QVERIFY(rates.size() == 1);
        player->play();
        player->pause();
        QTRY_COMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        player->setRateObserver({});
        player->play();
        QTest::qWait(100);
        QCOMPARE(rates.size(), 4);
    }

    void pauseHoldsThePositionAndPlayResumes() {
        auto item = itemFor(kLongSong.path);
        makePlayer(item);
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.6);
        player->pause();
        QTRY_VERIFY(player->isPipelinePaused());
        const double paused = player->currentTime();
        QTest::qWait(600);
        QVERIFY(std::abs(player->currentTime() - paused) < 0.05);
        player->play();
        QTRY_VERIFY(player->currentTime() > paused + 0.4);
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    void failsOnceAndStops_data() {
        QTest::addColumn<VTScriptedAnswer>("answer");
        QTest::addColumn<bool>("whilePlaying"); // the song has begun playing before it fails
        // Paced at twice the bit rate, so the song is playing when the fault comes a quarter in.
        VTScriptedAnswer whole = mp3Answer(kLongSong);
        whole.bytesPerSecond = 2 * kLongSong.kbps * 1000 / 8;
        const int quarter = static_cast<int>(whole.body.size() / 4);

        VTScriptedAnswer notFound;
        notFound.status = 404;
        notFound.body = "not found";
        QTest::newRow("not found") << notFound << false;

        VTScriptedAnswer notAudio;
        notAudio.body = QByteArray(20000, 'x');
        notAudio.contentType = "text/html";
        QTest::newRow("not audio") << notAudio << false;

        VTScriptedAnswer dropped = whole;
        dropped.dropAfterBytes = quarter;
        QTest::newRow("connection dropped mid-song") << dropped << true;

        VTScriptedAnswer stalled = whole;
        stalled.stallAfterBytes = quarter;
        QTest::newRow("server stalls mid-song") << stalled << true;

        VTScriptedAnswer silent;
        silent.neverAnswer = true;
        QTest::newRow("server never answers") << silent << false;
    }
    void failsOnceAndStops() {
        QFETCH(VTScriptedAnswer, answer);
        QFETCH(bool, whilePlaying);
        server.answer(QStringLiteral("/broken.mp3"), answer);
        auto item = itemFor(QStringLiteral("/broken.mp3"));
        makePlayer(item);
        QElapsedTimer clock;
        clock.start();
        player->play();
        // A quarter of the song is 1.5 s of audio, then comes the network time-out; the source's
        // own time-out and retries would take four times as long.
        QTRY_VERIFY_WITH_TIMEOUT(!item->statuses.isEmpty() &&
                                     item->statuses.last() == VTMediaItem::StatusFailed,
                                 1500 + 1000 + kTestNetworkTimeoutMs + 2500);
        if (whilePlaying)
            QCOMPARE(item->statuses, (QList<int>{VTMediaItem::StatusReadyToPlay, VTMediaItem::StatusFailed}));
        else
            QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusFailed});
        QCOMPARE(player->rate(), 0.0f);
        QTRY_COMPARE(rates, (QList<float>{1.0f, 0.0f}));
        // A failed item stays failed: play() does nothing, nothing more is reported.
        player->play();
        QCOMPARE(player->rate(), 0.0f);
        QTest::qWait(300);
        QCOMPARE(rates.size(), 2);
        QCOMPARE(item->statuses.count(VTMediaItem::StatusFailed), 1);
    }

    void refusesAddressesOtherThanHttp_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("file") << QStringLiteral("file:///etc/hosts");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.mp3");
        QTest::newRow("data") << QStringLiteral("data:audio/mpeg;base64,AAAA");
        QTest::newRow("no scheme") << QStringLiteral("a.mp3");
        QTest::newRow("http without host") << QStringLiteral("http:///a.mp3");
    }
    void refusesAddressesOtherThanHttp() {
        QFETCH(QString, address);
        auto good = itemFor(kSongA.path);
        makePlayer(good);
        QTRY_COMPARE(good->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        server.clearRequests();

        auto refused = std::make_shared<RecordingItem>(QUrl(address));
        player->replaceCurrentItem(refused);
        player->play();
        QCOMPARE(player->rate(), 0.0f);
        QTRY_COMPARE(refused->statuses, QList<int>{VTMediaItem::StatusFailed});
        QTest::qWait(100);
        QVERIFY(rates.isEmpty());
        QVERIFY(server.requests().isEmpty());

        // The player recovers with the next good item.
        auto next = itemFor(kSongB.path);
        player->replaceCurrentItem(next);
        player->play();
        QTRY_COMPARE(next->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QTRY_VERIFY(player->currentTime() > 0.2);
    }

    void volumeIsClampedAndAppliedAtOnce_data() {
        QTest::addColumn<float>("volume");
        QTest::addColumn<float>("expected");
        QTest::newRow("silent") << 0.0f << 0.0f;
        QTest::newRow("middle") << 0.35f << 0.35f;
        QTest::newRow("full") << 1.0f << 1.0f;
        QTest::newRow("above full") << 1.7f << 1.0f;
        QTest::newRow("below silent") << -0.5f << 0.0f;
        QTest::newRow("not a number keeps the last") << std::nanf("") << 0.5f;
    }
    void volumeIsClampedAndAppliedAtOnce() {
        QFETCH(float, volume);
        QFETCH(float, expected);
        makePlayer(itemFor(kSongA.path));
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.1);
        player->setVolume(0.5f);
        player->setVolume(volume);
        QCOMPARE(player->volume(), expected);
        QVERIFY(std::abs(player->outputVolume() - expected) < 1e-6);
    }

    void seeksExactly_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("while playing") << QStringLiteral("playing");
        QTest::newRow("before the item is ready") << QStringLiteral("loading");
        QTest::newRow("while paused") << QStringLiteral("paused");
    }
    void seeksExactly() {
        QFETCH(QString, when);
        auto item = itemFor(kLongSong.path);
        makePlayer(item);
        if (when == QLatin1String("playing")) {
            player->play();
            QTRY_VERIFY(player->currentTime() > 0.2);
        } else if (when == QLatin1String("paused")) {
            QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        }
        player->seekToTime(4.5);
        QCOMPARE(player->currentTime(), 4.5);
        if (when == QLatin1String("playing")) {
            // Once the seek has landed it plays on from the new position, not from where it was.
            QTRY_VERIFY(player->currentTime() != 4.5);
            QVERIFY2(player->currentTime() > 4.5, qPrintable(QString::number(player->currentTime())));
        } else {
            QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
            QVERIFY2(std::abs(player->currentTime() - 4.5) < 0.05,
                     qPrintable(QString::number(player->currentTime())));
            player->play();
        }
        // 1.5 s are left: the end comes well before the song's 6 s would.
        QVERIFY(waitForEnd(3500));
        QVERIFY2(std::abs(player->currentTime() - kLongSong.seconds) < 0.15,
                 qPrintable(QString::number(player->currentTime())));
    }

    void replaysFromTheEnd() {
        auto item = itemFor(kSongB.path);
        makePlayer(item);
        player->play();
        QVERIFY(waitForEnd(6000));
        // As the controller replays: pause, seek to 0, play.
        player->pause();
        player->seekToTime(0);
        QCOMPARE(player->currentTime(), 0.0);
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.3);
        QVERIFY(player->currentTime() < 1.5);
        QVERIFY(waitForEnd(6000));
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    void playAtTheEndStopsThereAgain() {
        auto item = itemFor(kSongB.path);
        makePlayer(item);
        player->play();
        QVERIFY(waitForEnd(6000));
        player->play();
        QCOMPARE(player->rate(), 1.0f);
        QTRY_COMPARE(rates, (QList<float>{1.0f, 0.0f, 1.0f, 0.0f}));
        QCOMPARE(player->rate(), 0.0f);
        QVERIFY(std::abs(player->currentTime() - kSongB.seconds) < 0.15);
    }

    void replacesTheItemWhilePlaying_data() {
        QTest::addColumn<bool>("firstStalls");
        QTest::newRow("a playing song") << false;
        // Its time-out runs out after the replacement: the replaced item must hear nothing.
        QTest::newRow("a song whose server never answers") << true;
    }
    void replacesTheItemWhilePlaying() {
        QFETCH(bool, firstStalls);
        VTScriptedAnswer silent;
        silent.neverAnswer = true;
        server.answer(QStringLiteral("/silent.mp3"), silent);
        auto first = itemFor(firstStalls ? QStringLiteral("/silent.mp3") : kLongSong.path);
        makePlayer(first);
        player->play();
        if (firstStalls)
            QTest::qWait(kTestNetworkTimeoutMs / 2);
        else
            QTRY_VERIFY(player->currentTime() > 0.5);
        auto second = itemFor(kSongB.path);
        player->replaceCurrentItem(second);
        QCOMPARE(player->currentItem(), std::static_pointer_cast<VTMediaItem>(second));
        QVERIFY(player->currentTime() < 0.01);
        QCOMPARE(player->rate(), 1.0f); // the new item plays on
        QTRY_COMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(waitForEnd(6000));
        QCOMPARE(rates, (QList<float>{1.0f, 0.0f}));
        QVERIFY(std::abs(player->currentTime() - kSongB.seconds) < 0.15);
        QCOMPARE(first->statuses, firstStalls ? QList<int>{} : QList<int>{VTMediaItem::StatusReadyToPlay});
        QCOMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QCOMPARE(server.requestsFor(kSongB.path).size(), 1);
    }

    // One item after another through the same playbin: the audio chain that each stream gets
    // must go with its stream, not pile up (a software volume element per song).
    void leavesNoVolumeElementBehindPerItem() {
        // Volume elements alive now; one may be added to a bin again as its chain is rebuilt.
        static std::mutex mutex;
        static std::set<GObject*> live;
        live.clear();
        auto first = itemFor(kSongA.path);
        makePlayer(first);
        QVERIFY(player->pipeline());
        const gulong handler =
            g_signal_connect(player->pipeline(), "deep-element-added",
                             G_CALLBACK(+[](GstBin*, GstBin*, GstElement* element, gpointer) {
                                 if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstVolume") != 0)
                                     return;
                                 std::lock_guard lock(mutex);
                                 if (live.insert(G_OBJECT(element)).second)
                                     g_object_weak_ref(
                                         G_OBJECT(element),
                                         [](gpointer, GObject* gone) {
                                             std::lock_guard lock(mutex);
                                             live.erase(gone);
                                         },
                                         nullptr);
                             }),
                             nullptr);
        RecordingItemPtr item = first;
        for (int i = 0; i < 5; ++i) {
            if (i > 0) {
                item = itemFor(i % 2 ? kSongB.path : kSongA.path);
                player->replaceCurrentItem(item);
            }
            player->play();
            QTRY_COMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
            QTRY_VERIFY(player->currentTime() > 0.2); // its audio chain is in place
        }
        g_signal_handler_disconnect(player->pipeline(), handler);
        std::size_t alive = 0;
        {
            std::lock_guard lock(mutex);
            alive = live.size();
        }
        QVERIFY2(alive <= 1, qPrintable(QString::number(alive)));
        player.reset();
    }

    void takesCallsFromOtherThreads() {
        auto first = itemFor(kSongA.path);
        auto second = itemFor(kSongB.path);
        std::thread maker([&] {
            player = std::make_unique<VTGstMediaPlayer>(first);
            player->setRateObserver([this](float rate) { rates.append(rate); });
        });
        maker.join();
        QCOMPARE(player->thread(), qApp->thread());
        bool seenAtOnce = false;
        std::thread caller([&] {
            player->replaceCurrentItem(second);
            player->play();
            seenAtOnce = player->rate() == 1.0f && player->currentItem() == second;
        });
        caller.join();
        QVERIFY(seenAtOnce);
        QTRY_COMPARE(second->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
        QVERIFY(waitForEnd(6000));
        QVERIFY(second->allOnMainThread);
        QVERIFY(first->statuses.isEmpty() || first->statuses == QList<int>{VTMediaItem::StatusReadyToPlay});
    }

    void destroysWhilePlayingWithoutLateCalls() {
        auto item = itemFor(kLongSong.path);
        makePlayer(item);
        player->play();
        QTRY_VERIFY(player->currentTime() > 0.3);
        player->pause(); // queues an observer call that must not outlive the player
        player.reset();
        QTest::qWait(200);
        QCOMPARE(rates, QList<float>{1.0f});
        QCOMPARE(item->statuses, QList<int>{VTMediaItem::StatusReadyToPlay});
    }
};

QTEST_GUILESS_MAIN(TestGstPlayer)
#include "test_gst_player.moc"
