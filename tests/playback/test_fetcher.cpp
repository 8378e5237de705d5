// The playlist protocol and the special playlists against a local scripted server.

#include "base/VTConfig.h"
#include "base/VTSettings.h"
#include "playback/VTPlaylistFetcher.h"
#include "service/VTCookieStore.h"

#include "VTQueryString.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QTest>
#include <QThread>

#include <memory>
#include <mutex>

// Sends playlist requests to a local server with scripted answers and checks what went over the
// wire, what the delegate or callback was told, and which queue, history and cookies remain.
// init() gives each test a new home, server, recording delegate and fetcher and empties the shared
// cookie store. A test scripts an answer for a path, sends, then waits for the request and the
// outcome before comparing. Answers are delivered on another thread, so the recorders guard their
// lists with a mutex. The scripted answer is a metatype because data rows carry it in columns.
Q_DECLARE_METATYPE(VTScriptedAnswer)

namespace {

// Musician and soundtrack requests arrive here as well as ordinary ones, so the request numbers a
// test counts on this path cover all three kinds.
const QString kPlaylistPath = QStringLiteral("/j/mine/playlist");
const QString kAlbumPath = QStringLiteral("/j/app/radio/people");

// Builds a complete record, from which tests remove or change single fields to get a refused or
// odd one. The ssid ends in the last two characters of sid, padded with a zero: "7" gives "ab07",
// "1234" gives "ab34". The audio and picture addresses name port 1, not the scripted server.
QJsonObject song(const QString& sid, const QString& subtype = QString(),
                 const QString& aid = QStringLiteral("9")) {
    return QJsonObject{{"sid", sid},
                       {"ssid", "ab" + sid.right(2).rightJustified(2, '0')},
                       {"aid", aid},
                       {"subtype", subtype},
                       {"title", "Song " + sid},
                       {"artist", "Artist"},
                       {"albumtitle", "Album"},
                       {"album", "/subject/" + aid + "/"},
                       {"url", "http://127.0.0.1:1/audio/" + sid + ".mp3"},
                       {"picture", "http://127.0.0.1:1/mpic/" + sid + ".jpg"},
                       {"length", 200},
                       {"like", 0}};
}

// An empty list still yields a "song" key, as in {"r":0,"song":[]}. The tests keep that apart from
// an answer with no "song" at all, which they write out as raw JSON.
QByteArray answerWith(const QList<QJsonObject>& songs, int r = 0) {
    QJsonArray list;
    for (const QJsonObject& s : songs)
        list.append(s);
    return QJsonDocument(QJsonObject{{"r", r}, {"song", list}}).toJson(QJsonDocument::Compact);
}

// Keeps the order of the records, so comparing the result checks the sequence of the queue as well
// as its contents.
QStringList sidsOf(const QList<QVariantMap>& records) {
    QStringList sids;
    for (const QVariantMap& r : records)
        sids.append(r.value(QStringLiteral("sid")).toString());
    return sids;
}

// Records what the fetcher tells its delegate; optionally resends failures like the controller.
class RecordingDelegate : public VTPlaylistFetcherDeleate {
public:
    // Holds the arguments of one failure report unchanged, so that a test can pass them back to
    // the fetcher later and so resend by hand.
    struct Failure {
        VTParams dict;
        std::optional<QString> start;
        int count = 0;
    };
    void fetchPlaylistWithDictionary(const VTParams& dict, const std::optional<QString>& start,
                                     int count) override {
        {
            // The lock covers only the recording. It is released before the fetcher is called
            // below, since a failure reported from within that call would lock this non-recursive
            // mutex a second time.
            std::lock_guard lock(mutex);
            failures.append({dict, start, count});
        }
        // With resendUpTo 1 the first failure (count 1) is resent and the second (count 2) is not,
        // which makes exactly two requests when both fail.
        if (resendUpTo >= count && fetcher)
            fetcher->fetchPlaylistWithDictionary(dict, start, count);
    }
    // A success without a start song arrives as a null item and is recorded too, so successCount()
    // counts finished answers, not songs.
    void fetchPlaylistSucessWithStartSong(const VTPlayableItemPtr& item) override {
        std::lock_guard lock(mutex);
        successes.append(item);
        threads.append(QThread::currentThread());
    }
    int failureCount() const {
        std::lock_guard lock(mutex);
        return int(failures.size());
    }
    int successCount() const {
        std::lock_guard lock(mutex);
        return int(successes.size());
    }
    // Returns a copy, because a reference into the list could be invalidated by an append on the
    // completion thread once the lock is gone.
    Failure failure(int i) const {
        std::lock_guard lock(mutex);
        return failures.at(i);
    }
    VTPlayableItemPtr success(int i) const {
        std::lock_guard lock(mutex);
        return successes.at(i);
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    QList<Failure> failures;
    QList<VTPlayableItemPtr> successes;
    // Filled under the same lock as successes, index for index: once successCount() has returned
    // 1, threads.at(0) exists.
    QList<QThread*> threads;
    // Not owned. makeFetcher() sets it after the fetcher is built; while it is null, failures are
    // recorded but not resent.
    VTPlaylistFetcher* fetcher = nullptr;
    // Zero turns resending off, because the reported counts start at 1.
    int resendUpTo = 0;
};

// Collects the results of a special playlist's callback. The number of calls matters as much as
// the flag, since some answers must produce no call at all.
struct SpecialOutcome {
    std::mutex mutex;
    QList<bool> flags;
    int calls() {
        std::lock_guard lock(mutex);
        return int(flags.size());
    }
    bool flag(int i) {
        std::lock_guard lock(mutex);
        return flags.at(i);
    }
    // The returned function captures this object by pointer, so the outcome has to outlive any
    // answer that may still call it.
    std::function<void(bool)> callback() {
        return [this](bool ok) {
            std::lock_guard lock(mutex);
            flags.append(ok);
        };
    }
};

} // namespace

class TestFetcher : public QObject {
    Q_OBJECT
    std::unique_ptr<VTTestHome> home;
    std::unique_ptr<VTTestServer> server;
    std::unique_ptr<RecordingDelegate> delegate;
    // Declared last and so destroyed first, before the delegate to which it was given a plain
    // pointer. cleanup() and makeFetcher() keep the same order by hand.
    std::unique_ptr<VTPlaylistFetcher> fetcher;

    // Leaving out sid or start passes "no value", not an empty text. A request without a start
    // still sends the start cookie, with an empty value.
    void send(const QString& channel, const QString& type, const std::optional<QString>& sid = std::nullopt,
              const std::optional<QString>& start = std::nullopt) {
        fetcher->fetchPlaylistFromChannel(channel, type, sid, start);
    }
    // Waits for the n-th recorded playlist request (1-based) and returns it.
    VTRecordedRequest playlistRequest(int n) {
        // On a time-out an empty request is returned, so the caller's comparison fails with a
        // message instead of at() running past the end of the list.
        if (!server->waitForRequests(kPlaylistPath, n))
            return {};
        // Earlier requests stay recorded, so the same n can be asked for repeatedly, as
        // historyRule() does.
        return server->requestsFor(kPlaylistPath).at(n - 1);
    }

    // Timings are given at construction, so a test that needs a shorter time-out replaces the
    // fetcher that init() made.
    void makeFetcher(VTPlaybackTimings timings = {}) {
        // The old fetcher must go before its delegate is replaced on the next line; otherwise it
        // would for a moment point to a destroyed object.
        fetcher.reset();
        delegate = std::make_unique<RecordingDelegate>();
        fetcher = std::make_unique<VTPlaylistFetcher>(timings);
        fetcher->setDelegate(delegate.get());
        delegate->fetcher = fetcher.get();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<VTTestHome>();
        // Tests that depend on another quality or ad setting store their own value over these
        // defaults.
        VTSettings::shared().registerDefaults({{"musicQuality", 64}, {"filterAds", 1}});
        server = std::make_unique<VTTestServer>();
        VTConfig config = VTConfig::current();
        // The server has to exist by now, since its address is known only from the running object.
        // Both addresses are changed in a copy of the current configuration, so the other fields
        // keep their values.
        config.webBase = server->baseUrl();
        config.musicSiteBase = QStringLiteral("https://music.example.org");
        VTConfig::setCurrent(config);
        // The store is shared by the whole process; a start cookie left by an earlier test would
        // otherwise go out with this one's first request.
        VTCookieStore::shared().clear();
        makeFetcher();
    }

    void cleanup() {
        // The fetcher goes first, so that an answer still under way finds neither a destroyed
        // delegate nor a half-dismantled test.
        fetcher.reset();
        server.reset();
        delegate.reset();
        home.reset();
    }

    // ---- the request

    void firstRequestCarriesSevenParametersInOrder() {
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({})));
        // Differs from the 64 registered in init(), so kbps=192 shows that the stored setting is
        // read.
        VTSettings::shared().setValue(QStringLiteral("musicQuality"), 192);
        send(QStringLiteral("1"), VTPlaylistFetcher::kFetchPlaylistTypeNew);
        const VTRecordedRequest req = playlistRequest(1);
        QCOMPARE(req.method, QStringLiteral("GET"));
        // Compares the keys as a list, so a missing, additional or reordered parameter fails here.
        QCOMPARE(VTQueryString::keysOf(req.rawQuery),
                 (QStringList{"type", "channel", "sid", "h", "r", "from", "kbps"}));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "type"), QStringLiteral("n"));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "channel"), QStringLiteral("1"));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "sid"), QString());
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "h"),
                 QString()); // no history yet: "h=" with nothing after it
        // A null and an empty QString compare equal, so the value check above cannot tell "h="
        // from a missing h; the raw text can.
        QVERIFY(req.rawQuery.contains(QLatin1String("&h=&")));
        // Only the length of r is checked here. That it stays the same when a request is resent is
        // checked in failuresAreCountedAndResentUnchanged().
        QVERIFY(VTQueryString::valueOf(req.rawQuery, "r").size() >= 10);
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "from"), QStringLiteral("mainsite"));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "kbps"), QStringLiteral("192"));
    }

    // The whole text must be a signed 64-bit number, which is then printed anew: "+7" and "007"
    // both become 7. Anything else is sent as the text <null>, percent-encoded, and the request
    // still goes out.
    void channelParameter_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << "1"
                               << "1";
        QTest::newRow("negative") << "-3"
                                  << "-3";
        QTest::newRow("plus sign dropped") << "+7"
                                           << "7";
        QTest::newRow("leading zeros") << "007"
                                       << "7";
        QTest::newRow("letters") << "abc"
                                 << "%3Cnull%3E";
        QTest::newRow("digits then letters") << "12a"
                                             << "%3Cnull%3E";
        QTest::newRow("empty") << ""
                               << "%3Cnull%3E";
        QTest::newRow("sign only") << "-"
                                   << "%3Cnull%3E";
        // QString::toLongLong() ignores surrounding white space, so a bare call to it would send 5
        // here; this row requires the text to be refused.
        QTest::newRow("white space") << " 5"
                                     << "%3Cnull%3E";
        // An overflow is refused like letters are, not cut to the largest number,
        // 9223372036854775807.
        QTest::newRow("beyond 64 bits") << "99999999999999999999"
                                        << "%3Cnull%3E";
        // Its magnitude is one more than the largest positive value, so reading the digits first
        // and negating afterwards would overflow.
        QTest::newRow("64-bit minimum") << "-9223372036854775808"
                                        << "-9223372036854775808";
    }
    void channelParameter() {
        QFETCH(QString, channel);
        QFETCH(QString, sent);
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({})));
        send(channel, VTPlaylistFetcher::kFetchPlaylistTypeNew);
        // The value is compared as sent, without decoding, which is why the expected texts contain
        // percent escapes.
        QCOMPARE(VTQueryString::valueOf(playlistRequest(1).rawQuery, "channel"), sent);
    }

    // The history is updated before h is taken; "e" with an empty queue and requests without a
    // song id leave it alone. Pairs keep their first-reported order; a song reported again keeps
    // its place with the later letter.
    void historyRule() {
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({})));
        // The sid is still sent although the history stays empty: only the bookkeeping depends on
        // the queue, not the report itself.
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeEnd, QStringLiteral("456")); // queue empty
        QVERIFY(fetcher->playedSongs().isEmpty());
        QCOMPARE(VTQueryString::valueOf(playlistRequest(1).rawQuery, "type"), QStringLiteral("e"));
        QCOMPARE(VTQueryString::valueOf(playlistRequest(1).rawQuery, "sid"), QStringLiteral("456"));
        QCOMPARE(VTQueryString::valueOf(playlistRequest(1).rawQuery, "h"), QString());

        // One queued song is enough for the same "e" report to count. The h of that very request
        // then already contains 456:e.
        fetcher->setPlaylist({song("1").toVariantMap()});
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeEnd, QStringLiteral("456"));
        QCOMPARE(VTQueryString::valueOf(playlistRequest(2).rawQuery, "h"), QStringLiteral("456:e"));

        fetcher->clearPlaylist(); // "s" does not depend on the queue
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeSkip, QStringLiteral("123"));
        // Pairs are joined by a vertical bar, which appears encoded as %7C.
        QCOMPARE(VTQueryString::valueOf(playlistRequest(3).rawQuery, "h"), QStringLiteral("456:e%7C123:s"));

        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        // A request without a song id sends an empty sid but repeats the whole history.
        QCOMPARE(VTQueryString::valueOf(playlistRequest(4).rawQuery, "sid"), QString());
        QCOMPARE(VTQueryString::valueOf(playlistRequest(4).rawQuery, "h"), QStringLiteral("456:e%7C123:s"));

        // Song 456 is reported a second time: its letter changes from e to b, and it stays ahead
        // of 123 instead of moving to the end.
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeBye, QStringLiteral("456"));
        QCOMPARE(VTQueryString::valueOf(playlistRequest(5).rawQuery, "h"), QStringLiteral("456:b%7C123:s"));

        fetcher->clearPlaylist();
        // Clearing the queue leaves the history alone; both songs are still there.
        QCOMPARE(fetcher->playedSongs().size(), 2);
    }

    // ---- the "start" cookie

    void startCookieOnEverySend() {
        // Each request to this path fails with r 1, so the delegate resends the first one once and
        // the cookie can be compared across both sends.
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({}, 1)));
        delegate->resendUpTo = 1;
        send("5", VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt, QStringLiteral("123g4567g5"));
        const VTRecordedRequest first = playlistRequest(1);
        QCOMPARE(first.cookie("start"), QStringLiteral("123g4567g5"));

        const VTRecordedRequest resent = playlistRequest(2);
        // Waits until the resent request has failed too, so both exchanges are over before the
        // next send replaces the cookie.
        QTRY_COMPARE(delegate->failureCount(), 2);
        QCOMPARE(resent.cookie("start"), QStringLiteral("123g4567g5"));

        // A request without a start attribute sends the empty value, replacing the old one.
        delegate->resendUpTo = 0;
        send("5", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        const VTRecordedRequest plain = playlistRequest(3);
        // Splitting at semicolons leaves a space before each cookie but the first, so both
        // spellings are accepted. Matching the whole piece proves that the value is empty.
        QVERIFY2(plain.cookieHeader.split(';').contains("start=") ||
                     plain.cookieHeader.split(';').contains(" start="),
                 plain.cookieHeader.constData());
        // The empty cookie must have replaced the old one, not joined it under the same name.
        QCOMPARE(plain.cookieHeader.count("start="), 1);

        // A session cookie on the web host itself.
        bool found = false;
        // Domain, path and lifetime do not appear in the Cookie header of a request, so they are
        // read from the store.
        for (const QNetworkCookie& c : VTCookieStore::shared().allCookies()) {
            if (c.name() != "start")
                continue;
            found = true;
            QCOMPARE(c.domain(), QStringLiteral("127.0.0.1"));
            QCOMPARE(c.path(), QStringLiteral("/"));
            QVERIFY(c.isSessionCookie());
        }
        QVERIFY(found);
    }

    void resendRestoresStartCookieOverwrittenMeanwhile() {
        // Only the first request gets r 1; the ones after it fall back to the plain answer.
        // resendUpTo stays 0, so the test itself chooses when to resend.
        server->answerOnce(kPlaylistPath, VTScriptedAnswer::json(answerWith({}, 1)));
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({})));
        send("5", VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt, QStringLiteral("1g2g5"));
        QTRY_COMPARE(delegate->failureCount(), 1);
        // Puts another start value in the store between the failure and its resend.
        send("5", VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt, QStringLiteral("9g8g5"));
        QVERIFY(server->waitForRequests(kPlaylistPath, 2));
        const RecordingDelegate::Failure f = delegate->failure(0);
        // The store now holds 9g8g5, so the expected 1g2g5 can come only from the start value
        // handed back with the failure.
        fetcher->fetchPlaylistWithDictionary(f.dict, f.start, f.count);
        QCOMPARE(playlistRequest(3).cookie("start"), QStringLiteral("1g2g5"));
    }

    // A start attribute comes from outside (links); it must stay one cookie value. (The test
    // server decodes percent escapes in header fields, so the stored value is checked.)
    void startCookieCannotInjectCookies() {
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({})));
        // Sent as it stands, the semicolon would end the start cookie and begin a second one named
        // admin.
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt,
             QStringLiteral("1; admin=1gabcdg1"));
        QVERIFY(server->waitForRequests(kPlaylistPath, 1));
        const QList<QNetworkCookie> sent =
            VTCookieStore::shared().cookiesForUrl(QUrl(VTPlaylistFetcher::PLAYLIST_FETCH_URL_BASE()));
        QCOMPARE(sent.size(), 1);
        // The semicolon becomes %3B and the space %20, while the equals sign stays, as it cannot
        // begin a new cookie.
        QCOMPARE(sent.at(0).toRawForm(QNetworkCookie::NameAndValueOnly),
                 QByteArray("start=1%3B%20admin=1gabcdg1"));
    }

    // ---- failures

    void failuresAreCountedAndResentUnchanged_data() {
        // A body counts as success only if it is an object whose r is the whole number 0, or the
        // text "ok" (see answers_data()). Each row breaks that rule in one way, or ends the
        // exchange before an answer is complete.
        QTest::addColumn<VTScriptedAnswer>("answer");
        QTest::addColumn<bool>("withStart");
        QTest::newRow("r 1") << VTScriptedAnswer::json(answerWith({}, 1)) << false;
        QTest::newRow("r 1, with start") << VTScriptedAnswer::json(answerWith({}, 1)) << true;
        QTest::newRow("not json") << VTScriptedAnswer::json("<html>oops</html>") << false;
        QTest::newRow("empty body") << VTScriptedAnswer::json("") << false;
        QTest::newRow("no r") << VTScriptedAnswer::json(R"({"song":[]})") << true;
        // The text "0" is not converted to a number, and 0.5 in the next row must not be cut down
        // to 0.
        QTest::newRow("r as text") << VTScriptedAnswer::json(R"({"r":"0","song":[]})") << false;
        QTest::newRow("r as real") << VTScriptedAnswer::json(R"({"r":0.5,"song":[]})") << false;
        QTest::newRow("a list") << VTScriptedAnswer::json("[]") << false;
        QTest::newRow("a number") << VTScriptedAnswer::json("0") << false;
        QTest::newRow("another text") << VTScriptedAnswer::json(R"("fine")") << false;
        VTScriptedAnswer dropped = VTScriptedAnswer::json(answerWith({song("1"), song("2")}));
        // The full body would be a valid answer with two songs. Only ten bytes of it get out, and
        // neither song may reach the queue.
        dropped.dropAfterBytes = 10;
        QTest::newRow("connection dropped") << dropped << false;
        VTScriptedAnswer silent;
        // Here nothing but the fetcher's own time-out can end the request.
        silent.neverAnswer = true;
        QTest::newRow("time-out") << silent << true;
    }
    void failuresAreCountedAndResentUnchanged() {
        QFETCH(VTScriptedAnswer, answer);
        QFETCH(bool, withStart);
        VTPlaybackTimings timings;
        // Short enough that the silent row, which times out twice, takes about 800 ms and stays
        // well inside the 5000 ms allowed below.
        timings.playlistTimeoutMs = 400;
        makeFetcher(timings);
        server->answer(kPlaylistPath, answer);
        // Seeds a queue and a history, so that the checks at the end can show what the failures
        // left untouched.
        fetcher->setPlaylist({song("7").toVariantMap()});
        fetcher->setPlayedSongs({{"7", "e"}});
        delegate->resendUpTo = 1;
        const std::optional<QString> start =
            withStart ? std::optional<QString>(QStringLiteral("3g4567g2")) : std::nullopt;
        send("2", VTPlaylistFetcher::kFetchPlaylistTypeSkip, QStringLiteral("8"), start);

        QTRY_COMPARE_WITH_TIMEOUT(delegate->failureCount(), 2, 5000);
        const auto first = delegate->failure(0);
        const auto second = delegate->failure(1);
        QCOMPARE(first.count, 1);
        QCOMPARE(second.count, 2);
        // The delegate gets the start value with each failure and must pass it on, because the
        // store may hold another one by the time of the resend.
        QCOMPARE(first.start, start);
        QCOMPARE(second.start, start);
        QCOMPARE(first.dict, second.dict);
        QCOMPARE(delegate->successCount(), 0);

        const auto requests = server->requestsFor(kPlaylistPath);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).rawQuery, requests.at(0).rawQuery); // same r and h
        // Song 8 was added to the seeded 7:e before the first send. The resend must not add it
        // again or build a new h.
        QCOMPARE(VTQueryString::valueOf(requests.at(0).rawQuery, "h"), QStringLiteral("7:e%7C8:s"));
        QCOMPARE(requests.at(1).cookie("start"), start.value_or(QString()));
        // Failures change neither the queue nor the history.
        QCOMPARE(sidsOf(fetcher->playlist()), QStringList{"7"});
        // Two entries are the seeded song 7 and the reported song 8, which is entered once despite
        // two sends.
        QCOMPARE(fetcher->playedSongs().size(), 2);
    }

    // ---- answers

    void answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withStart");
        QTest::addColumn<QString>("startSong"); // sid of the start song handed over, empty for none
        QTest::addColumn<QStringList>("queue");
        // The queue holds song 1 before each answer.
        QTest::newRow("ok") << QByteArray(R"("ok")") << false << "" << QStringList{"1"};
        QTest::newRow("ok, with start") << QByteArray(R"("ok")") << true << "" << QStringList{"1"};
        QTest::newRow("r 0 without song") << QByteArray(R"({"r":0})") << false << "" << QStringList{"1"};
        QTest::newRow("song is not a list")
            << QByteArray(R"({"r":0,"song":{}})") << false << "" << QStringList{"1"};
        // Without a start value the new songs go behind those already queued.
        QTest::newRow("songs appended")
            << answerWith({song("2"), song("3")}) << false << "" << QStringList{"1", "2", "3"};
        // With a start value the first song is handed to the delegate and the rest replace the
        // queue: of 4, 5 and 6, song 4 is handed over, 5 and 6 are queued, and the old song 1 is
        // gone.
        QTest::newRow("start song and the rest replace the queue")
            << answerWith({song("4"), song("5"), song("6")}) << true << "4" << QStringList{"5", "6"};
        QTest::newRow("start answer without songs") << answerWith({}) << true << "" << QStringList{"1"};
        QJsonObject refused = song("4");
        // A record without a url cannot become a playable item. The whole start answer is then
        // ignored: song 5 is neither promoted to start song nor queued, and song 1 stays.
        refused.remove("url");
        QTest::newRow("start answer whose first song is refused")
            << answerWith({refused, song("5")}) << true << "" << QStringList{"1"};
    }
    void answers() {
        QFETCH(QByteArray, body);
        QFETCH(bool, withStart);
        QFETCH(QString, startSong);
        QFETCH(QStringList, queue);
        server->answer(kPlaylistPath, VTScriptedAnswer::json(body));
        fetcher->setPlaylist({song("1").toVariantMap()});
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt,
             withStart ? std::optional<QString>(QStringLiteral("4g0004g1")) : std::nullopt);
        // The success call is expected in each row, also where the answer brought nothing usable;
        // the item is then null.
        QTRY_COMPARE(delegate->successCount(), 1);
        QCOMPARE(delegate->failureCount(), 0);
        const VTPlayableItemPtr item = delegate->success(0);
        QCOMPARE(item ? item->musicInfo().value("sid").toString() : QString(), startSong);
        // Read as soon as the success call was seen, so the fetcher has to finish changing the
        // queue before it calls the delegate.
        QCOMPARE(sidsOf(fetcher->playlist()), queue);
        QVERIFY(delegate->threads.at(0) != QThread::currentThread()); // the completion context
    }

    void lateAnswerAfterClearIsQueued() {
        VTScriptedAnswer slow = VTScriptedAnswer::json(answerWith({song("2"), song("3")}));
        // The delay leaves time to clear the queue while the request is open. Clearing does not
        // cancel the request, so its songs still arrive afterwards.
        slow.delayMs = 300;
        server->answer(kPlaylistPath, slow);
        fetcher->setPlaylist({song("1").toVariantMap()});
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        QVERIFY(server->waitForRequests(kPlaylistPath, 1));
        fetcher->clearPlaylist();
        QVERIFY(fetcher->playlist().isEmpty());
        QTRY_COMPARE(delegate->successCount(), 1);
        QCOMPARE(sidsOf(fetcher->playlist()), (QStringList{"2", "3"}));
    }

    void withoutDelegateAnswersStillFillTheQueue() {
        // The recording delegate lives on but is detached, so its count must stay 0. With no call
        // to wait for, the queue itself is polled.
        fetcher->setDelegate(nullptr);
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({song("2")})));
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        QTRY_COMPARE(sidsOf(fetcher->playlist()), QStringList{"2"});
        QCOMPARE(delegate->successCount(), 0);
    }

    // An answer that arrives after the fetcher is gone calls nobody and touches nothing.
    void answerAfterDestructionIsDropped() {
        VTScriptedAnswer slow = VTScriptedAnswer::json(answerWith({song("2")}));
        slow.delayMs = 200;
        server->answer(kPlaylistPath, slow);
        VTScriptedAnswer slowSpecial = VTScriptedAnswer::json(answerWith({song("2")}));
        slowSpecial.delayMs = 200;
        server->answer(kAlbumPath, slowSpecial);
        SpecialOutcome outcome;
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        fetcher->fetchSongsWithAlbum(QStringLiteral("9"), outcome.callback());
        // Both requests must have reached the server before the fetcher is destroyed; otherwise
        // there might be no late answer to drop.
        QVERIFY(server->waitForRequests(kPlaylistPath, 1));
        QVERIFY(server->waitForRequests(kAlbumPath, 1));
        fetcher.reset();
        delegate.reset(); // a dangling delegate would be called now if the answer still reached it
        // Well past the 200 ms after which the server answers, so a stray callback would have
        // shown up by now.
        QTest::qWait(500);
        QCOMPARE(outcome.calls(), 0);
    }

    // shutdown() returns only once a delegate call in progress has finished, and nothing is
    // called afterwards: the owner may then go away.
    void shutdownWaitsForTheDelegate() {
        // This delegate is local to the test and gone before cleanup() destroys the fetcher, so it
        // relies on shutdown() having ended all calls to it.
        class SlowDelegate : public VTPlaylistFetcherDeleate {
        public:
            void fetchPlaylistWithDictionary(const VTParams&, const std::optional<QString>&, int) override {}
            void fetchPlaylistSucessWithStartSong(const VTPlayableItemPtr&) override {
                // Set before the sleep and counted after it: the test can enter shutdown() while
                // the call is running, and a count of 1 on return shows that shutdown() waited.
                entered.store(true);
                QThread::msleep(300);
                calls.fetch_add(1);
            }
            std::atomic<bool> entered{false};
            std::atomic<int> calls{0};
        } slow;
        fetcher->setDelegate(&slow);
        server->answer(kPlaylistPath, VTScriptedAnswer::json(answerWith({song("2")})));
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        QTRY_VERIFY(slow.entered.load());
        fetcher->shutdown();
        QCOMPARE(slow.calls.load(), 1);
        // A request sent after shutdown() still reaches the server; it is the answer that must be
        // ignored.
        send("1", VTPlaylistFetcher::kFetchPlaylistTypeNew);
        QVERIFY(server->waitForRequests(kPlaylistPath, 2));
        QTest::qWait(200);
        QCOMPARE(slow.calls.load(), 1);
        // The second answer carries song 2 again, so applying it would have left two entries.
        QCOMPARE(sidsOf(fetcher->playlist()), QStringList{"2"}); // the late answer changed nothing
    }

    // ---- the next song

    void nextSongSkipsAds_data() {
        QTest::addColumn<int>("filterAds");
        QTest::addColumn<QList<QVariantMap>>("queue");
        QTest::addColumn<QStringList>("handedOut");
        const QVariantMap ad1 = song("1", "T").toVariantMap();
        const QVariantMap ad2 = song("2", "T").toVariantMap();
        const QVariantMap plain = song("3").toVariantMap();
        QVariantMap numericSubtype = song("4").toVariantMap();
        // The number 1 and the lower-case "t" below are not ads; only the text "T" is.
        numericSubtype["subtype"] = 1;
        QVariantMap noSubtypeTextT = song("5", "t").toVariantMap();
        QVariantMap refused = song("6").toVariantMap();
        // Without a title the record is refused. It is dropped and the search goes on to the next
        // record, so one bad entry does not end playback.
        refused.remove("title");
        QTest::newRow("ad, ad, song: the song")
            << 1 << QList<QVariantMap>{ad1, ad2, plain} << QStringList{"3"};
        QTest::newRow("filter off: ads are songs")
            << 0 << QList<QVariantMap>{ad1, ad2, plain} << QStringList{"1", "2", "3"};
        // Only the value 1 switches the filter on; other non-zero values do not.
        QTest::newRow("filter 2 is off") << 2 << QList<QVariantMap>{ad1} << QStringList{"1"};
        QTest::newRow("subtype must be the text T")
            << 1 << QList<QVariantMap>{numericSubtype, noSubtypeTextT} << QStringList{"4", "5"};
        QTest::newRow("refused record dropped")
            << 1 << QList<QVariantMap>{refused, plain} << QStringList{"3"};
        // Skipped ads are removed, not put back, so the queue ends up empty although nothing was
        // handed out.
        QTest::newRow("only ads") << 1 << QList<QVariantMap>{ad1, ad2} << QStringList{};
    }
    void nextSongSkipsAds() {
        QFETCH(int, filterAds);
        QFETCH(QList<QVariantMap>, queue);
        QFETCH(QStringList, handedOut);
        VTSettings::shared().setValue(QStringLiteral("filterAds"), filterAds);
        fetcher->setPlaylist(queue);
        QStringList got;
        // A null item ends the loop and means that no playable record is left.
        while (const VTPlayableItemPtr item = fetcher->getOnePlayableItem())
            got.append(item->musicInfo().value("sid").toString());
        QCOMPARE(got, handedOut);
        QVERIFY(fetcher->playlist().isEmpty());
        // Asking an empty queue again must simply return null once more.
        QVERIFY(!fetcher->getOnePlayableItem());
    }

    // Two threads draining the queue never get the same record.
    void nextSongHandsEachRecordOutOnce() {
        QList<QVariantMap> queue;
        // The sids run from 1000 to 1399, all different, so a record handed out twice shows up as
        // a duplicate.
        for (int i = 0; i < 400; ++i)
            queue.append(song(QString::number(1000 + i)).toVariantMap());
        fetcher->setPlaylist(queue);
        std::mutex mutex;
        QStringList got;
        auto drain = [&] {
            while (const VTPlayableItemPtr item = fetcher->getOnePlayableItem()) {
                std::lock_guard lock(mutex);
                got.append(item->musicInfo().value("sid").toString());
            }
        };
        std::unique_ptr<QThread> other(QThread::create(drain));
        other->start();
        // This thread drains the same queue while the other one does.
        drain();
        // After the wait nobody else appends, so the list is read below without the lock.
        other->wait();
        QCOMPARE(got.size(), 400);
        // The size above shows that none was lost; 400 distinct sids show that none was handed out
        // twice.
        QCOMPARE(QSet<QString>(got.begin(), got.end()).size(), 400);
    }

    // ---- special playlists

    void specialQueries_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("context");
        // The context value begins with its own "context=", so the raw query reads
        // context=context=channel:0%7Cmusician_id:42.
        QTest::newRow("musician 42") << "musician" << kPlaylistPath
                                     << QStringList{"type", "channel", "context", "r", "from"} << "0"
                                     << "context=channel:0%7Cmusician_id:42";
        QTest::newRow("soundtrack 7")
            << "soundtrack" << kPlaylistPath << QStringList{"type", "channel", "context", "r", "from"} << "10"
            << "context=channel:10%7Csubject_id:7";
        // The album request has no r or from and ends with expire; its context value has no prefix
        // of its own.
        QTest::newRow("album 1234") << "album" << kAlbumPath << QStringList{"type",     "channel", "context",
                                                                            "app_name", "version", "expire"}
                                    << "0"
                                    << "channel:0%7Csubject_id:1234";
    }
    void specialQueries() {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(QStringList, keys);
        QFETCH(QString, channel);
        QFETCH(QString, context);
        server->answer(path, VTScriptedAnswer::json(answerWith({})));
        // Plants a start cookie. Special requests must send it as it is, where an ordinary request
        // would overwrite it.
        QNetworkCookie before("start", "untouched");
        before.setDomain(QStringLiteral("127.0.0.1"));
        before.setPath(QStringLiteral("/"));
        VTCookieStore::shared().setCookie(before);
        fetcher->setPlayedSongs({{"1", "e"}});

        SpecialOutcome outcome;
        // Taken before sending, so it is a lower bound for the time from which expire is computed.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        if (kind == "musician")
            fetcher->fetchSongsWithMusician(QStringLiteral("42"), outcome.callback());
        else if (kind == "soundtrack")
            fetcher->fetchSongsWithSoundtrackID(QStringLiteral("7"), outcome.callback());
        else
            fetcher->fetchSongsWithAlbum(QStringLiteral("1234"), outcome.callback());
        QVERIFY(server->waitForRequests(path, 1));
        const VTRecordedRequest req = server->requestsFor(path).at(0);
        QCOMPARE(req.method, QStringLiteral("GET"));
        // The musician and soundtrack context values carry their own "context=" prefix.
        QVERIFY2(req.rawQuery.contains(QLatin1String("&context=") + context + QLatin1Char('&')) ||
                     req.rawQuery.endsWith(QLatin1String("&context=") + context),
                 qPrintable(req.rawQuery));
        // Starts at the first "context=", the key itself; its 8 characters plus the value must
        // give the doubled prefix.
        if (kind != "album") {
            const int at = req.rawQuery.indexOf(QLatin1String("context="));
            QCOMPARE(req.rawQuery.mid(at, 8 + context.size()), QLatin1String("context=") + context);
        }
        QStringList sentKeys = VTQueryString::keysOf(req.rawQuery);
        QCOMPARE(sentKeys, keys);
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "type"), QStringLiteral("n"));
        QCOMPARE(VTQueryString::valueOf(req.rawQuery, "channel"), channel);
        if (kind == "album") {
            QCOMPARE(VTQueryString::valueOf(req.rawQuery, "app_name"), QStringLiteral("radio_ipad"));
            QCOMPARE(VTQueryString::valueOf(req.rawQuery, "version"), QStringLiteral("1"));
            const qint64 expire = VTQueryString::valueOf(req.rawQuery, "expire").toLongLong();
            // expire is the time of sending in epoch seconds plus 9000000. The 5 seconds of slack
            // cover the time between taking now and building the request.
            QVERIFY2(expire >= now + 9000000 && expire <= now + 9000000 + 5, qPrintable(req.rawQuery));
        } else {
            QCOMPARE(VTQueryString::valueOf(req.rawQuery, "from"), QStringLiteral("mainsite"));
            QVERIFY(VTQueryString::valueOf(req.rawQuery, "r").size() >= 10);
        }
        // The answer must have been handled before the checks below, or the untouched history and
        // delegate would prove nothing.
        QTRY_COMPARE(outcome.calls(), 1);
        // No report: the start cookie, the history and the delegate are left alone.
        QCOMPARE(req.cookie("start"), QStringLiteral("untouched"));
        QCOMPARE(fetcher->playedSongs().size(), 1);
        QCOMPARE(delegate->successCount() + delegate->failureCount(), 0);
    }

    void specialResults_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("aid");
        QTest::addColumn<VTScriptedAnswer>("answer");
        // Expected number of callbacks. The flag is compared only when this is above 0, so its
        // value in the other rows has no effect.
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QStringList>("queue"); // the queue holds song 1 before
        const auto with = [](const QList<QJsonObject>& songs) {
            return VTScriptedAnswer::json(answerWith(songs));
        };
        VTScriptedAnswer dropped = with({song("2")});
        dropped.dropAfterBytes = 5;
        const VTScriptedAnswer noSong = VTScriptedAnswer::json(R"({"r":0})");
        const VTScriptedAnswer notJson = VTScriptedAnswer::json("<html>");

        QTest::newRow("musician songs")
            << "musician"
            << "" << with({song("2"), song("3")}) << 1 << true << QStringList{"2", "3"};
        // An empty list is a success here and replaces the queue with nothing, whereas the same
        // answer for an album reports false and leaves the queue alone.
        QTest::newRow("musician empty list empties the queue")
            << "musician"
            << "" << with({}) << 1 << true << QStringList{};
        // A readable answer without "song" calls back with false, but a dropped connection or
        // unreadable body makes no call. A caller cannot count on being called.
        QTest::newRow("musician without song") << "musician"
                                               << "" << noSong << 1 << false << QStringList{"1"};
        QTest::newRow("musician, network failure") << "musician"
                                                   << "" << dropped << 0 << false << QStringList{"1"};
        QTest::newRow("soundtrack songs") << "soundtrack"
                                          << "" << with({song("2")}) << 1 << true << QStringList{"2"};
        QTest::newRow("soundtrack not json") << "soundtrack"
                                             << "" << notJson << 0 << false << QStringList{"1"};
        // Only records whose aid equals the requested album are kept: of 77, 78 and 77, songs 2
        // and 4 replace the queue.
        QTest::newRow("album keeps its own songs")
            << "album"
            << "77" << with({song("2", "", "77"), song("3", "", "78"), song("4", "", "77")}) << 1 << true
            << QStringList{"2", "4"};
        QJsonObject numericAid = song("5", "", "77");
        // The number 77 does not match the requested text "77", so no song is left and the
        // callback gets false.
        numericAid["aid"] = 77;
        QTest::newRow("album: an aid that is no text matches nothing")
            << "album"
            << "77" << with({numericAid}) << 1 << false << QStringList{"1"};
        QTest::newRow("album of other albums only")
            << "album"
            << "77" << with({song("2", "", "78")}) << 1 << false << QStringList{"1"};
        QTest::newRow("album empty list") << "album"
                                          << "77" << with({}) << 1 << false << QStringList{"1"};
        // Unlike the musician request, an album request answered without "song" makes no callback.
        QTest::newRow("album without song never calls back")
            << "album"
            << "77" << noSong << 0 << false << QStringList{"1"};
        QTest::newRow("album, network failure") << "album"
                                                << "77" << dropped << 0 << false << QStringList{"1"};
    }
    void specialResults() {
        QFETCH(QString, kind);
        QFETCH(QString, aid);
        QFETCH(VTScriptedAnswer, answer);
        QFETCH(int, calls);
        QFETCH(bool, flag);
        QFETCH(QStringList, queue);
        const QString path = kind == "album" ? kAlbumPath : kPlaylistPath;
        server->answer(path, answer);
        fetcher->setPlaylist({song("1").toVariantMap()});
        SpecialOutcome outcome;
        if (kind == "musician")
            fetcher->fetchSongsWithMusician(QStringLiteral("42"), outcome.callback());
        else if (kind == "soundtrack")
            fetcher->fetchSongsWithSoundtrackID(QStringLiteral("7"), outcome.callback());
        else
            fetcher->fetchSongsWithAlbum(aid, outcome.callback());
        QVERIFY(server->waitForRequests(path, 1));
        // A call that must not happen cannot be waited for, so those rows let 300 ms pass and then
        // expect a count of 0.
        if (calls > 0)
            QTRY_COMPARE(outcome.calls(), calls);
        else
            QTest::qWait(300);
        QCOMPARE(outcome.calls(), calls);
        if (calls > 0)
            QCOMPARE(outcome.flag(0), flag);
        // Compared right after the callback was seen, so the queue must be replaced before the
        // callback runs.
        QCOMPARE(sidsOf(fetcher->playlist()), queue);
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop without a GUI. The moc
// include has to follow because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFetcher)
#include "test_fetcher.moc"
