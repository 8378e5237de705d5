// The scrobbler against scripted ListenBrainz and Last.fm services on 127.0.0.1: what arrives, in
// which order and batches, through an outage, a refusal, an auth error and a restart.

#include "VTTestServer.h"
#include "playback/VTPlayableItem.h"
#include "scrobble/VTLastfmClient.h"
#include "scrobble/VTScrobbleQueue.h"
#include "scrobble/VTScrobbler.h"
#include "service/VTHttpClient.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {
// Runs the whole scrobbler, from queue file to HTTP requests, against a local server that plays
// both services and records what it receives. Tests feed listens through addListen(), the player's
// start and stop calls, or a queue file filled beforehand, then wait for the waiting count to fall
// to 0 and compare the recorded bodies with the expected listens. Both services share one server
// and are told apart by these two paths. Sending goes on after addListen() returns, so results are
// waited for, not read at once.
const QString kSubmit = QStringLiteral("/1/submit-listens");
const QString kLastfm = QStringLiteral("/2.0/");

// Times lie 200 s apart, so listen 1 is at 1700000200 and the order can be read from the
// timestamps. A given track name replaces the numbered one, for tests that need a special title.
// expected() repeats this formula, so the two must change together.
VTListen listenNumber(int i, const QString& track = QString()) {
    VTListen listen;
    listen.listenedAt = 1700000000 + i * 200;
    listen.artist = QStringLiteral("Artist %1").arg(i);
    listen.track = track.isEmpty() ? QStringLiteral("Track %1").arg(i) : track;
    listen.release = QStringLiteral("Release");
    listen.durationMs = 180000;
    return listen;
}

// Returns the first value of that name, or a null string when there is none, which the batch test
// uses to find the end of a batch. QUrlQuery does not turn a plus sign into a space, so a sender
// that wrote spaces as plus signs would not match.
QString formValue(const QByteArray& body, const QString& name) {
    for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(body)).queryItems(QUrl::FullyDecoded))
        if (key == name)
            return value;
    return QString();
}

// The station's side of a ListenBrainz submission: "track@listened_at" of each listen.
QStringList listensOf(const QByteArray& body, QString* type = nullptr) {
    // A body that is not valid JSON gives an empty object and so an empty list, which then shows
    // up as missing listens in the caller's comparison.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (type)
        *type = object.value(QStringLiteral("listen_type")).toString();
    QStringList out;
    for (const QJsonValue& entry : object.value(QStringLiteral("payload")).toArray()) {
        const QJsonObject o = entry.toObject();
        // Listen 1 comes out as "Track 1@1700000200", the same form that expected() builds.
        out << o.value(QStringLiteral("track_metadata"))
                       .toObject()
                       .value(QStringLiteral("track_name"))
                       .toString() +
                   QLatin1Char('@') + QString::number(o.value(QStringLiteral("listened_at")).toInteger());
    }
    return out;
}

// The station's side of a Last.fm call: the signature over the decoded form, as the service
// computes it.
bool signatureHolds(const QByteArray& body, const QString& secret) {
    // Working on the decoded values makes this check independent of how the client escaped the
    // body. The signature itself and the format parameter stay out of the signed text, and a body
    // without api_sig fails.
    QList<QPair<QString, QString>> items = QUrlQuery(QString::fromUtf8(body)).queryItems(QUrl::FullyDecoded);
    QString sent;
    QList<QPair<QByteArray, QByteArray>> signedItems;
    for (const auto& [name, value] : items) {
        if (name == QLatin1String("api_sig"))
            sent = value;
        else if (name != QLatin1String("format"))
            signedItems.append({name.toUtf8(), value.toUtf8()});
    }
    // The order is by bytes of the name, not by number: "track[10]" comes before "track[1]",
    // because the digit 0 sorts before the closing bracket.
    std::sort(signedItems.begin(), signedItems.end());
    QByteArray text;
    for (const auto& [name, value] : signedItems)
        text += name + value;
    // The secret closes the signed text and is not a parameter of its own.
    text += secret.toUtf8();
    return !sent.isEmpty() &&
           sent == QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// The range is half open: expected(3, 5) gives listens 3 and 4. Two ranges can be joined to leave
// a listen out.
QStringList expected(int from, int to) {
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QStringLiteral("Track %1@%2").arg(i).arg(1700000000 + i * 200);
    return out;
}
} // namespace

class TestScrobbler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    // The HTTP client is shared by the tests, so it is shut down once after the last one and not
    // between them.
    void cleanupTestCase() { VTHttpClient::shared().shutdown(); }
    void signatureKnownVector_data();
    void signatureKnownVector();
    void outageThenEverythingInOrder();
    void authErrorStopsThatServiceOnce();
    void credentialsWithSpecialCharacters_data();
    void credentialsWithSpecialCharacters();
    void refusedBatchGoesOneByOne();
    void queueSurvivesRestart();
    void lastfmBatchesOfFifty();
    void songsFromThePlayer();
    void storedCredentialsFillIn();

private:
    VTScrobbleSettings settings(bool listenBrainz, bool lastfm) const;
    QString queuePath() const { return dir_->filePath(QStringLiteral("scrobble.sqlite")); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<VTTestServer> server_;
};

// Each test gets a new server and a new folder, so neither scripts, recorded requests nor queued
// listens carry over.
void TestScrobbler::init() {
    server_ = std::make_unique<VTTestServer>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Needs the server that init() made, as both base addresses come from it. The credentials are
// filled in even for a service that is switched off.
VTScrobbleSettings TestScrobbler::settings(bool listenBrainz, bool lastfm) const {
    VTScrobbleSettings s;
    s.listenBrainz = listenBrainz;
    s.listenBrainzBase = server_->baseUrl();
    s.listenBrainzToken = QStringLiteral("lb-token");
    s.lastfm = lastfm;
    s.lastfmBase = server_->baseUrl();
    s.lastfmApiKey = QStringLiteral("app-key");
    s.lastfmSecret = QStringLiteral("app-secret");
    s.lastfmSessionKey = QStringLiteral("session-key");
    // Short waits, from 20 ms up to 160 ms, let the outage tests go through several retries
    // quickly.
    s.retryFirstMs = 20;
    s.retryMaxMs = 160;
    return s;
}

void TestScrobbler::signatureKnownVector_data() {
    QTest::addColumn<VTLastfmClient::Params>("params");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("signature");
    // md5 computed apart from this code (Python's hashlib over the sorted name-value text).
    QTest::newRow("auth.getSession") << VTLastfmClient::Params{{"token", "yyy"},
                                                               {"method", "auth.getSession"},
                                                               {"api_key", "xxx"}}
                                     << QStringLiteral("zzz")
                                     << QStringLiteral("75df1fdb6b738160924a52b1732fdde7");
    // The same parameters as the row above plus format, and the same digest: both sign
    // "api_keyxxxmethodauth.getSessiontokenyyyzzz".
    QTest::newRow("format is not signed")
        << VTLastfmClient::Params{{"format", "json"},
                                  {"token", "yyy"},
                                  {"method", "auth.getSession"},
                                  {"api_key", "xxx"}}
        << QStringLiteral("zzz") << QStringLiteral("75df1fdb6b738160924a52b1732fdde7");
    // The parameters are given out of order and unescaped. Sorted, the names run api_key,
    // artist[0], method, sk, timestamp[0], track[0], and the values enter the hash as plain UTF-8,
    // with & and = left as they are.
    QTest::newRow("UTF-8, & and =") << VTLastfmClient::Params{{"method", "track.scrobble"},
                                                              {"api_key", "k"},
                                                              {"sk", QStringLiteral("a&b=c\u00e9\u97f3")},
                                                              {"artist[0]", "Ab+c"},
                                                              {"track[0]", "T"},
                                                              {"timestamp[0]", "1700000000"}}
                                    << QStringLiteral("s\u00e9cret")
                                    << QStringLiteral("f8b2ea8b0d6c14e83630202311e05f85");
}

void TestScrobbler::signatureKnownVector() {
    QFETCH(VTLastfmClient::Params, params);
    QFETCH(QString, secret);
    QFETCH(QString, signature);
    QCOMPARE(VTLastfmClient::apiSignature(params, secret), signature);
}

void TestScrobbler::outageThenEverythingInOrder() {
    // The service is away while 30 songs are heard; once it is back, every listen arrives once, in
    // order, in one batch (or few), and nothing is left waiting.
    std::atomic<bool> down{true};
    // The handler refers to these locals, guarded by the mutex and the atomic flag in case it runs
    // on another thread. The scrobbler is declared after them and so is destroyed before them.
    std::mutex mutex;
    QList<QStringList> accepted;
    server_->setHandler(kSubmit, [&](const VTRecordedRequest& request) {
        if (down.load())
            return VTScriptedAnswer::json(R"({"error":"down"})", 503);
        std::lock_guard lock(mutex);
        accepted.append(listensOf(request.body));
        return VTScriptedAnswer::json(R"({"status":"ok"})");
    });
    VTScrobbler scrobbler(settings(true, false), queuePath());
    for (int i = 0; i < 30; ++i)
        QVERIFY(scrobbler.addListen(listenNumber(i)));
    // Three requests mean that the first try and at least two retries were turned away before the
    // service comes back.
    QVERIFY(server_->waitForRequests(kSubmit, 3));
    down.store(false);
    QTRY_COMPARE_WITH_TIMEOUT(scrobbler.waitingCount(VTScrobbleService::ListenBrainz), 0, 20000);
    std::lock_guard lock(mutex);
    QStringList all;
    for (const QStringList& batch : accepted)
        all += batch;
    QCOMPARE(all, expected(0, 30));
    // Sent one at a time, the backlog would take 30 requests; at most two shows that it is
    // gathered into batches.
    QVERIFY2(accepted.size() <= 2, qPrintable(QString::number(accepted.size())));
}

void TestScrobbler::authErrorStopsThatServiceOnce() {
    // ListenBrainz refuses the token; Last.fm goes on, ListenBrainz is asked nothing more, the
    // user is told once and the listens stay queued for it.
    server_->answer(kSubmit,
                    VTScriptedAnswer::json(R"({"code":401,"error":"Invalid authorization token."})", 401));
    server_->answer(kLastfm, VTScriptedAnswer::json(R"({"scrobbles":{"@attr":{"accepted":1,"ignored":0}}})"));
    VTScrobbler scrobbler(settings(true, true), queuePath());
    // Must be connected before the first listen, or the one signal could be missed.
    QSignalSpy stopped(&scrobbler, &VTScrobbler::serviceStopped);
    QVERIFY(scrobbler.addListen(listenNumber(1)));
    // wait() counts only a signal that arrives while it runs, so the stop has to come through the
    // event loop and not from inside addListen().
    QVERIFY(stopped.wait());
    QCOMPARE(stopped.at(0).at(0).value<VTScrobbleService>(), VTScrobbleService::ListenBrainz);
    QVERIFY(scrobbler.addListen(listenNumber(2)));
    // Seeing the second listen reach Last.fm gives ListenBrainz time to be asked wrongly as well;
    // only then does the count of one request below say something.
    QVERIFY(server_->waitForRequests(kLastfm, 2));
    QTRY_COMPARE(scrobbler.waitingCount(VTScrobbleService::Lastfm), 0);
    QCOMPARE(server_->requestsFor(kSubmit).size(), 1);
    QCOMPARE(stopped.size(), 1);
    QVERIFY(scrobbler.isStopped(VTScrobbleService::ListenBrainz));
    // Both listens remain, the refused one and the one added after the stop.
    QCOMPARE(scrobbler.waitingCount(VTScrobbleService::ListenBrainz), 2);
}

void TestScrobbler::credentialsWithSpecialCharacters_data() {
    QTest::addColumn<QString>("credential");
    // Put into the form unescaped, this would split into three fields, sk=a, b=c and sk=evil, and
    // formValue() would return just "a".
    QTest::newRow("& and =") << QStringLiteral("a&b=c&sk=evil");
    QTest::newRow("non-ASCII") << QStringLiteral("\u4ee4\u724c-\u00e9\u00e8-\u043a\u043b\u044e\u0447");
    // (The test server decodes percent signs in header fields, so none appears here.)
    QTest::newRow("plus and space") << QStringLiteral("a+b c d");
}

void TestScrobbler::credentialsWithSpecialCharacters() {
    QFETCH(QString, credential);
    server_->answer(kSubmit, VTScriptedAnswer::json(R"({"status":"ok"})"));
    server_->answer(kLastfm, VTScriptedAnswer::json(R"({"scrobbles":{"@attr":{"accepted":1,"ignored":0}}})"));
    VTScrobbleSettings s = settings(true, true);
    s.listenBrainzToken = credential;
    s.lastfmSessionKey = credential;
    // The secret gets the special characters too, so the signature check below also covers its
    // UTF-8 form.
    s.lastfmSecret = credential + QStringLiteral("-secret");
    VTScrobbler scrobbler(s, queuePath());
    QVERIFY(scrobbler.addListen(listenNumber(1, QStringLiteral("R&B = \u97f3\u4e50"))));
    QVERIFY(server_->waitForRequests(kSubmit, 1));
    QVERIFY(server_->waitForRequests(kLastfm, 1));
    // The header carries the token as raw UTF-8 bytes, without any escaping.
    QCOMPARE(server_->requestsFor(kSubmit).at(0).header("Authorization"), "Token " + credential.toUtf8());
    const QByteArray body = server_->requestsFor(kLastfm).at(0).body;
    QCOMPARE(formValue(body, QStringLiteral("sk")), credential);
    QCOMPARE(formValue(body, QStringLiteral("track[0]")), QStringLiteral("R&B = \u97f3\u4e50"));
    // An MD5 digest written in hex has 32 characters.
    QVERIFY(formValue(body, QStringLiteral("api_sig")).size() == 32);
    QVERIFY(signatureHolds(body, s.lastfmSecret));
    QVERIFY(!body.contains(s.lastfmSecret.toUtf8()));
    QTRY_COMPARE(scrobbler.waitingCount(VTScrobbleService::Lastfm), 0);
}

void TestScrobbler::refusedBatchGoesOneByOne() {
    // One listen the service refuses does not take its batch with it: the others arrive, it is
    // dropped, and the queue empties.
    {
        // The queue is filled directly, so all five listens are waiting when the scrobbler starts.
        // The block closes this queue before the scrobbler opens the same file.
        VTScrobbleQueue queue;
        QVERIFY(queue.open(queuePath(), nullptr));
        for (int i = 0; i < 5; ++i) {
            VTListen listen = listenNumber(i, i == 2 ? QStringLiteral("Bad") : QString());
            QVERIFY(queue.add(listen, VTScrobbleQueue::kListenBrainz));
        }
    }
    std::mutex mutex;
    QStringList accepted;
    server_->setHandler(kSubmit, [&](const VTRecordedRequest& request) {
        const QStringList listens = listensOf(request.body);
        // One bad listen makes the service refuse the whole request, so the good ones get through
        // only in requests without it.
        if (listens.join(QLatin1Char(' ')).contains(QLatin1String("Bad")))
            return VTScriptedAnswer::json(R"({"code":400,"error":"bad listen"})", 400);
        std::lock_guard lock(mutex);
        accepted += listens;
        return VTScriptedAnswer::json(R"({"status":"ok"})");
    });
    VTScrobbler scrobbler(settings(true, false), queuePath());
    // The count reaches 0 only if the refused listen is dropped; kept for another try, it would
    // hold the count at 1 until the timeout.
    QTRY_COMPARE(scrobbler.waitingCount(VTScrobbleService::ListenBrainz), 0);
    std::lock_guard lock(mutex);
    // Listens 0, 1, 3 and 4, each once and in order. How they are split into requests is left
    // open.
    QCOMPARE(accepted, expected(0, 2) + expected(3, 5));
}

void TestScrobbler::queueSurvivesRestart() {
    // Listens heard while the service was away are in the file, and a new run sends them.
    server_->answer(kSubmit, VTScriptedAnswer::json("{}", 503));
    {
        VTScrobbler scrobbler(settings(true, false), queuePath());
        for (int i = 0; i < 3; ++i)
            QVERIFY(scrobbler.addListen(listenNumber(i)));
        // Waits for one refused attempt, so the restart also covers a listen that was already
        // tried and not just ones that were never sent.
        QVERIFY(server_->waitForRequests(kSubmit, 1));
    }
    server_->clearScripts();
    // Drops the first run's refused requests, which would otherwise be counted among the listens
    // of the second run.
    server_->clearRequests();
    server_->answer(kSubmit, VTScriptedAnswer::json(R"({"status":"ok"})"));
    VTScrobbler scrobbler(settings(true, false), queuePath());
    QTRY_COMPARE(scrobbler.waitingCount(VTScrobbleService::ListenBrainz), 0);
    QStringList all;
    QString type;
    for (const VTRecordedRequest& request : server_->requestsFor(kSubmit))
        all += listensOf(request.body, &type);
    QCOMPARE(all, expected(0, 3));
    // The type is overwritten by each request, so this checks the last one; three listens sent
    // together from the file go out as an import.
    QCOMPARE(type, QStringLiteral("import"));
}

void TestScrobbler::lastfmBatchesOfFifty() {
    {
        VTScrobbleQueue queue;
        QVERIFY(queue.open(queuePath(), nullptr));
        for (int i = 0; i < 120; ++i) {
            VTListen listen = listenNumber(i);
            QVERIFY(queue.add(listen, VTScrobbleQueue::kLastfm));
        }
    }
    // One answer serves each batch, so the last one, of 20, is also told that 50 were accepted,
    // and the queue must still empty.
    server_->answer(kLastfm,
                    VTScriptedAnswer::json(R"({"scrobbles":{"@attr":{"accepted":50,"ignored":0}}})"));
    VTScrobbler scrobbler(settings(false, true), queuePath());
    QTRY_COMPARE(scrobbler.waitingCount(VTScrobbleService::Lastfm), 0);
    const QList<VTRecordedRequest> requests = server_->requestsFor(kLastfm);
    // 120 listens make batches of 50, 50 and 20.
    QCOMPARE(requests.size(), 3);
    QStringList all;
    for (const VTRecordedRequest& request : requests) {
        QCOMPARE(formValue(request.body, QStringLiteral("method")), QStringLiteral("track.scrobble"));
        QVERIFY(signatureHolds(request.body, QStringLiteral("app-secret")));
        // The index starts at 0 again in each request. In the last batch the track at index 20 is
        // missing, which ends the loop.
        for (int i = 0; i < 50; ++i) {
            const QString n = QStringLiteral("[%1]").arg(i);
            const QString track = formValue(request.body, QStringLiteral("track") + n);
            if (track.isEmpty())
                break;
            all << track + QLatin1Char('@') + formValue(request.body, QStringLiteral("timestamp") + n);
        }
    }
    QCOMPARE(all, expected(0, 120));
}

void TestScrobbler::songsFromThePlayer() {
    // "Now playing" at each start, a listen for each song heard, two for a song heard twice, and
    // nothing for an advertisement.
    server_->answer(kSubmit, VTScriptedAnswer::json(R"({"status":"ok"})"));
    // The length is given as text and in seconds here: "200" must come out as 200000 ms in the
    // submissions checked below.
    auto song = [](const QString& title, const QString& subtype) {
        return VTPlayableItem::initWithDict({{"subtype", subtype},
                                             {"title", title},
                                             {"artist", "Artist"},
                                             {"albumtitle", "Album"},
                                             {"url", "http://127.0.0.1:9/song.mp3"},
                                             {"picture", "http://127.0.0.1:9/mpic.jpg"},
                                             {"like", "0"},
                                             {"aid", "1"},
                                             {"sid", "2"},
                                             {"ssid", "3"},
                                             {"length", "200"},
                                             {"album", "/subject/1/"}});
    };
    const VTPlayableItemPtr song1 = song(QStringLiteral("One"), QString());
    const VTPlayableItemPtr advert = song(QStringLiteral("Buy"), QStringLiteral("T"));
    QVERIFY(song1 && advert);
    // Of the four plays, the first ends at 200 of 200 s and counts, the advertisement never does,
    // the skip at 150 s is past the half of 100 s and counts, and the skip at 10 s does not.
    VTScrobbler scrobbler(settings(true, false), queuePath());
    scrobbler.songDidStart(song1);
    scrobbler.songDidStop(song1, 200, VTSongStop::Ended, false);
    scrobbler.songDidStart(advert);
    scrobbler.songDidStop(advert, 200, VTSongStop::Ended, false);
    scrobbler.songDidStart(song1);
    scrobbler.songDidStop(song1, 150, VTSongStop::Skipped, false);
    scrobbler.songDidStart(song1);
    scrobbler.songDidStop(song1, 10, VTSongStop::Skipped, false);
    QTRY_COMPARE(scrobbler.waitingCount(VTScrobbleService::ListenBrainz), 0);
    // Three playing_now notices and two listens make five requests. An empty queue alone does not
    // show that the notices have arrived, so the requests are awaited too.
    QVERIFY(server_->waitForRequests(kSubmit, 5));
    QStringList nowPlaying;
    int listens = 0;
    for (const VTRecordedRequest& request : server_->requestsFor(kSubmit)) {
        QString type;
        const QStringList entries = listensOf(request.body, &type);
        if (type == QLatin1String("playing_now"))
            nowPlaying += entries;
        else
            listens += static_cast<int>(entries.size());
        // Read for both kinds of request, so a playing_now notice must carry the same extra fields
        // as a listen.
        const QJsonObject info = QJsonDocument::fromJson(request.body)
                                     .object()["payload"][0]["track_metadata"]["additional_info"]
                                     .toObject();
        QCOMPARE(info.value(QStringLiteral("duration_ms")).toInt(), 200000);
        // Only the end is compared, since the record gives a bare path and a host may stand before
        // it.
        QVERIFY(info.value(QStringLiteral("origin_url")).toString().endsWith(QLatin1String("/subject/1/")));
        QCOMPARE(info.value(QStringLiteral("submission_client")).toString(), QStringLiteral("Vantle"));
    }
    QCOMPARE(nowPlaying.size(), 3);
    QVERIFY(!nowPlaying.join(QLatin1Char(' ')).contains(QLatin1String("Buy")));
    QCOMPARE(listens, 2);
}

void TestScrobbler::storedCredentialsFillIn() {
    // No token in the configuration: the stored one turns ListenBrainz on and goes with the listens.
    server_->answer(kSubmit, VTScriptedAnswer::json(R"({"status":"ok"})"));
    const QString path = dir_->filePath(QStringLiteral("scrobble-credentials"));
    // Written through one object and read through another on the same path, so the token really
    // passes through the file. Without a key store it is stored plain.
    VTScrobbleCredentials stored(path, nullptr);
    stored.listenBrainzToken = QStringLiteral("stored&token=\u00e9");
    QVERIFY(stored.save());
    // Both services start switched off and the token is cleared, so only the stored credentials
    // can switch ListenBrainz on.
    VTScrobbleSettings s = settings(false, false);
    s.listenBrainzToken.clear();
    VTScrobbler scrobbler(s, queuePath());
    scrobbler.useStoredCredentials(std::make_shared<VTScrobbleCredentials>(path, nullptr));
    QTRY_VERIFY(scrobbler.settings().listenBrainz);
    // The file holds no Last.fm session, so Last.fm must stay off.
    QVERIFY(!scrobbler.settings().lastfm);
    QVERIFY(scrobbler.addListen(listenNumber(1)));
    QVERIFY(server_->waitForRequests(kSubmit, 1));
    QCOMPARE(server_->requestsFor(kSubmit).at(0).header("Authorization"),
             "Token " + QStringLiteral("stored&token=\u00e9").toUtf8());
}

QTEST_GUILESS_MAIN(TestScrobbler)
#include "test_scrobbler.moc"
