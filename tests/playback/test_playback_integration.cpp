// The controller with the real GStreamer player: short songs from a local service, played in real
// time to the fake sink ($VANTLE_AUDIO_SINK is "fakesink sync=true" in tests).

#include "base/VTConfig.h"
#include "base/VTSettings.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"
#include "service/VTCookieStore.h"

#include "VTFakeIdleInhibitor.h"
#include "VTFakeNotifier.h"
#include "VTFakePanel.h"
#include "VTFakeRecorder.h"
#include "VTQueryString.h"
#include "VTTestAudio.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

const QString kPlaylistPath = QStringLiteral("/j/mine/playlist");
constexpr double kSongSeconds = 6.5;
constexpr int kNetworkTimeoutMs = 2000;

QString sidOf(const VTPlayableItemPtr& item) {
    return item ? item->musicInfo().value(QStringLiteral("sid")).toString() : QString();
}

} // namespace

class TestPlaybackIntegration : public QObject {
    Q_OBJECT

    VTTestHome home;
    VTTestServer server;
    VTFakePanel panel;
    VTFakeNotifier notifier;
    VTFakeRecorder recorder;
    VTFakeIdleInhibitor inhibitor;
    std::unique_ptr<VTControlCenter> center;
    std::atomic<VTGstMediaPlayer*> player{nullptr};
    std::atomic<int> networkTimeoutMs{kNetworkTimeoutMs}; // of the next player made

    // Each "n" request is answered with the next of these lists of song paths.
    std::mutex mutex;
    QList<QStringList> playlists;

    QByteArray answerFor(const QStringList& paths) {
        QJsonArray songs;
        for (const QString& path : paths) {
            const QString sid = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
            songs.append(QJsonObject{{"sid", sid},
                                     {"ssid", "ab12"},
                                     {"aid", "9"},
                                     {"subtype", ""},
                                     {"title", "Song " + sid},
                                     {"artist", "Artist"},
                                     {"albumtitle", "Album"},
                                     {"album", "/subject/9/"},
                                     {"url", server.baseUrl() + path},
                                     {"picture", server.baseUrl() + "/mpic/none.jpg"},
                                     {"length", kSongSeconds},
                                     {"like", 0}});
        }
        return QJsonDocument(QJsonObject{{"r", 0}, {"song", songs}}).toJson(QJsonDocument::Compact);
    }

    QList<VTRecordedRequest> requestsOfType(const QString& type) const {
        QList<VTRecordedRequest> list;
        for (const VTRecordedRequest& r : server.requestsFor(kPlaylistPath))
            if (VTQueryString::valueOf(r.rawQuery, "type") == type)
                list.append(r);
        return list;
    }

    bool playing(const QString& sid) const {
        VTGstMediaPlayer* p = player.load();
        return p && p->rate() == 1.0f && sidOf(center->playingItem()) == sid &&
               center->playingItem()->status() == VTMediaItem::StatusReadyToPlay;
    }

    static VTPlaybackTimings timings() {
        VTPlaybackTimings t;
        t.fadeIntervalMs = 20;
        t.exitFadeStepMs = 5;
        t.playlistTimeoutMs = 3000;
        return t;
    }

private Q_SLOTS:
    void initTestCase() {
        VTSettings::shared().registerDefaults({{"musicQuality", 64}, {"filterAds", 1}, {"volume", 1.0}});
        VTConfig config = VTConfig::current();
        config.webBase = server.baseUrl();
        VTConfig::setCurrent(config);

        VTScriptedAnswer song;
        song.body = VTTestAudio::mp3(kSongSeconds, 64);
        song.contentType = "audio/mpeg";
        if (song.body.isEmpty())
            QSKIP("no MP3 encoder here");
        for (const char* path :
             {"/audio/1.mp3", "/audio/2.mp3", "/audio/3.mp3", "/audio/5.mp3", "/audio/7.mp3"})
            server.answer(QString::fromLatin1(path), song);
        VTScriptedAnswer stalling = song;
        stalling.stallAfterBytes = song.body.size() / 3; // about two seconds of audio, then silence
        server.answer(QStringLiteral("/audio/6.mp3"), stalling);
        VTScriptedAnswer stallingLate = song;
        stallingLate.stallAfterBytes = song.body.size() * 2 / 3; // four seconds in, then silence
        server.answer(QStringLiteral("/audio/8.mp3"), stallingLate);
        // /audio/4.mp3 is not scripted: the server answers 404.

        server.setHandler(kPlaylistPath, [this](const VTRecordedRequest& req) {
            if (VTQueryString::valueOf(req.rawQuery, "type") != QLatin1String("n"))
                return VTScriptedAnswer::json(R"({"r":0})");
            std::lock_guard lock(mutex);
            return VTScriptedAnswer::json(
                answerFor(playlists.isEmpty() ? QStringList{} : playlists.takeFirst()));
        });
    }

    void init() {
        VTCookieStore::shared().clear();
        server.clearRequests();
        panel.clear();
        player = nullptr;
        networkTimeoutMs = kNetworkTimeoutMs;
        center = std::make_unique<VTControlCenter>(
            &panel, &notifier, &recorder,
            [this](VTMediaItemPtr first) {
                auto p = std::make_unique<VTGstMediaPlayer>(std::move(first));
                p->setNetworkTimeout(networkTimeoutMs.load());
                player.store(p.get());
                return p;
            },
            &inhibitor, [] { return QString(); }, [](const QString&) {}, timings());
        panel.delegate = center.get();
    }

    void cleanup() {
        panel.delegate = nullptr;
        if (center)
            center->stopForExit();
        center.reset();
        std::lock_guard lock(mutex);
        playlists.clear();
    }

    // The first song plays to its end: its end is reported and the second follows. The waits are
    // bounds for a loaded machine (a start of GStreamer on two busy cores takes seconds), not
    // timings.
    void twoSongsPlayOneAfterTheOther() {
        playlists = {{"/audio/1.mp3", "/audio/2.mp3"}, {"/audio/3.mp3"}};
        center->fireToPlayDefault();
        QTRY_VERIFY_WITH_TIMEOUT(playing("1"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.sids(), QStringList{"1"}, 30000);
        QCOMPARE(center->playingItem()->playState(), ItemPlayState::playing);
        QTRY_VERIFY(std::abs(center->playingItem()->floatDuration() - kSongSeconds) < 0.3);
        QVERIFY(requestsOfType("e").isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(playing("2"), int(kSongSeconds * 1000) + 30000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsOfType("e").size(), 1, 30000);
        QCOMPARE(VTQueryString::valueOf(requestsOfType("e").at(0).rawQuery, "sid"), QStringLiteral("1"));
        QCOMPARE(requestsOfType("n").size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.sids(), (QStringList{"1", "2"}), 30000);

        // Near the end of the last song of the playlist: its end asks for the next playlist.
        center->setCurrentTime(float(kSongSeconds - 2));
        QTRY_VERIFY_WITH_TIMEOUT(playing("3"), 30000);
        QCOMPARE(requestsOfType("e").size(), 2);
        // The end report's answer may also find nothing playing and ask once more.
        QVERIFY(requestsOfType("n").size() >= 2);
    }

    // A song that cannot be had, and a server that stops sending mid-song: either abandons the
    // playlist and asks for a new one, within the network time-out.
    void brokenSongsLeadToANewPlaylist_data() {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<int>("withinMs");
        QTest::newRow("404") << "/audio/4.mp3" << 2000;
        QTest::newRow("stalls mid-song") << "/audio/6.mp3" << 2000 + kNetworkTimeoutMs + 3000;
    }
    void brokenSongsLeadToANewPlaylist() {
        QFETCH(QString, broken);
        QFETCH(int, withinMs);
        playlists = {{broken, "/audio/5.mp3"}, {"/audio/7.mp3"}};
        center->fireToPlayDefault();
        QVERIFY(server.waitForRequests(broken, 1, 5000));
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(requestsOfType("n").size(), 2, withinMs);
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        // The rest of the broken song's playlist is abandoned; the new playlist plays.
        QTRY_VERIFY_WITH_TIMEOUT(playing("7"), 30000);
        QVERIFY(!recorder.sids().contains("5"));
    }

    // A song whose server stops sending a few seconds in, after another song played to its end,
    // with the player's own network time-out: the player's watchdog fails it, which the service
    // hears of like any song that failed to load (a new list; no end report for it), and the new
    // list plays.
    void aSongThatStallsMidwayIsReplacedLikeAFailedLoad() {
        networkTimeoutMs = VTGstMediaPlayer::kDefaultNetworkTimeoutMs;
        playlists = {{"/audio/1.mp3", "/audio/8.mp3", "/audio/5.mp3"}, {"/audio/7.mp3"}};
        center->fireToPlayDefault();
        QTRY_VERIFY_WITH_TIMEOUT(playing("8"), int(kSongSeconds * 1000) + 30000);
        QCOMPARE(player.load()->networkTimeout(), VTGstMediaPlayer::kDefaultNetworkTimeoutMs);
        QElapsedTimer clock;
        clock.start();
        // Bounds for a loaded machine, not timings: four seconds of sound, the ten-second watchdog.
        QTRY_VERIFY_WITH_TIMEOUT(playing("7"), 60000);
        qInfo("the stalled song was replaced %lld ms after it started",
              static_cast<long long>(clock.elapsed()));
        const QList<VTRecordedRequest> ends = requestsOfType("e");
        QCOMPARE(ends.size(), 1);
        QCOMPARE(VTQueryString::valueOf(ends.at(0).rawQuery, "sid"), QStringLiteral("1"));
        QCOMPARE(requestsOfType("n").size(), 2);
        QVERIFY(requestsOfType("s").isEmpty());
        QCOMPARE(VTQueryString::valueOf(requestsOfType("n").at(1).rawQuery, "sid"), QString());
        QVERIFY(!recorder.sids().contains("5"));
        QVERIFY(recorder.sids().contains("8"));
    }
};

QTEST_GUILESS_MAIN(TestPlaybackIntegration)
#include "test_playback_integration.moc"
