// The playback controller's state machine, driven through a fake player, panel, notifier and
// recorder, with the real fetcher talking to a local scripted service.

#include "base/VTAlert.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTSettings.h"
#include "playback/VTControlCenter.h"
#include "service/VTCookieStore.h"

#include "VTFakeAlerts.h"
#include "VTFakeIdleInhibitor.h"
#include "VTFakeMediaPlayer.h"
#include "VTFakeNotifier.h"
#include "VTFakePanel.h"
#include "VTFakeRecorder.h"
#include "VTQueryString.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QBuffer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Playlist requests and reports about songs share this path; the "type" parameter tells them
// apart.
const QString kPlaylistPath = QStringLiteral("/j/mine/playlist");
const QString kAlbumPath = QStringLiteral("/j/app/radio/people");
// songJson names the picture under /mpic/, while the cover is scripted, and left out of the
// request counts, under /lpic/. A change to one of the two paths has to consider the other.
const QString kCoverPath = QStringLiteral("/lpic/cover.png");

// No item gives an empty string, so a comparison with an expected sid fails with a readable
// message instead of reading through a null pointer.
QString sidOf(const VTPlayableItemPtr& item) {
    return item ? item->musicInfo().value(QStringLiteral("sid")).toString() : QString();
}

} // namespace

// Each case works on a fresh controller from makeCenter, wired to fakes that record what they are
// told, while its requests go to the scripted server. A case acts on the controller or on the fake
// player, waits for settledPlaying or settledPaused, and then compares the recorded calls and
// requests. The scripted answers and the load counts are shared between threads and guarded by
// serviceMutex.
class TestControlCenter : public QObject {
    Q_OBJECT

    std::unique_ptr<VTTestHome> home;
    // Kept across the cases, so init() has to clear its scripts and its recorded requests.
    std::unique_ptr<VTTestServer> server;
    std::unique_ptr<VTFakePanel> panel;
    std::unique_ptr<VTFakeNotifier> notifier;
    std::unique_ptr<VTFakeRecorder> recorder;
    std::unique_ptr<VTFakeIdleInhibitor> inhibitor;
    // Declared after the fakes it holds raw pointers to. Members are destroyed in reverse order,
    // so the controller goes before them.
    std::unique_ptr<VTControlCenter> center;
    // Not owned: the controller holds the player, and this is a view of it for the cases. It is
    // null until the first play, when the factory in makeCenter stores it.
    std::atomic<VTFakeMediaPlayer*> player{nullptr};
    QString launchLink;
    QStringList openedLinks;

    // The service: "n" answers three fresh songs (the first one the start song when the start
    // cookie names one); reports answer without songs. Tests may replace the answers.
    std::mutex serviceMutex;
    // A default playlist takes three numbers, so the first one is 1001 to 1003 and the second
    // starts at 1004. Many cases read from the sid which playlist a song came from: 1002 means the
    // old queue went on, 1004 means it was dropped.
    int nextSid = 1001;
    QMap<QString, double> durations; // by sid; 200 s otherwise
    QSet<QString> brokenSids;        // audio that cannot be played ("*": every song's)
    QMap<QString, int> loads;        // by sid: how often the player was given the song
    // Asked first for each playlist request. A result of nullopt passes the request on to the
    // default answer, so a case can replace some requests and leave the others alone.
    std::function<std::optional<VTScriptedAnswer>(const VTRecordedRequest&)> override;

    // The sid is also the file name of the audio URL, as in /audio/1001.mp3. The callbacks in
    // makeCenter cut it out again to find a song's duration and whether it is broken, so the two
    // must keep the same form.
    QJsonObject songJson(const QString& sid, const QString& aid = QStringLiteral("9")) {
        return QJsonObject{{"sid", sid},
                           {"ssid", "ss" + sid.right(2)},
                           {"aid", aid},
                           {"subtype", ""},
                           {"title", "Song " + sid},
                           {"artist", "Artist"},
                           {"albumtitle", "Album"},
                           {"album", "/subject/" + aid + "/"},
                           {"url", server->baseUrl() + "/audio/" + sid + ".mp3"},
                           {"picture", server->baseUrl() + "/mpic/cover.png"},
                           {"length", 200},
                           {"like", 0}};
    }
    // An "r" of 0 marks success; the failing cases send 1. The order of the sids is the order in
    // which the songs are offered.
    QByteArray answerOf(const QStringList& sids, const QString& aid = QStringLiteral("9")) {
        QJsonArray list;
        for (const QString& sid : sids)
            list.append(songJson(sid, aid));
        return QJsonDocument(QJsonObject{{"r", 0}, {"song", list}}).toJson(QJsonDocument::Compact);
    }
    // Takes the mutex itself, and std::mutex is not recursive: a caller that already holds it
    // would lock up. Overrides do call this, which is why playlistAnswer lets go of the lock
    // before it runs them.
    QStringList freshSids(int n) {
        std::lock_guard lock(serviceMutex);
        QStringList sids;
        for (int i = 0; i < n; ++i)
            sids.append(QString::number(nextSid++));
        return sids;
    }
    // An answer that is already being made keeps the copy it took; the change holds for requests
    // that are answered afterwards.
    void setOverride(std::function<std::optional<VTScriptedAnswer>(const VTRecordedRequest&)> answer) {
        std::lock_guard lock(serviceMutex);
        override = std::move(answer);
    }
    // Replaces the whole set: {"*"} breaks every song, an empty list mends them again.
    void setBroken(const QStringList& sids) {
        std::lock_guard lock(serviceMutex);
        brokenSids = QSet<QString>(sids.begin(), sids.end());
    }
    int loadsOf(const QString& sid) {
        std::lock_guard lock(serviceMutex);
        return loads.value(sid);
    }
    void setWebBase(const QString& base) {
        // The whole current configuration is copied and put back with one field changed, so the
        // other fields keep their values.
        VTConfig config = VTConfig::current();
        config.webBase = base;
        VTConfig::setCurrent(config);
    }
    // An address on 127.0.0.1 where nothing listens: every request to it is refused.
    static QString refusingBase() {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. Closing the probe leaves that port without a
        // listener, so a connection is refused at once instead of running into a time-out.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }
    void setDuration(const QString& sid, double seconds) {
        std::lock_guard lock(serviceMutex);
        durations.insert(sid, seconds);
    }
    // Tries the case's override first, then answers by type. A type other than "n" is a report and
    // gets success without songs, so reports do not use up sids.
    VTScriptedAnswer playlistAnswer(const VTRecordedRequest& req) {
        std::function<std::optional<VTScriptedAnswer>(const VTRecordedRequest&)> answerFor;
        {
            std::lock_guard lock(serviceMutex);
            // Copied under the lock and called after it is released: the function may call
            // freshSids, which locks the same mutex, and a slow answer does not hold up other
            // users of the mutex.
            answerFor = override;
        }
        if (answerFor)
            if (auto answer = answerFor(req))
                return *answer;
        if (VTQueryString::valueOf(req.rawQuery, "type") != QLatin1String("n"))
            return VTScriptedAnswer::json(R"({"r":0})");
        QStringList sids = freshSids(3);
        // The cookie joins its parts with the letter g. From "7777gabcdg1" the first part, 7777,
        // is put in front of the three fresh songs, so a start song's answer has four.
        const QString start = req.cookie("start");
        if (!start.isEmpty())
            sids.prepend(start.section(QLatin1Char('g'), 0, 0));
        return VTScriptedAnswer::json(answerOf(sids));
    }

    // Every request but the cover downloads, which come and go on their own.
    QList<VTRecordedRequest> serviceRequests() const {
        QList<VTRecordedRequest> list;
        for (const VTRecordedRequest& r : server->requests())
            if (r.path != kCoverPath)
                list.append(r);
        return list;
    }
    // The types used here are n for a new playlist, s for a skip, b for a ban, e for a song's end,
    // and r and u for rating and taking the rating back.
    QList<VTRecordedRequest> requestsOfType(const QString& type) const {
        QList<VTRecordedRequest> list;
        for (const VTRecordedRequest& r : server->requestsFor(kPlaylistPath))
            if (VTQueryString::valueOf(r.rawQuery, "type") == type)
                list.append(r);
        return list;
    }

    // Short times, so the cases run quickly; a case that needs a fade it can act during makes the
    // controller again with a longer fade interval before it starts.
    static VTPlaybackTimings shortTimings(int fadeIntervalMs = 5) {
        VTPlaybackTimings timings;
        timings.fadeIntervalMs = fadeIntervalMs;
        timings.exitFadeStepMs = 1;
        timings.requestTimeoutMs = 2000;
        timings.playlistTimeoutMs = 2000;
        // The waits between failed tries grow from this base, so a few milliseconds let a case go
        // through all five tries quickly.
        timings.retryBaseMs = 5;
        // Recovery after the fifth failure stays out of the cases that do not wait for it.
        timings.recoveryStepMs = 600000;
        timings.wakeCheckMs = 50;
        return timings;
    }

    // Cases that need other timings call center.reset() first. Assigning alone would build the new
    // controller before the old one is destroyed, and for a moment two would share the same fakes.
    void makeCenter(VTPlaybackTimings timings = shortTimings()) {
        center = std::make_unique<VTControlCenter>(
            panel.get(), notifier.get(), recorder.get(),
            [this](VTMediaItemPtr first) {
                // Runs when the controller first has a song to play. The two callbacks tell the
                // fake player how long a song is and whether its load fails.
                auto p = std::make_unique<VTFakeMediaPlayer>(
                    first,
                    [this](const QUrl& url) {
                        std::lock_guard lock(serviceMutex);
                        // From /audio/1001.mp3 the part before the first dot is 1001; a sid
                        // without an entry lasts 200 seconds.
                        return durations.value(url.fileName().section(QLatin1Char('.'), 0, 0), 200.0);
                    },
                    [this](const QUrl& url) {
                        const QString sid = url.fileName().section(QLatin1Char('.'), 0, 0);
                        std::lock_guard lock(serviceMutex);
                        // The check for a broken song doubles as the load counter, so loadsOf
                        // tells how often a song was handed to the player, failed loads included.
                        ++loads[sid];
                        return brokenSids.contains(sid) || brokenSids.contains(QStringLiteral("*"));
                    });
                // The plain pointer is kept before the ownership moves to the controller.
                player.store(p.get());
                return p;
            },
            inhibitor.get(), [this] { return launchLink; },
            [this](const QString& link) { openedLinks.append(link); }, timings);
        // The panel calls back through this plain pointer, so it has to be set for each new
        // controller.
        panel->delegate = center.get();
    }

    VTFakeMediaPlayer* fakePlayer() const { return player.load(); }

    // Playing normally: the player runs at rate 1, the item is ready, nothing is pending.
    bool settledPlaying(const QString& sid = QString()) const {
        // The rate alone is not enough: during a fade the player still runs, and a claimed
        // pauseType means that a pause, skip or restart is under way. Acting then would have the
        // request refused. An empty sid accepts whichever song plays.
        VTFakeMediaPlayer* p = fakePlayer();
        const VTPlayableItemPtr item = center->playingItem();
        return p && item && p->rate() == 1.0f && center->pauseType() == 0 && !center->hasFadeTimer() &&
               item->status() == VTMediaItem::StatusReadyToPlay && (sid.isEmpty() || sidOf(item) == sid);
    }
    // The text for failed waits: it puts the controller's state next to the queue and the requests
    // sent so far. A value of -1 stands for no item or no player yet, and queries are cut to 60
    // characters.
    QByteArray describe() const {
        VTFakeMediaPlayer* p = fakePlayer();
        const VTPlayableItemPtr item = center->playingItem();
        QStringList queue;
        for (const QVariantMap& r : center->fetcher().playlist())
            queue.append(r.value("sid").toString());
        QStringList requests;
        for (const VTRecordedRequest& r : serviceRequests())
            requests.append(r.path + "?" + r.rawQuery.left(60));
        return QStringLiteral(
                   "playing %1 status %2 rate %3 pauseType %4 fading %5 waiting %6 queue [%7] requests %8")
            .arg(sidOf(item))
            .arg(item ? item->status() : -1)
            .arg(p ? p->rate() : -1)
            .arg(center->pauseType())
            .arg(center->hasFadeTimer())
            .arg(sidOf(center->waitingItem()), queue.join(','), requests.join(" | "))
            .toUtf8();
    }
    // The claim on pauseType is given back when the fade-out ends, so rate 0 together with type 0
    // means that the pause is complete and the next request will be accepted.
    bool settledPaused() const {
        VTFakeMediaPlayer* p = fakePlayer();
        return p && p->rate() == 0.0f && center->pauseType() == 0 && !center->hasFadeTimer();
    }

    // Starts the default channel as the start-up does and waits for its first song.
    VTPlayableItemPtr startFirstSong() {
        center->fireToPlayDefault();
        // canPlaySpecial is part of the wait because special requests are ignored before it is
        // true. After 5 seconds the result is null, so callers have to check it.
        if (!QTest::qWaitFor([&] { return settledPlaying() && center->canPlaySpecial(); }, 5000))
            return nullptr;
        return center->playingItem();
    }
    bool pauseByUser() {
        // playOrPause toggles, so the helper pauses only when a song is playing.
        center->playOrPause();
        return QTest::qWaitFor([&] { return settledPaused(); }, 5000);
    }

private Q_SLOTS:
    // One server for all cases: stopping one waits for the client's idle keep-alive connections.
    void initTestCase() { server = std::make_unique<VTTestServer>(); }
    void cleanupTestCase() { server.reset(); }

    // The order matters: settings, server address and scripts have to be in place before
    // makeCenter, because the controller reads the volume when it is created. The fakes must exist
    // by then too, since it gets plain pointers to them.
    void init() {
        home = std::make_unique<VTTestHome>();
        VTSettings::shared().registerDefaults(
            {{"musicQuality", 64}, {"filterAds", 1}, {"volume", 1.0}, {"enableLog", 1}});
        VTErrorLog::sharedErrorLog();
        server->clearScripts();
        server->clearRequests();
        // clearScripts has removed the handler along with the answers of the last case, so it is
        // set again here.
        server->setHandler(kPlaylistPath,
                           [this](const VTRecordedRequest& req) { return playlistAnswer(req); });
        VTScriptedAnswer cover;
        // The buffer writes straight into the body of the answer, so the cover is a real PNG that
        // the controller's side can decode.
        QBuffer buffer(&cover.body);
        buffer.open(QIODevice::WriteOnly);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(&buffer, "PNG");
        cover.contentType = "image/png";
        server->answer(kCoverPath, cover);
        VTConfig config = VTConfig::current();
        config.webBase = server->baseUrl();
        VTConfig::setCurrent(config);
        // A start cookie left from an earlier case would put an extra song in front of the first
        // playlist.
        VTCookieStore::shared().clear();
        panel = std::make_unique<VTFakePanel>();
        notifier = std::make_unique<VTFakeNotifier>();
        recorder = std::make_unique<VTFakeRecorder>();
        inhibitor = std::make_unique<VTFakeIdleInhibitor>();
        // The pointer still names the player of the previous case, which went away with its
        // controller.
        player = nullptr;
        launchLink.clear();
        openedLinks.clear();
        // Counting starts over, so each case can expect 1001 as its first fresh song.
        nextSid = 1001;
        durations.clear();
        brokenSids.clear();
        loads.clear();
        override = nullptr;
        makeCenter();
    }

    // Qt Test runs this after a failed case as well, so these rules are checked on top of what the
    // case itself compares.
    void cleanup() {
        // Whatever the case did, the panel, the notifier and the recorder were only called on the
        // main thread (start-up calls excepted), and at most one idle inhibition was held.
        for (const VTFakePanel::Call& call : panel->calls())
            if (call.name != QLatin1String("switchToDefaultChannel") &&
                call.name != QLatin1String("playDefaultChannel"))
                QVERIFY2(call.onMainThread, qPrintable(call.name));
        QVERIFY(notifier->allOnMainThread());
        QVERIFY(recorder->allOnMainThread());
        QVERIFY(inhibitor->maxHeld() <= 1);
        // Cleared before the controller is destroyed, so the panel is not left with a pointer to a
        // dead object.
        panel->delegate = nullptr;
        center.reset();
        // Requests the controller sent may still be on their way; let them land before the next
        // case starts counting.
        for (qsizetype seen = -1; seen != server->requests().size();) {
            // Starting from -1 forces at least one round. The loop ends when 50 ms pass without a
            // new request; otherwise a late one would be counted in the next case.
            seen = server->requests().size();
            QTest::qWait(50);
        }
        panel.reset();
        notifier.reset();
        recorder.reset();
        inhibitor.reset();
        // Hooks may refer to a case's own objects, such as the alert presenter of playSpecial, so
        // they are taken out before the next case.
        VTDesktopHooks::install({});
        home.reset();
    }

    // ---- start-up

    void startUpPlaysTheDefaultChannel() {
        VTStreamCapture out(VTStreamCapture::StandardOutput);
        VTStreamCapture err(VTStreamCapture::StandardError);
        QVERIFY(!center->canPlaySpecial());
        QVERIFY(!fakePlayer()); // created on the first play
        const VTPlayableItemPtr first = startFirstSong();
        QVERIFY(first);
        QCOMPARE(sidOf(first), QStringLiteral("1001"));
        // One request to the panel and one to the service: a start-up that asked twice would still
        // end in music, so the counts have to show it.
        QCOMPARE(panel->argumentsOf("playDefaultChannel").size(), 1);
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), 1);
        const VTRecordedRequest req = server->requestsFor(kPlaylistPath).at(0);
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "type"), QStringLiteral("n"));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "channel"), QStringLiteral("1"));
        QVERIFY(center->canPlaySpecial());

        // A new song starts at full volume at once, and the inhibition is held.
        QCOMPARE(fakePlayer()->volumesSnapshot().value(0), 1.0f);
        // The first volume the player was given is already 1.0. A fade-in would have left smaller
        // values before it.
        QCOMPARE(fakePlayer()->volume(), 1.0f);
        QCOMPARE(first->playState(), ItemPlayState::playing);
        QCOMPARE(inhibitor->held(), 1);
        QCOMPARE(inhibitor->lastName(), QStringLiteral("Vantle playing"));

        // Once the cover is there the song goes to the panel, the notices and the record, in order.
        QTRY_COMPARE(recorder->sids(), QStringList{"1001"});
        // The record is the last of the three to hear of a song, so after the wait above the calls
        // to the panel and the notifier have been made and can be compared without polling.
        QStringList pushes;
        for (const QString& name : panel->names())
            if (name == QLatin1String("setRated") || name == QLatin1String("setPlayingItem"))
                pushes.append(name);
        QCOMPARE(pushes, (QStringList{"setRated", "setPlayingItem"}));
        QCOMPARE(panel->argumentsOf("setPlayingItem").value(0).toString(), QStringLiteral("1001"));
        QCOMPARE(notifier->events(), QStringList{"notify 1001"});
        QVERIFY(!first->cover().isNull());
        QCOMPARE(panel->argumentsOf("setPlaying").last().toBool(), true);

        // A diagnostic line, for the log file: the terminal keeps to what a listener reads.
        QVERIFY(err.waitFor("player volume : 1.000000\n"));
        QVERIFY(!out.text().contains("player volume"));
        // startToPlay runs twice at start-up. The first call has no song, logged as (null); the
        // second comes with Song 1001 from the playlist.
        QVERIFY(err.waitFor("State Log: VTControlCenter startToPlay: has a state = start to play (null)\n"));
        QVERIFY(
            err.waitFor("State Log: VTControlCenter startToPlay: has a state = start to play Song 1001\n"));
        QVERIFY(err.waitFor(
            "State Log: Song 1001 playableItem:logStateChanged: has a state = load status changed to 1\n"));
    }

    void startUpWithALaunchLink() {
        launchLink = QStringLiteral("vantle://album?key=77");
        panel->defaultChannel = QStringLiteral("3");
        center->fireToPlayDefault();
        // The channel is chosen in the panel but not played: playDefaultChannel is missing from
        // the calls.
        QCOMPARE(panel->names(), QStringList{"switchToDefaultChannel"});
        QCOMPARE(center->channel(), QStringLiteral("3"));
        // True already, without waiting for a playlist: the link leads to a special request, which
        // would otherwise be ignored.
        QVERIFY(center->canPlaySpecial());
        QCOMPARE(openedLinks, QStringList{"vantle://album?key=77"});
        // Time for an unwanted playlist request to arrive, since its absence cannot be polled for.
        QTest::qWait(50);
        QVERIFY(server->requestsFor(kPlaylistPath).isEmpty()); // the link decides what plays
    }

    // ---- pauses and their guard

    void doubleSkipStartsExactlyOneSong() {
        QVERIFY(startFirstSong());
        // The fake counts each change of song since it was made; the case compares the difference.
        const int replacements = fakePlayer()->replacements;
        center->skip();
        // The skip claims pauseType at once and keeps it for the fade. The second skip and the ban
        // find it taken and are dropped, including their reports, so one "s" and no "b" reach the
        // service.
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeSwitch);
        QVERIFY(center->hasFadeTimer());
        center->skip();
        center->ban();
        QTRY_VERIFY(settledPlaying("1002"));
        QTest::qWait(100);
        QCOMPARE(fakePlayer()->replacements - replacements, 1);
        const auto skips = requestsOfType("s");
        QCOMPARE(skips.size(), 1);
        QCOMPARE(VTQueryString::valueOf(skips.at(0).rawQuery, "sid"), QStringLiteral("1001"));
        QCOMPARE(VTQueryString::valueOf(skips.at(0).rawQuery, "h"), QStringLiteral("1001:s"));
        QVERIFY(requestsOfType("b").isEmpty());
        QTRY_COMPARE(recorder->sids(), (QStringList{"1001", "1002"}));
    }

    // A claim of pauseType on one thread and a reset on another, in a loop: the reset may only
    // undo what its own path set. A reset that stored 0 wiped the claim, and playback stopped
    // silently (the skip's fade ended with nothing to do, or the start song stayed waiting).
    void aResetNeverWipesAClaimFromAnotherThread_data() {
        QTest::addColumn<QString>("race");
        QTest::newRow("skip while startToPlay runs on a completion thread") << "skip";
        QTest::newRow("start song while a did-play report resets") << "startSong";
    }
    void aResetNeverWipesAClaimFromAnotherThread() {
        QFETCH(QString, race);
        // The environment variable allows longer runs when a rare interleaving is being hunted;
        // without it there are 100 rounds.
        const int rounds = qEnvironmentVariableIsSet("VANTLE_RACE_ROUNDS")
                               ? qEnvironmentVariableIntValue("VANTLE_RACE_ROUNDS")
                               : 100;
        center.reset();
        // With 1 ms between fade steps the fades end sooner, so the rounds run faster.
        makeCenter(shortTimings(1));
        QVERIFY(startFirstSong());
        for (int round = 0; round < rounds; ++round) {
            QVERIFY2(QTest::qWaitFor([&] { return settledPlaying(); }, 10000), describe().constData());
            // Sids from 50000 up stay clear of the fresh ones, so the text of a failed round shows
            // which path its song came from.
            const QString sid = QString::number(50000 + round);
            const VTPlayableItemPtr item =
                VTPlayableItem::initWithDict(songJson(sid).toVariantMap(), shortTimings().coverTimeoutMs);
            QVERIFY(item);
            std::atomic<int> ready{0};
            // A meeting point for two threads: both raise the counter and spin until it reads 2.
            // Spinning lets them go on at nearly the same moment, whereas waking a sleeping thread
            // would spread them and hide the race.
            auto together = [&ready] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
            };
            // The helper thread plays the part of a network completion, while the main thread
            // makes the user's request or the did-play report. Both then reach for pauseType
            // together.
            std::thread completion([&] {
                together();
                if (race == "skip")
                    center->startToPlay(item);
                else
                    center->fetchPlaylistSucessWithStartSong(item);
            });
            together();
            if (race == "skip")
                center->skip();
            else
                center->playableItemDidPlay(center->playingItem());
            // Joined before the wait, because the thread uses item and ready, which belong to this
            // round.
            completion.join();
            // Whatever the order, music plays again by itself, and a start song that was taken
            // in plays rather than waits.
            QVERIFY2(QTest::qWaitFor([&] { return settledPlaying() && !center->waitingItem(); }, 10000),
                     qPrintable(QStringLiteral("round %1: ").arg(round) + describe()));
        }
    }

    void banReportsAndMovesOn() {
        QVERIFY(startFirstSong());
        // The sid in the report must be the banned song's, although the next song is playing by
        // the time it is read.
        center->ban();
        QTRY_VERIFY(settledPlaying("1002"));
        QCOMPARE(requestsOfType("b").size(), 1);
        QCOMPARE(VTQueryString::valueOf(requestsOfType("b").at(0).rawQuery, "sid"), QStringLiteral("1001"));
    }

    // The observer hears each start and each stop on the main thread, with how far the song
    // played and why it stopped; a song played to its end stops at its length.
    void songStartsAndStopsReachTheObserver() {
        struct Observer : VTPlaybackObserver {
            QStringList events;
            bool onMain = true;
            void songDidStart(const VTPlayableItemPtr& item) override {
                // Once false, onMain stays false, so a single call on a wrong thread is still seen
                // at the end.
                onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                events << QStringLiteral("start ") + sidOf(item);
            }
            void songDidStop(const VTPlayableItemPtr& item, double played, VTSongStop how, bool) override {
                onMain = onMain && QThread::currentThread() == QCoreApplication::instance()->thread();
                events << QStringLiteral("stop %1 %2 %3")
                              .arg(sidOf(item))
                              .arg(played)
                              .arg(static_cast<int>(how));
            }
        } observer;
        center->setPlaybackObserver(&observer);
        QVERIFY(startFirstSong());
        // The time is set by hand, so the played seconds in the stop events are exact: 120 for the
        // skipped song and 10 for the banned one.
        fakePlayer()->setTime(120);
        center->skip();
        QTRY_VERIFY(settledPlaying("1002"));
        fakePlayer()->setTime(10);
        center->ban();
        QTRY_VERIFY(settledPlaying("1003"));
        fakePlayer()->finishItem();
        // The next song may come with the playlist the end's report brings: its sid varies.
        QTRY_VERIFY(settledPlaying() && sidOf(center->playingItem()) != QLatin1String("1003"));
        const QString next = sidOf(center->playingItem());
        // The last number is the reason as an integer: 1 after the skip, 2 after the ban, 0 after
        // the natural end. Song 1003 stops at 200 because that is the default duration.
        QTRY_COMPARE(observer.events,
                     (QStringList{"start 1001", "stop 1001 120 1", "start 1002", "stop 1002 10 2",
                                  "start 1003", "stop 1003 200 0", "start " + next}));
        QVERIFY(observer.onMain);
        // The observer is a local object and the controller outlives it, so it is unregistered
        // before it goes out of scope.
        center->setPlaybackObserver(nullptr);
    }

    // While the user's pause fades out, every other request that needs a pause is refused.
    void requestsDuringAPauseFadeAreIgnored_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("skip") << "skip";
        QTest::newRow("ban") << "ban";
        QTest::newRow("channel change") << "channel";
        QTest::newRow("bit-rate change") << "quality";
        QTest::newRow("start song") << "start";
        QTest::newRow("pause again") << "pause";
    }
    void requestsDuringAPauseFadeAreIgnored() {
        QFETCH(QString, action);
        center.reset();
        makeCenter(shortTimings(40)); // the pause fade lasts about half a second
        QVERIFY(startFirstSong());
        const VTPlayableItemPtr playing = center->playingItem();
        center->playOrPause();
        // The user's pause holds the claim from here until the fade ends; the action below has to
        // find it taken.
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeUser);
        QTRY_VERIFY(panel->argumentsOf("setPlaying").last().toBool() == false); // shown at the fade's start
        // Counted after the pause began, so what is added later comes from the action under test.
        const int before = int(server->requestsFor(kPlaylistPath).size());
        if (action == "skip")
            center->skip();
        else if (action == "ban")
            center->ban();
        else if (action == "channel")
            QVERIFY(!center->channelChangedTo(QStringLiteral("5")));
        else if (action == "quality")
            center->qualityChanged();
        else if (action == "pause")
            center->playOrPause();
        else if (action == "start") {
            center->playSongWithSid(QStringLiteral("7777"), QStringLiteral("abcd"));
            // A start song needs its playlist before it needs a pause, so its request does go out.
            // When the answer comes the claim is still the user's, and the song is dropped instead
            // of waiting for the fade to end.
            QVERIFY(server->waitForRequests(kPlaylistPath, before + 1)); // asked, but dropped on arrival
        }
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeUser);
        QTRY_VERIFY(settledPaused());
        QTest::qWait(100);
        QCOMPARE(center->playingItem(), playing);
        // A start song left waiting would begin at a later, unrelated moment.
        QVERIFY(!center->waitingItem());
        QCOMPARE(center->channel(), QStringLiteral("1"));
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), before + (action == "start" ? 1 : 0));
        QCOMPARE(inhibitor->held(), 0);
    }

    // Choosing the current channel again restarts it with a fresh playlist.
    void reselectingTheChannelRestartsIt_data() {
        QTest::addColumn<bool>("playing");
        QTest::newRow("while playing") << true;
        QTest::newRow("while stopped") << false;
    }
    void reselectingTheChannelRestartsIt() {
        QFETCH(bool, playing);
        center.reset();
        makeCenter(shortTimings(20));
        QVERIFY(startFirstSong()); // 1001 plays, 1002 and 1003 wait
        if (!playing)
            QVERIFY(pauseByUser());
        // With 1001 taken out to play, two of the playlist's three songs are left. The old queue
        // has to vanish as soon as the channel is chosen, not when the new playlist comes.
        QCOMPARE(center->fetcher().playlist().size(), 2);
        QVERIFY(center->channelChangedTo(QStringLiteral("1")));
        QVERIFY(center->fetcher().playlist().isEmpty());
        if (playing) {
            // Fades out first; the new playlist is asked for once the player stopped.
            QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeRestart);
            QVERIFY(center->hasFadeTimer());
            // A second choice during the restart's fade returns false, and the last comparison
            // shows that the channel stayed 1.
            QVERIFY(!center->channelChangedTo(QStringLiteral("2")));
            QCOMPARE(requestsOfType("n").size(), 1);
        } else {
            QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeNone);
            // A stopped player has nothing to fade, so no pause is claimed and the request goes
            // out directly.
            QVERIFY(server->waitForRequests(kPlaylistPath, 2)); // at once
        }
        // 1004 opens the second playlist; 1002 here would mean that the old queue had survived.
        QTRY_VERIFY(settledPlaying("1004"));
        QCOMPARE(requestsOfType("n").size(), 2);
        QCOMPARE(VTQueryString::valueOf(requestsOfType("n").at(1).rawQuery, "channel"), QStringLiteral("1"));
        QCOMPARE(center->channel(), QStringLiteral("1"));
    }

    void changingTheChannel() {
        QVERIFY(startFirstSong());
        // A channel is text and may be negative; it must reach the service unchanged in playlist
        // requests and in reports.
        QVERIFY(center->channelChangedTo(QStringLiteral("-3")));
        QTRY_VERIFY(settledPlaying("1004"));
        QCOMPARE(VTQueryString::valueOf(requestsOfType("n").at(1).rawQuery, "channel"), QStringLiteral("-3"));
        center->skip();
        QTRY_VERIFY(settledPlaying("1005"));
        QCOMPARE(VTQueryString::valueOf(requestsOfType("s").at(0).rawQuery, "channel"), QStringLiteral("-3"));
    }

    void qualityChanged_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("no item") << "none";
        QTest::newRow("playing") << "playing";
        QTest::newRow("paused") << "paused";
    }
    void qualityChanged() {
        QFETCH(QString, state);
        if (state != "none") {
            QVERIFY(startFirstSong());
            if (state == "paused")
                QVERIFY(pauseByUser());
        }
        const int requests = int(server->requestsFor(kPlaylistPath).size());
        // The new rate is stored before the controller is told of it, and the request that follows
        // has to carry it as kbps.
        VTSettings::shared().setValue(QStringLiteral("musicQuality"), 128);
        center->qualityChanged();
        if (state == "none") {
            QTest::qWait(100);
            QCOMPARE(server->requestsFor(kPlaylistPath).size(), requests);
            QVERIFY(notifier->events().isEmpty());
            QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeNone);
            // Without a song there is nothing to restart: no request, no notice and no claim.
            return;
        }
        QCOMPARE(notifier->events().count("bitrate"), 1);
        QVERIFY(center->fetcher().playlist().isEmpty());
        if (state == "playing") {
            QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeRestart);
            QVERIFY(center->hasFadeTimer());
        }
        // The paused row ends here too: a change of bit rate starts music again even if the user
        // had paused it.
        QTRY_VERIFY(settledPlaying("1004"));
        QCOMPARE(VTQueryString::valueOf(requestsOfType("n").last().rawQuery, "kbps"), QStringLiteral("128"));
    }

    // ---- failures

    void theFifthFailureShowsTheError() {
        // A well-formed answer with "r" set to 1: the service is there but refuses, which counts
        // as a failed try.
        setOverride(
            [](const VTRecordedRequest&) { return VTScriptedAnswer::json(R"({"r":1,"err":"busy"})"); });
        center->fireToPlayDefault();
        QTRY_COMPARE(panel->argumentsOf("unlockUIWithError"), QList<QVariant>{true});
        // Leaves room for a sixth request that must not come. Recovery cannot interfere, as its
        // step is ten minutes in shortTimings.
        QTest::qWait(200);
        const auto requests = server->requestsFor(kPlaylistPath);
        QCOMPARE(requests.size(), 5); // the fourth failure was still retried, the fifth was not
        for (const VTRecordedRequest& r : requests)
            QCOMPARE(r.rawQuery, requests.at(0).rawQuery);
        QVERIFY(!center->playingItem());
    }

    // ---- music that comes back by itself

    // The tries are spaced: a station that is back before the third try is reached by it.
    void aShortOutageDoesNotUseUpTheTries() {
        center.reset();
        VTPlaybackTimings timings = shortTimings();
        // The second try follows after about 500 ms and the third a further second later, which
        // leaves the case time to bring the service back in between.
        timings.retryBaseMs = 500;
        makeCenter(timings);
        std::atomic<bool> back{false};
        setOverride([&back](const VTRecordedRequest&) -> std::optional<VTScriptedAnswer> {
            if (back.load())
                return std::nullopt;
            return VTScriptedAnswer::json(R"({"r":1,"err":"restarting"})");
        });
        center->fireToPlayDefault();
        QVERIFY(server->waitForRequests(kPlaylistPath, 2));
        back.store(true); // the second try failed; the third comes a second later
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 10000);
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), 3);
        QCOMPARE(panel->count("unlockUIWithError"), 0);
        // The override refers to the local flag back, so it is removed before that goes out of
        // scope.
        setOverride(nullptr);
    }

    // After the fifth failure the error shows, and the program asks again by itself, one request
    // at a time, until a playlist comes; then the music plays and the error line goes.
    void afterTheFifthFailureTheMusicComesBack() {
        center.reset();
        VTPlaybackTimings timings = shortTimings();
        // Recovery starts after the fifth failure; a step of 40 ms lets several of its attempts
        // fit into the case.
        timings.recoveryStepMs = 40;
        makeCenter(timings);
        std::atomic<bool> back{false};
        std::atomic<int> inFlight{0};
        std::atomic<int> mostInFlight{0};
        setOverride([&](const VTRecordedRequest&) -> std::optional<VTScriptedAnswer> {
            if (back.load())
                return std::nullopt;
            // Counts the answers being made at this moment. With the 20 ms pause below, a second
            // request sent before the first was answered would raise it to 2.
            const int now = ++inFlight;
            mostInFlight.store(std::max(mostInFlight.load(), now));
            QThread::msleep(20); // answers that take a while, so overlapping requests would show
            --inFlight;
            return VTScriptedAnswer::json(R"({"r":1,"err":"down"})");
        });
        center->fireToPlayDefault();
        QTRY_COMPARE(panel->argumentsOf("unlockUIWithError"), QList<QVariant>{true});
        QTRY_VERIFY(center->isRecovering());
        // Five requests use up the normal tries, so eight prove that at least three more came from
        // recovery.
        QVERIFY(server->waitForRequests(kPlaylistPath, 8, 20000));
        back.store(true);
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 20000);
        QVERIFY(!center->isRecovering());
        QTRY_VERIFY(panel->names().contains("setPlayingItem")); // which clears the error line
        QCOMPARE(mostInFlight.load(), 1);
        // Recovery asks for a new playlist of the channel, as a user's Next would.
        QCOMPARE(VTQueryString::valueOf(server->requestsFor(kPlaylistPath).last().rawQuery, "type"),
                 QStringLiteral("n"));
        setOverride(nullptr);
    }

    // While the station gives no answer at all, the program only asks the web host a cheap
    // question on its beat; the playlist request follows as soon as that is answered, with no
    // report of the network.
    void whileTheStationIsAwayOnlyTheCheapQuestionIsAsked() {
        center.reset();
        VTPlaybackTimings timings = shortTimings();
        timings.recoveryStepMs = 40;
        makeCenter(timings);
        const QString up = server->baseUrl();
        setWebBase(refusingBase());
        center->fireToPlayDefault();
        QTRY_COMPARE(panel->argumentsOf("unlockUIWithError"), QList<QVariant>{true});
        QTRY_VERIFY(center->isRecovering());
        // The tries were refused at a port without a listener, so the scripted server has seen
        // nothing, and what it records from now on belongs to recovery.
        QCOMPARE(server->requests().size(), 0);
        setWebBase(up);
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 20000);
        const QList<VTRecordedRequest> requests = serviceRequests();
        QVERIFY2(requests.size() >= 2, describe());
        // The HEAD request is the cheap question; the playlist request has to come directly after
        // it, and a single one is enough to bring the music back.
        QCOMPARE(requests.at(0).method, QStringLiteral("HEAD"));
        QCOMPARE(requests.at(1).path, kPlaylistPath);
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), 1);
    }

    // A station that answers, but with errors: each beat brings one playlist request and no
    // question besides (the answer already says the station is there).
    void aStationThatAnswersWithErrorsIsAskedOncePerBeat() {
        center.reset();
        VTPlaybackTimings timings = shortTimings();
        timings.recoveryStepMs = 40;
        makeCenter(timings);
        std::atomic<bool> back{false};
        setOverride([&back](const VTRecordedRequest&) -> std::optional<VTScriptedAnswer> {
            if (back.load())
                return std::nullopt;
            // Valid HTTP but not JSON. The playlist fails, yet the answer shows that the station
            // can be reached.
            return VTScriptedAnswer::json("<html>500</html>");
        });
        center->fireToPlayDefault();
        QTRY_VERIFY(center->isRecovering());
        // Five normal tries and at least four beats of recovery, enough for a repeated question to
        // show up in the count.
        QVERIFY(server->waitForRequests(kPlaylistPath, 9, 20000));
        back.store(true);
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 20000);
        int questions = 0;
        for (const VTRecordedRequest& r : serviceRequests())
            questions += r.method == QLatin1String("HEAD");
        QCOMPARE(questions, 1); // the first beat's, before the station had answered anything
        setOverride(nullptr);
    }

    // When the network comes back the next attempt moves up: long before the backoff's step.
    void theNetworkComingBackBringsTheAttemptForward() {
        center.reset();
        VTPlaybackTimings timings = shortTimings();
        // Two minutes is longer than the 60 seconds the case waits below, so music within that
        // time must come from the report of the network and not from the beat.
        timings.recoveryStepMs = 120000;
        makeCenter(timings);
        std::atomic<bool> back{false};
        setOverride([&back](const VTRecordedRequest&) -> std::optional<VTScriptedAnswer> {
            if (back.load())
                return std::nullopt;
            return VTScriptedAnswer::json(R"({"r":1})");
        });
        center->fireToPlayDefault();
        QTRY_VERIFY(center->isRecovering());
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), 5);
        back.store(true);
        center->networkDidComeBack();
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 60000);
        // The five failed tries and the one attempt that was moved up: the report of the network
        // must not set off a burst.
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), 6);
        setOverride(nullptr);
    }

    // After sleep a stream that stands still is replaced by a fresh playlist; a user's pause is
    // left alone.
    void wakingFromSleep_data() {
        QTest::addColumn<bool>("pausedByUser");
        QTest::newRow("playing stream stands still") << false;
        QTest::newRow("paused by the user") << true;
    }
    void wakingFromSleep() {
        QFETCH(bool, pausedByUser);
        QVERIFY(startFirstSong());
        if (pausedByUser)
            QVERIFY(pauseByUser());
        // Taken before the wake-up, so the wait below sees exactly one new playlist.
        const int newLists = requestsOfType("n").size();
        // The case does not move the fake player's time, so a playing song looks like a stream
        // that stands still when the check comes 50 ms later.
        center->systemDidWake();
        if (pausedByUser) {
            // Nothing was planned: the check returns before it sets a timer.
            QVERIFY(settledPaused());
            QCOMPARE(requestsOfType("n").size(), newLists);
            QCOMPARE(sidOf(center->playingItem()), QStringLiteral("1001"));
            return;
        }
        QTRY_COMPARE(requestsOfType("n").size(), newLists + 1);
        QTRY_VERIFY(settledPlaying());
        QVERIFY(sidOf(center->playingItem()) != QStringLiteral("1001"));
    }

    // A musician playlist that cannot be fetched while nothing plays (a launch link): the
    // default channel starts rather than silence.
    void aFailedSpecialPlaylistNeverLeavesSilence() {
        launchLink = QStringLiteral("vantle://musician?key=42");
        // With a link set, no default channel starts, yet special requests are accepted. The link
        // callback merely records the link, so the case posts the request itself.
        center->fireToPlayDefault();
        setOverride([](const VTRecordedRequest& req) -> std::optional<VTScriptedAnswer> {
            // Special requests carry a context and fail here; the default channel's request does
            // not and gets its normal songs.
            if (req.rawQuery.contains(QLatin1String("context=")))
                return VTScriptedAnswer::json("<html>busy</html>");
            return std::nullopt;
        });
        VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr,
                                         {{"type", "musician"}, {"musician_id", "42"}});
        QTRY_VERIFY(panel->names().contains("playDefaultChannel"));
        QTRY_VERIFY(settledPlaying());
        setOverride(nullptr);
    }

    void aFailureWhileASongPlaysIsDropped() {
        QVERIFY(startFirstSong());
        setOverride([](const VTRecordedRequest&) { return VTScriptedAnswer::json("oops"); });
        // The rating's report is the request that fails. The song is not affected by it, so there
        // is no retry and no error: the count stays at the first playlist plus this report.
        center->rateOrUnrate();
        QVERIFY(server->waitForRequests(kPlaylistPath, 2));
        QTest::qWait(200);
        QCOMPARE(server->requestsFor(kPlaylistPath).size(), 2);
        QCOMPARE(panel->count("unlockUIWithError"), 0);
    }

    // A song that fails to load abandons its playlist; a new one is asked for.
    void aSongThatFailsAbandonsItsPlaylist() {
        QVERIFY(startFirstSong());
        QCOMPARE(center->fetcher().playlist().size(), 2);
        // One broken song gives up the whole queue: 1002 and 1003 are skipped, and 1004 from a new
        // playlist plays.
        fakePlayer()->failItem();
        QTRY_VERIFY(settledPlaying("1004"));
        QCOMPARE(requestsOfType("n").size(), 2);
        QVERIFY(!recorder->sids().contains("1002"));
    }

    // The station keeps listing first a song that cannot be played: it is loaded once, and the
    // next song of a later playlist plays.
    void aSongThatAlwaysFailsIsLoadedOnce() {
        setBroken({"666"});
        setOverride([this](const VTRecordedRequest& req) -> std::optional<VTScriptedAnswer> {
            if (VTQueryString::valueOf(req.rawQuery, "type") != QLatin1String("n"))
                return std::nullopt;
            // Song 666 leads each new playlist, followed by two fresh ones. The controller has to
            // remember its failure; otherwise it would load it again from the second list and
            // abandon that one as well.
            return VTScriptedAnswer::json(answerOf(QStringList{"666"} + freshSids(2)));
        });
        center->fireToPlayDefault();
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 10000);
        QVERIFY2(sidOf(center->playingItem()) != QStringLiteral("666"), describe());
        QCOMPARE(loadsOf("666"), 1);
        QCOMPARE(requestsOfType("n").size(), 2);
        // One failure is below the three in a row that bring up the error.
        QCOMPARE(panel->count("unlockUIWithPlaybackError"), 0);
        setOverride(nullptr);
    }

    // Every song fails: after the third in a row the error shows (once), the loads go on spaced,
    // and the first song that can be played plays and clears it.
    void songsThatFailInARowShowTheError() {
        setBroken({"*"});
        center->fireToPlayDefault();
        QTRY_COMPARE(panel->count("unlockUIWithPlaybackError"), 1);
        QTRY_VERIFY(notifier->events().contains("playback failing"));
        int failed = 0;
        // A failed song drops the rest of its playlist, so the songs tried are the first ones of
        // successive lists, three numbers apart.
        for (const char* sid : {"1001", "1004", "1007", "1010", "1013"})
            failed += loadsOf(sid);
        QVERIFY(failed >= 3);
        QVERIFY(server->waitForRequests(kPlaylistPath, 5));
        // From here the next load succeeds; the counts below must still be 1, so the error is not
        // shown again for later failures.
        setBroken({});
        QTRY_VERIFY_WITH_TIMEOUT(settledPlaying(), 10000);
        QTRY_VERIFY(panel->names().contains("setPlayingItem"));
        QCOMPARE(panel->count("unlockUIWithPlaybackError"), 1);
        QCOMPARE(notifier->events().count("playback failing"), 1);
        QCOMPARE(panel->count("unlockUIWithError"), 0); // the service was there all along
    }

    // ---- start songs

    void startSong_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("nothing playing") << "none";
        QTest::newRow("while a song plays") << "playing";
    }
    void startSong() {
        QFETCH(QString, state);
        center.reset();
        // A fade of some length keeps the start song waiting long enough for the case to see it.
        makeCenter(shortTimings(20));
        if (state == "playing")
            QVERIFY(startFirstSong());
        center->playSongWithSid(QStringLiteral("7777"), QStringLiteral("abcd"));
        QVERIFY(server->waitForRequests(kPlaylistPath, state == "playing" ? 2 : 1));
        const VTRecordedRequest req = server->requestsFor(kPlaylistPath).last();
        // The cookie is the sid, the second argument and the current channel, joined with g: 7777,
        // abcd and 1.
        QCOMPARE(req.cookie("start"), QStringLiteral("7777gabcdg1"));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "type"), QStringLiteral("n"));
        // valueOf gives "<absent>" for a missing parameter, as playSpecial shows, so this asks for
        // a sid that is present but empty.
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "sid"), QString());
        if (state == "playing") {
            // The playing song fades out first under the switch claim, while the new one is held
            // as waitingItem and starts when the fade has ended.
            QTRY_COMPARE(sidOf(center->waitingItem()), QStringLiteral("7777"));
            QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeSwitch);
            QTRY_VERIFY(center->hasFadeTimer());
        }
        QTRY_VERIFY(settledPlaying("7777"));
        QVERIFY(!center->waitingItem());
        // The rest of the start song's answer is the queue.
        QCOMPARE(center->fetcher().playlist().size(), 3);
    }

    // ---- fades and volume

    void aResumedSongFadesInWhileANewSongStartsAtFullVolume() {
        QVERIFY(startFirstSong());
        QVERIFY(pauseByUser());
        // The fade-out stops near zero rather than exactly at it, hence a limit and not an
        // equality.
        QVERIFY(fakePlayer()->volume() < 0.08f);
        // Marks the end of the history so far, so the list taken after the resume holds the
        // fade-in alone.
        const qsizetype mark = fakePlayer()->volumesSnapshot().size();
        center->playOrPause();
        QCOMPARE(center->playingItem()->playState(), ItemPlayState::replaying);
        QTRY_VERIFY(settledPlaying("1001"));
        const QList<float> fadeIn = fakePlayer()->volumesSnapshot().mid(mark);
        // At least twelve steps, each louder than the last, from below 0.1 to the full volume: a
        // jump or a repeated value would fail.
        QVERIFY2(fadeIn.size() >= 12, qPrintable(QString::number(fadeIn.size())));
        for (qsizetype i = 1; i < fadeIn.size(); ++i)
            QVERIFY(fadeIn.at(i) > fadeIn.at(i - 1));
        QVERIFY(fadeIn.first() < 0.1f);
        QCOMPARE(fadeIn.last(), 1.0f);
        QCOMPARE(inhibitor->held(), 1);

        // Skipping fades out; the next song then starts at full volume with its first setting.
        center->skip();
        QTRY_VERIFY(settledPlaying("1002"));
        QCOMPARE(center->playingItem()->playState(), ItemPlayState::playing);
        QCOMPARE(fakePlayer()->volume(), 1.0f);
    }

    void volumeChange_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<float>("volume");
        QTest::addColumn<double>("stored");
        QTest::addColumn<float>("target"); // playerVolume afterwards
        QTest::newRow("playing") << "playing" << 0.5f << 0.5 << 0.5f;
        // Values outside 0 to 1 are brought back to the nearest end: 1.7 becomes 1.0, and -0.3 in
        // the next row becomes 0.0.
        QTest::newRow("playing, above 1") << "playing" << 1.7f << 1.0 << 1.0f;
        QTest::newRow("playing, below 0") << "playing" << -0.3f << 0.0 << 0.0f;
        // When paused or fading the setting changes but playerVolume does not, so the later resume
        // climbs to the old 1.0.
        QTest::newRow("paused: stored only") << "paused" << 0.3f << 0.3 << 1.0f;
        QTest::newRow("fading: stored only") << "fading" << 0.3f << 0.3 << 1.0f;
    }
    void volumeChange() {
        QFETCH(QString, state);
        QFETCH(float, volume);
        QFETCH(double, stored);
        QFETCH(float, target);
        if (state == "fading") {
            center.reset();
            makeCenter(shortTimings(40));
        }
        QVERIFY(startFirstSong());
        if (state == "paused")
            QVERIFY(pauseByUser());
        if (state == "fading")
            center->playOrPause();
        center->volumeChange(volume);
        // The stored number has to be the double 0.3. Widening 0.3f gives about 0.300000012, and
        // QCOMPARE's tolerance for doubles is far too small to accept that.
        QCOMPARE(VTSettings::shared().doubleForKey(QStringLiteral("volume")), stored);
        QCOMPARE(center->playerVolume(), target);
        if (state == "playing") {
            QCOMPARE(fakePlayer()->volume(), target);
            return;
        }
        // The resume fades back to the old playerVolume.
        QTRY_VERIFY(settledPaused());
        center->playOrPause();
        QTRY_VERIFY(settledPlaying("1001"));
        QCOMPARE(fakePlayer()->volume(), 1.0f);
    }

    void theVolumeSettingIsReadAtCreation() {
        VTSettings::shared().setValue(QStringLiteral("volume"), 0.4);
        // The controller from init() has already read the default of 1.0, so a new one is needed
        // to see the changed setting.
        center.reset();
        makeCenter();
        QCOMPARE(center->playerVolume(), 0.4f);
        QVERIFY(startFirstSong());
        QCOMPARE(fakePlayer()->volume(), 0.4f);
    }

    // ---- song ends

    void songEnds_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("willReplay");
        QTest::addColumn<double>("stopAt"); // seconds before the end where the player stops
        QTest::addColumn<QString>("outcome");
        QTest::newRow("an end is reported") << 200.0 << false << 0.0 << "next";
        // The player may stop a little before the end: at 199.5 of 200 seconds the song counts as
        // ended, at 199.0 it counts as paused.
        QTest::newRow("less than a second left is an end") << 200.0 << false << 0.5 << "next";
        QTest::newRow("a second left is a pause") << 200.0 << false << 1.0 << "rest";
        QTest::newRow("will replay: again, no report") << 200.0 << true << 0.0 << "replay";
        // The length matters as well: a song of 5 seconds is left standing at its end without a
        // report, one of 5.5 seconds goes on to the next.
        QTest::newRow("a song of 5 s never ends") << 5.0 << false << 0.0 << "rest";
        QTest::newRow("a song of 5.5 s ends") << 5.5 << false << 0.0 << "next";
    }
    void songEnds() {
        QFETCH(double, duration);
        QFETCH(bool, willReplay);
        QFETCH(double, stopAt);
        QFETCH(QString, outcome);
        // Set before the start, because the player asks for the duration through the callback in
        // makeCenter.
        setDuration(QStringLiteral("1001"), duration);
        const VTPlayableItemPtr first = startFirstSong();
        QVERIFY(first);
        QTRY_COMPARE(first->floatDuration(), float(duration));
        if (willReplay)
            first->setPlayState(ItemPlayState::playing_and_will_replay);
        if (stopAt > 0) {
            // Stops the player without an end event, so the controller has to judge from the
            // remaining time alone.
            fakePlayer()->setTime(duration - stopAt);
            fakePlayer()->pause();
        } else {
            fakePlayer()->finishItem();
        }
        if (outcome == "next") {
            QTRY_VERIFY(settledPlaying("1002"));
            QTRY_COMPARE(requestsOfType("e").size(), 1);
            const auto ends = requestsOfType("e");
            QCOMPARE(VTQueryString::valueOf(ends.at(0).rawQuery, "sid"), QStringLiteral("1001"));
            QCOMPARE(VTQueryString::valueOf(ends.at(0).rawQuery, "h"), QStringLiteral("1001:e"));
        } else if (outcome == "replay") {
            // A replay is a seek to 0 on the same item: no new song is loaded and no end is
            // reported.
            QTRY_COMPARE(fakePlayer()->seeksSnapshot(), QList<double>{0.0});
            QTRY_VERIFY(settledPlaying("1001"));
            QCOMPARE(fakePlayer()->currentTime(), 0.0);
            QCOMPARE(center->playingItem(), first);
        } else {
            QTRY_VERIFY(settledPaused());
            QTest::qWait(50);
            QCOMPARE(center->playingItem(), first);
        }
        if (outcome != "next") {
            // A late report gets time to arrive before its absence is taken as a result.
            QTest::qWait(100);
            QVERIFY(requestsOfType("e").isEmpty());
        }
    }

    // Song after song: the inhibition of the last one is given back before the next is taken.
    void oneInhibitionAcrossSongs() {
        QVERIFY(startFirstSong());
        fakePlayer()->finishItem();
        QTRY_VERIFY(settledPlaying("1002"));
        fakePlayer()->finishItem();
        QTRY_VERIFY(settledPlaying("1003"));
        // Three songs have started by now; a count of 1 shows that the earlier inhibitions were
        // given back.
        QCOMPARE(inhibitor->held(), 1);
        center->skip(); // the queue is empty: the next song comes with the next playlist
        QTRY_VERIFY(settledPlaying() && sidOf(center->playingItem()) != QLatin1String("1003"));
        QCOMPARE(inhibitor->held(), 1);
        QVERIFY(pauseByUser());
        QCOMPARE(inhibitor->held(), 0);
        // A skip while paused starts the next song at once, which holds its own inhibition.
        const VTPlayableItemPtr paused = center->playingItem();
        center->skip();
        QTRY_VERIFY(settledPlaying() && center->playingItem() != paused);
        QCOMPARE(inhibitor->held(), 1);
    }

    void rateAndUnrate() {
        const VTPlayableItemPtr first = startFirstSong();
        QVERIFY(first);
        panel->clear();
        center->rateOrUnrate();
        // The flag and the panel change at once, before the service has answered, so nothing is
        // polled here.
        QVERIFY(first->like());
        QCOMPARE(panel->argumentsOf("setRated"), QList<QVariant>{true});
        center->rateOrUnrate();
        QVERIFY(!first->like());
        QCOMPARE(panel->argumentsOf("setRated"), (QList<QVariant>{true, false}));
        // The first playlist, the rating and its withdrawal make three.
        QVERIFY(server->waitForRequests(kPlaylistPath, 3));
        QCOMPARE(requestsOfType("r").size(), 1);
        QCOMPARE(requestsOfType("u").size(), 1);
        QCOMPARE(VTQueryString::valueOf(requestsOfType("u").at(0).rawQuery, "h"), QStringLiteral("1001:u"));
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeNone);
        QVERIFY(settledPlaying("1001"));
    }

    // ---- "playspecial"

    void playSpecialBeforeTheFirstAnswerIsIgnored() {
        // Posted before a playlist has come, when canPlaySpecial is still false. The requests are
        // dropped, not kept for later; the same song request works once the first song plays.
        VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr,
                                         {{"type", "song"}, {"start", "7777gabcdg"}});
        VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr,
                                         {{"type", "channel"}, {"cid", 3}, {"title", "Jazz"}});
        QTest::qWait(100);
        QVERIFY(serviceRequests().isEmpty());
        QCOMPARE(panel->count("invokeChannelWithCid"), 0);

        QVERIFY(startFirstSong());
        VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr,
                                         {{"type", "song"}, {"start", "7777gabcdg"}});
        QTRY_VERIFY(settledPlaying("7777"));
        // The start value is completed with the current channel: "7777gabcdg" becomes
        // "7777gabcdg1".
        QCOMPARE(server->requestsFor(kPlaylistPath).last().cookie("start"), QStringLiteral("7777gabcdg1"));
    }

    void playSpecial_data() {
        QTest::addColumn<QVariantMap>("request");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("nextSid");          // empty: the song that played goes on
        QTest::addColumn<QVariantList>("channelCall"); // invokeChannelWithCid arguments, if any
        QTest::addColumn<bool>("alert");
        const QString playlist = kPlaylistPath;
        // Builds the special answers apart from songJson, so their sids and album ids do not
        // depend on the counter. The audio address is not meant to be reached, since the fake
        // player stands in for the real one.
        const auto answer = [](const QStringList& sids, const QString& aid) {
            QJsonArray list;
            for (const QString& sid : sids)
                list.append(QJsonObject{{"sid", sid},
                                        {"ssid", "ss00"},
                                        {"aid", aid},
                                        {"subtype", ""},
                                        {"title", "Special " + sid},
                                        {"artist", "A"},
                                        {"albumtitle", "B"},
                                        {"album", "/subject/" + aid + "/"},
                                        {"url", "http://127.0.0.1:1/" + sid + ".mp3"},
                                        {"picture", "http://127.0.0.1:1/mpic/x.png"},
                                        {"length", 100},
                                        {"like", 0}});
            return QJsonDocument(QJsonObject{{"r", 0}, {"song", list}}).toJson(QJsonDocument::Compact);
        };
        QTest::newRow("album") << QVariantMap{{"type", "album"}, {"aid", "77"}} << kAlbumPath
                               << answer({"501", "502"}, "77") << "501" << QVariantList{} << false;
        // The only song belongs to album 78, not to the requested 77, so nothing usable is left.
        // After the alert the default channel starts again, and its new playlist opens with 1004.
        QTest::newRow("album of other songs only: alert, then the default channel")
            << QVariantMap{{"type", "album"}, {"aid", "77"}} << kAlbumPath << answer({"501"}, "78") << "1004"
            << QVariantList{} << true;
        QTest::newRow("musician") << QVariantMap{{"type", "musician"}, {"musician_id", "42"}} << playlist
                                  << answer({"601"}, "5") << "601"
                                  << QVariantList{0, VTLocalized::text("PRIVATE_MHZ"), false} << false;
        // Success without songs is not a failure: no alert appears and the song that plays goes
        // on.
        QTest::newRow("musician without songs: nothing")
            << QVariantMap{{"type", "musician"}, {"musician_id", "42"}} << playlist
            << QByteArray(R"({"r":0})") << "" << QVariantList{} << false;
        QTest::newRow("soundtrack") << QVariantMap{{"type", "soundtrack"}, {"soundtrack_id", "7"}} << playlist
                                    << answer({"701"}, "5") << "701"
                                    << QVariantList{10, VTLocalized::text("SOUNDTRACK_MHZ"), false} << false;
        QTest::newRow("channel") << QVariantMap{{"type", "channel"}, {"cid", 3}, {"title", "Jazz"}}
                                 << QString() << QByteArray() << "" << QVariantList{3, "Jazz", true} << false;
        QTest::newRow("unknown type") << QVariantMap{{"type", "playlist"}, {"id", "1"}} << QString()
                                      << QByteArray() << "" << QVariantList{} << false;
    }
    void playSpecial() {
        QFETCH(QVariantMap, request);
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        QFETCH(QString, nextSid);
        QFETCH(QVariantList, channelCall);
        QFETCH(bool, alert);
        VTFakeAlerts presenter;
        // Installed before the request is posted, so an alert goes to the fake and can be counted.
        VTDesktopHooks::install({.alertPresenter = &presenter});
        QVERIFY(startFirstSong());
        const QString type = request.value("type").toString();
        if (!path.isEmpty()) {
            // Special requests go to the playlist endpoint too: tell them apart by their context.
            setOverride([answer](const VTRecordedRequest& req) -> std::optional<VTScriptedAnswer> {
                // Ordinary requests have no context and fall through to the default songs, which
                // the first song needs.
                if (VTQueryString::valueOf(req.rawQuery, "context") == QLatin1String("<absent>"))
                    return std::nullopt;
                return VTScriptedAnswer::json(answer);
            });
            if (path == kAlbumPath)
                server->answer(kAlbumPath, VTScriptedAnswer::json(answer));
        }
        const int requestsBefore = int(serviceRequests().size());
        VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr, request);
        if (!nextSid.isEmpty()) {
            QTRY_VERIFY2(settledPlaying(nextSid), describe().constData());
        } else {
            // Nothing should change in these rows, so a fixed time passes before the old song is
            // checked.
            QTest::qWait(200);
            QVERIFY(settledPlaying("1001"));
        }
        if (!channelCall.isEmpty())
            QTRY_COMPARE(panel->argumentsOf("invokeChannelWithCid"), QList<QVariant>{QVariant(channelCall)});
        else
            QCOMPARE(panel->count("invokeChannelWithCid"), 0);
        QCOMPARE(presenter.count(), alert ? 1 : 0);
        if (alert) {
            const VTFakeAlerts::Call call = presenter.calls().at(0);
            QCOMPARE(call.title, VTLocalized::text("PLAY_ALBUM_FAILED"));
            QCOMPARE(call.message, VTLocalized::text("PLAY_ALBUM_FAILED_DETAIL"));
            QCOMPARE(call.buttons, QStringList{"OK"});
            QVERIFY(presenter.allOnMainThread());
            // Once at start-up and once more as the way out of the failed album.
            QCOMPARE(panel->count("playDefaultChannel"), 2);
        } else {
            QCOMPARE(panel->count("playDefaultChannel"), 1);
        }
        if (type == "album" || type == "musician" || type == "soundtrack") {
            const auto special = serviceRequests().mid(requestsBefore).value(0);
            QCOMPARE(special.path, path);
            if (!alert && !nextSid.isEmpty()) {
                // The switch is a skip of the song that played: reported, then the special songs.
                QCOMPARE(requestsOfType("s").size(), 1);
                QCOMPARE(VTQueryString::valueOf(requestsOfType("s").at(0).rawQuery, "sid"),
                         QStringLiteral("1001"));
            }
        } else {
            // A channel request only calls the panel, and an unknown type is ignored; neither
            // sends a request of its own.
            QCOMPARE(serviceRequests().size(), requestsBefore);
        }
    }

    // The album window's request also puts the channel menu into special mode.
    void albumFromTheAlbumWindowEntersSpecialMode() {
        QVERIFY(startFirstSong());
        server->answer(kAlbumPath, VTScriptedAnswer::json(answerOf({"501"}, "77")));
        const QVariantMap request{
            {"type", "album"},      {"aid", "77"},
            {"title", "Album"},     {"artist", QStringLiteral("艺术家 : A")},
            {"typestring", "专辑"}, {"album_location", "https://music.example.org/subject/77/"}};
        VTNotificationBus::shared().post(kPlaySpecialNotification, this, request);
        QTRY_VERIFY(settledPlaying("501"));
        // The panel has to get the whole dictionary as it was posted, not just the album id.
        QTRY_COMPARE(panel->argumentsOf("toggleSpecialWithDictionary"), QList<QVariant>{request});
        panel->clear();
        center->exitedSpecialMode();
        // An empty value, in place of a dictionary, tells the panel to leave special mode.
        QCOMPARE(panel->argumentsOf("toggleSpecialWithDictionary"), QList<QVariant>{QVariant()});
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeSwitch); // and a skip
        QTRY_VERIFY(settledPlaying());
    }

    // ---- the record store's restore

    void playSongWithSidStartsInTheCurrentChannel() {
        QVERIFY(startFirstSong());
        QVERIFY(center->channelChangedTo(QStringLiteral("8")));
        QTRY_VERIFY(settledPlaying("1004"));
        center->playSongWithSid(QStringLiteral("321"), QStringLiteral("wxyz"));
        QTRY_VERIFY(settledPlaying("321"));
        // The song comes in the channel chosen last: the cookie ends in 8, not in the 1 of the
        // start.
        QCOMPARE(server->requestsFor(kPlaylistPath).last().cookie("start"), QStringLiteral("321gwxyzg8"));
    }

    // ---- exit and position

    void stopForExitFadesOutAndStartsNothing() {
        QVERIFY(startFirstSong());
        center->stopForExit();
        // Read without waiting: stopForExit has finished its fade when it returns.
        QCOMPARE(fakePlayer()->volume(), 0.0f);
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeExit);
        QVERIFY(!fakePlayer()->isObserved());
        QCOMPARE(notifier->events().count("clear"), 1);
        QCOMPARE(inhibitor->held(), 0);
        const int replacements = fakePlayer()->replacements;
        // These calls stand for answers that arrive during the exit. None of them may give back
        // the exit claim or load another song.
        center->startToPlay(nullptr);
        center->fetchPlaylistSucessWithStartSong(nullptr);
        center->playableItemDidPlay(center->playingItem());
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeExit);
        QTest::qWait(50);
        QCOMPARE(fakePlayer()->replacements, replacements);
    }

    void stopForExitWithoutAPlayer() {
        center->stopForExit();
        // With no player there is nothing to fade, but the notices are still cleared and the claim
        // is still made.
        QCOMPARE(notifier->events(), QStringList{"clear"});
        QCOMPARE(center->pauseType(), VTControlCenter::kPauseTypeExit);
    }

    void position_data() {
        QTest::addColumn<float>("seconds");
        QTest::addColumn<double>("seek");
        QTest::newRow("down") << 12.4f << 12.0;
        // A half rounds up: 12.5 seeks to 13, whereas 12.4 goes down to 12.
        QTest::newRow("half up") << 12.5f << 13.0;
        QTest::newRow("zero") << 0.2f << 0.0;
    }
    void position() {
        QFETCH(float, seconds);
        QFETCH(double, seek);
        // Asked before a player exists, the position is 0.
        QCOMPARE(center->currentTime(), 0.0f);
        QVERIFY(startFirstSong());
        center->setCurrentTime(seconds);
        QCOMPARE(fakePlayer()->seeksSnapshot(), QList<double>{seek});
        QCOMPARE(center->currentTime(), float(seek));
    }

    // A controller that goes away with requests and covers in flight is called by none of them.
    void destroyedWithAnswersInFlight() {
        QVERIFY(startFirstSong());
        VTScriptedAnswer slow = VTScriptedAnswer::json(answerOf({"900"}));
        // Both answers are held back for 200 ms, so they are due after the controller is gone.
        slow.delayMs = 200;
        setOverride([slow](const VTRecordedRequest&) { return slow; });
        VTScriptedAnswer slowCover = VTScriptedAnswer::json("x");
        slowCover.delayMs = 200;
        server->answer(kCoverPath, slowCover);
        center->skip();
        VTNotificationBus::shared().post(kPlaySpecialNotification, nullptr,
                                         {{"type", "musician"}, {"musician_id", "1"}});
        // The first playlist, the skip's report and the musician request: the controller is
        // destroyed once the server has seen all three.
        QVERIFY(server->waitForRequests(kPlaylistPath, 3));
        panel->delegate = nullptr;
        center.reset();
        // Twice the delay, so the late answers have come in while the case is still watching.
        QTest::qWait(400);
    }

    // ---- sharing

    void shareCopiesTheLinkOfThePlayingSong() {
        VTConfig config = VTConfig::current();
        config.shareBase = server->baseUrl();
        config.shareKey = "0123456789abcdefghijklmnopqrstuv";
        config.shareIV = "IV-of-this-test!";
        VTConfig::setCurrent(config);
        VTScriptedAnswer link;
        link.body = server->baseUrl().toUtf8() + "/s/0123456789";
        link.contentType = "text/plain";
        server->answer(QStringLiteral("/"), link);
        // Shared ownership, because the hook holds a copy and stays installed until cleanup(),
        // after the case's own variables are gone.
        auto clipboard = std::make_shared<QString>(QStringLiteral("old content"));
        VTDesktopHooks::install({.clipboardWriter = [clipboard](const QString& text) {
            *clipboard = text;
            return true;
        }});
        center->share(9); // nothing plays yet: nothing is requested
        QVERIFY(startFirstSong());
        center->share(9);
        QTRY_COMPARE(*clipboard, QString::fromUtf8(link.body));
        QVERIFY(notifier->events().contains(QStringLiteral("copylink ") + QString::fromUtf8(link.body)));
        const QList<VTRecordedRequest> requests = server->requestsFor(QStringLiteral("/"));
        // Just one request, although share was called twice: the call without a song sent nothing.
        QCOMPARE(requests.size(), 1);
        // The sid is sent in hexadecimal: 3 * 256 + 14 * 16 + 9 = 1001.
        QCOMPARE(VTQueryString::valueOf(requests.first().rawQuery, "sid"), QStringLiteral("3e9")); // sid 1001
    }
};

// Runs with a core application and no display. The panel, notifier and player are fakes, and
// QImage needs no GUI application to make the cover.
QTEST_GUILESS_MAIN(TestControlCenter)
#include "test_control_center.moc"
