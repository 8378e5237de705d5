// The station's ListenBrainz and Last.fm stand-ins with the program's own clients and scrobbler:
// token validation, the Last.fm desktop authentication, signed calls, and listens that all arrive,
// once and in order, across an outage the station is switched into.

#include "scrobble/VTLastfmClient.h"
#include "scrobble/VTListenBrainzClient.h"
#include "scrobble/VTScrobbler.h"
#include "service/VTHttpClient.h"

#include "VTStationProcess.h"
#include "VTTestHome.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Drives the program's scrobbling clients against one station process shared by all the tests. Qt
// Test runs the slots in the order declared, with initTestCase() first and cleanupTestCase() last,
// so the station's state carries over from test to test. The credentials come from the config file
// the station writes, and settings() turns them into client settings aimed at its address. The
// outage test counts every listen the station holds, so a test placed before it must not submit
// any.
class TestStationScrobble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void listenBrainzToken();
    void lastfmDesktopAuthentication();
    void everyListenArrivesOnceAcrossAnOutage();

private:
    VTScrobbleSettings settings() const;
    int failedSubmissions() const;

    VTTestHome home_;
    QTemporaryDir dir_;
    VTStationProcess station_;
    QJsonObject config_;
};

void TestStationScrobble::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString configPath = dir_.filePath(QStringLiteral("config.json"));
    // The file is read as soon as start() returns, so the station has to finish writing it before
    // it prints its listening line.
    QVERIFY(station_.start(
        {"--control", "--quiet", "--song-seconds", "6", "--scrobble", "--write-config", configPath}));
    QFile file(configPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    config_ = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY(!config_.value(QStringLiteral("listenBrainzToken")).toString().isEmpty());
    // The port is picked at run time, so this match shows that the file describes the running
    // station and not a fixed address.
    QCOMPARE(config_.value(QStringLiteral("lastfmBase")).toString(), station_.base());
}

void TestStationScrobble::cleanupTestCase() {
    // The shared client is closed while the station still runs, so no request of this process is
    // left open when the station is told to end. The exit code 0 is itself a check: a crash or a
    // forced kill gives -1.
    VTHttpClient::shared().shutdown();
    QCOMPARE(station_.stop(), 0);
}

VTScrobbleSettings TestStationScrobble::settings() const {
    VTScrobbleSettings s;
    s.listenBrainz = true;
    s.listenBrainzBase = station_.base();
    s.listenBrainzToken = config_.value(QStringLiteral("listenBrainzToken")).toString();
    s.lastfm = true;
    s.lastfmBase = station_.base();
    s.lastfmApiKey = config_.value(QStringLiteral("lastfmApiKey")).toString();
    s.lastfmSecret = config_.value(QStringLiteral("lastfmSecret")).toString();
    s.lastfmSessionKey = config_.value(QStringLiteral("lastfmSessionKey")).toString();
    // Short delays let several retries fit into the few seconds the QTRY macros wait by default.
    s.retryFirstMs = 20;
    s.retryMaxMs = 200;
    return s;
}

// Reads the control log from its start on each call, so the count covers the station's whole run.
// Only ListenBrainz submissions are counted, and the value() defaults make an entry without a path
// or status count as no failure.
int TestStationScrobble::failedSubmissions() const {
    int failed = 0;
    for (const auto& entry : station_.controlLog())
        if (entry.value("path", "") == "/1/submit-listens" && entry.value("status", 0) == 503)
            ++failed;
    return failed;
}

void TestStationScrobble::listenBrainzToken() {
    // The station's token holds "&", "=" and non-ASCII text.
    const QString token = settings().listenBrainzToken;
    QVERIFY(token.contains(QLatin1Char('&')) && token.contains(QLatin1Char('=')));
    VTListenBrainzClient good(station_.base(), token);
    bool reachable = false, valid = false;
    QString user;
    bool answered = false;
    good.validateToken([&](bool r, bool v, const QString& u) {
        reachable = r;
        valid = v;
        user = u;
        answered = true;
    });
    // QTRY_VERIFY runs the event loop while it waits, which lets the callback arrive. The flag is
    // needed because false is also a proper result for the other two values.
    QTRY_VERIFY(answered);
    QVERIFY(reachable && valid);
    QCOMPARE(user, QStringLiteral("demo"));

    // One added character makes the token wrong while the address stays right. The result must
    // then be reachable but not valid, which tells a refused token from a station that does not
    // answer.
    VTListenBrainzClient bad(station_.base(), token + QStringLiteral("x"));
    answered = false;
    bad.validateToken([&](bool r, bool v, const QString&) {
        reachable = r;
        valid = v;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QVERIFY(reachable && !valid);
}

void TestStationScrobble::lastfmDesktopAuthentication() {
    const VTScrobbleSettings s = settings();
    VTLastfmClient client(s.lastfmBase, s.lastfmApiKey, s.lastfmSecret);
    QString token;
    bool answered = false;
    client.getToken([&](VTScrobbleOutcome outcome, const QString& value, const QString&) {
        // A failing QCOMPARE returns from the lambda only. The answered flag then stays false, so
        // the wait below runs out and the test function stops too.
        QCOMPARE(outcome, VTScrobbleOutcome::Accepted);
        token = value;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QVERIFY(!token.isEmpty());

    // Not approved yet: the session is refused.
    VTScrobbleOutcome outcome = VTScrobbleOutcome::Accepted;
    // The outcome starts as Accepted, so the AuthError expected below can come only from the
    // callback.
    answered = false;
    client.getSession(token, [&](VTScrobbleOutcome o, const QString&, const QString&) {
        outcome = o;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QCOMPARE(outcome, VTScrobbleOutcome::AuthError);

    // The user approves in the browser (here: the test opens the page), then the session comes.
    const QUrl approval = client.approvalUrl(station_.base(), token);
    // get() supplies the host and port itself, so only the path and query of the approval address
    // are passed on. Both stay percent-encoded because they go into the request as they are.
    QCOMPARE(station_
                 .get(approval.path(QUrl::FullyEncoded).toStdString() + "?" +
                      approval.query(QUrl::FullyEncoded).toStdString())
                 .status,
             200);
    QString key, user;
    answered = false;
    // Uses the same token as the refused call, so the early attempt must not have used it up.
    client.getSession(token, [&](VTScrobbleOutcome o, const QString& k, const QString& u) {
        outcome = o;
        key = k;
        user = u;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QCOMPARE(outcome, VTScrobbleOutcome::Accepted);
    // The station hands out the session key it also wrote to the config, which is why the other
    // calls can sign in with settings() alone.
    QCOMPARE(key, s.lastfmSessionKey);
    QCOMPARE(user, QStringLiteral("demo"));

    // A wrong secret breaks the signature, which the station checks.
    VTLastfmClient forged(s.lastfmBase, s.lastfmApiKey, s.lastfmSecret + QStringLiteral("x"),
                          s.lastfmSessionKey);
    answered = false;
    QString message;
    // The API key and session key are the right ones, so only the signature made with the wrong
    // secret can be refused.
    forged.updateNowPlaying(VTListen{0, 1700000000, "A", "T", {}, {}, 200000},
                            [&](VTScrobbleOutcome o, const QString& m) {
                                outcome = o;
                                message = m;
                                answered = true;
                            });
    QTRY_VERIFY(answered);
    // The outcome still held Accepted from the call before, so a stale value cannot pass. A bad
    // signature is expected as Rejected, apart from the AuthError of an unapproved token.
    QCOMPARE(outcome, VTScrobbleOutcome::Rejected);
    QVERIFY2(message.contains(QLatin1String("error 13")), qPrintable(message));
}

void TestStationScrobble::everyListenArrivesOnceAcrossAnOutage() {
    // The outage is switched on before the scrobbler exists, so its first submissions already meet
    // it.
    QCOMPARE(station_.post("/_scrobble/fail", "").status, 200);
    VTScrobbler scrobbler(settings(), dir_.filePath(QStringLiteral("scrobble.sqlite")));
    QStringList expected;
    for (int i = 0; i < 60; ++i) {
        VTListen listen{0,
                        1700000000 + i * 200,
                        QStringLiteral("Artist"),
                        QStringLiteral("Song %1 \u00e9&=").arg(i),
                        QStringLiteral("Album"),
                        QString(),
                        200000};
        QVERIFY(scrobbler.addListen(listen));
        expected << QStringLiteral("Artist - Song %1 \u00e9&= @%2").arg(i).arg(listen.listenedAt);
    }
    // Two refused submissions show that the scrobbler kept trying during the outage, so the
    // recovery below tests a retry and not a first send.
    QTRY_VERIFY(failedSubmissions() >= 2);
    QCOMPARE(station_.post("/_scrobble/ok", "").status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(scrobbler.waitingCount(VTScrobbleService::ListenBrainz), 0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(scrobbler.waitingCount(VTScrobbleService::Lastfm), 0, 20000);
    // A batch leaves the queue when it is sent; the station counts it once its answer is written.
    const auto arrived = [this] {
        const nlohmann::json listens = station_.get("/_scrobble/listens").json();
        return listens["listenbrainz"].size() + listens["lastfm"].size();
    };
    // 60 listens to each of two services make 120.
    QTRY_COMPARE_WITH_TIMEOUT(arrived(), std::size_t(120), 20000);
    const nlohmann::json accepted = station_.get("/_scrobble/listens").json();
    QStringList listenBrainz, lastfm;
    for (const auto& line : accepted["listenbrainz"])
        listenBrainz << QString::fromStdString(line.get<std::string>());
    for (const auto& line : accepted["lastfm"])
        lastfm << QString::fromStdString(line.get<std::string>());
    // Comparing whole lists checks the order as well as the content, so a retried batch that
    // arrived after a later one would fail here.
    QCOMPARE(listenBrainz, expected);
    QCOMPARE(lastfm, expected);
    QCOMPARE(accepted["listenbrainzDuplicates"].get<int>(), 0);
    QCOMPARE(accepted["lastfmDuplicates"].get<int>(), 0);
}

// The guiless main creates a QCoreApplication, which gives the clients an event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestStationScrobble)
#include "test_station_scrobble.moc"
