// End to end: the demo station and headless Vantle, on a private session bus with a temporary
// home. What a listener does (through MPRIS, as a desktop's media keys would) and what Vantle
// reports to the service (the station's request log) are checked together: the first list, a song
// starting, skip, like and unlike, a song played to its end, a link handed to the running program,
// a login restored from stored cookies after a restart, and recovery after the service failed five
// requests in a row.

#include "../station/VTStationProcess.h"
#include "VTMprisProbe.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <set>

using nlohmann::json;

namespace {
const char* kPassword = "e2e-pass-7";
const char* kCaptcha = "HJKLM";

bool isPlaylist(const json& e) {
    return e["path"] == "/j/mine/playlist";
}

std::string text(const json& e, const char* key) {
    return e.contains(key) && e[key].is_string() ? e[key].get<std::string>() : std::string();
}

// One parameter of the query the client sent, decoded; null when absent.
QString param(const json& e, const char* name) {
    const QUrlQuery q(QString::fromStdString(text(e, "query")));
    if (!q.hasQueryItem(QLatin1String(name)))
        return {};
    return q.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}
} // namespace

class TestE2EHeadless : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VTTestHome> home_;
    QTemporaryDir dir_;
    VTStationProcess station_;
    VTVantleProcess vantle_;
    QString config_;
    std::set<QString> played_; // every sid MPRIS showed

    // The first request log entry after `since` (a sequence number) that `match` accepts.
    bool waitForEntry(long since, const std::function<bool(const json&)>& match, int timeoutMs,
                      json* found = nullptr) {
        return VTMprisProbe::waitUntil(
            [&] {
                for (const json& e : station_.controlLog(since))
                    if (match(e)) {
                        if (found)
                            *found = e;
                        return true;
                    }
                return false;
            },
            timeoutMs);
    }

    long lastSeq() const {
        const json log = station_.controlLog();
        return log.empty() ? 0 : log.back()["seq"].get<long>();
    }

    QString playingSid() {
        if (VTMprisProbe::status() != QLatin1String("Playing"))
            return {};
        const QString sid = VTMprisProbe::sid();
        if (!sid.isEmpty())
            played_.insert(sid);
        return sid;
    }

    // Waits until a song starts that was not playing before, so an action has most of a song's
    // few seconds before the song ends by itself.
    QString waitForFreshSong(int timeoutMs = 15000) {
        const int before = vantle_.countLines(QStringLiteral("Playing: "));
        if (!vantle_.waitForLines(QStringLiteral("Playing: "), before + 1, timeoutMs))
            return {};
        QString sid;
        VTMprisProbe::waitUntil(
            [&] {
                sid = playingSid();
                return !sid.isEmpty();
            },
            5000);
        return sid;
    }

    bool startVantle() {
        return vantle_.start({QStringLiteral("--headless"), QStringLiteral("--config"), config_});
    }

private Q_SLOTS:
    void initTestCase() {
        home_ = std::make_unique<VTTestHome>();
        config_ = dir_.filePath(QStringLiteral("config.json"));
        QVERIFY(station_.start({QStringLiteral("--song-seconds"), QStringLiteral("6"),
                                QStringLiteral("--control"), QStringLiteral("--password"),
                                QString::fromLatin1(kPassword), QStringLiteral("--captcha"),
                                QString::fromLatin1(kCaptcha), QStringLiteral("--ads"), QStringLiteral("2"),
                                QStringLiteral("--write-config"), config_}));
    }

    void cleanupTestCase() {
        if (vantle_.isRunning())
            QCOMPARE(vantle_.stop(), 0);
        // The client filters advertisements (filterAds defaults to 1): the jingle never played.
        QVERIFY(!played_.count(QStringLiteral("9000001")));
        QCOMPARE(station_.stop(), 0);
    }

    void firstListAndFirstSong() {
        QVERIFY(startVantle());
        json first;
        QVERIFY(waitForEntry(
            0, [](const json& e) { return isPlaylist(e) && e["type"] == "n"; }, 20000, &first));
        QCOMPARE(text(first, "channel"), std::string("1")); // the default channel
        QVERIFY(!param(first, "h").isNull());
        QVERIFY(param(first, "h").isEmpty());                 // nothing reported yet
        QCOMPARE(param(first, "kbps"), QStringLiteral("64")); // no paid account
        QCOMPARE(param(first, "from"), QStringLiteral("mainsite"));
        QVERIFY(param(first, "r").size() >= 10);
        QVERIFY(vantle_.waitForLines(QStringLiteral("Playing: "), 1, 20000));
        QString sid;
        QVERIFY(VTMprisProbe::waitUntil([&] { return !(sid = playingSid()).isEmpty(); }, 10000));
        const auto songs = first["songs"].get<std::vector<std::string>>();
        QVERIFY(std::find(songs.begin(), songs.end(), sid.toStdString()) != songs.end());
    }

    void skipMovesOn() {
        const QString skipped = waitForFreshSong();
        QVERIFY(!skipped.isEmpty());
        const long since = lastSeq();
        QVERIFY(VTMprisProbe::next());
        json report;
        QVERIFY(waitForEntry(
            since, [](const json& e) { return isPlaylist(e) && e["type"] == "s"; }, 10000, &report));
        QCOMPARE(QString::fromStdString(text(report, "sid")), skipped);
        QVERIFY(param(report, "h").split(QLatin1Char('|')).contains(skipped + QStringLiteral(":s")));
        QVERIFY(VTMprisProbe::waitUntil(
            [&] {
                const QString s = playingSid();
                return !s.isEmpty() && s != skipped;
            },
            10000));
    }

    void likeAndUnlike() {
        const QString liked = waitForFreshSong();
        QVERIFY(!liked.isEmpty());
        const long since = lastSeq();
        QVERIFY(VTMprisProbe::previous()); // the previous-track key likes
        json r;
        QVERIFY(waitForEntry(
            since, [](const json& e) { return isPlaylist(e) && e["type"] == "r"; }, 5000, &r));
        QCOMPARE(QString::fromStdString(text(r, "sid")), liked);
        json state = station_.get("/_control/state").json();
        QVERIFY(state["listeners"]["anonymous"]["likes"].dump().find(liked.toStdString()) !=
                std::string::npos);

        QVERIFY(VTMprisProbe::previous()); // and, pressed again, unlikes
        json u;
        QVERIFY(waitForEntry(
            r["seq"].get<long>(), [](const json& e) { return isPlaylist(e) && e["type"] == "u"; }, 5000, &u));
        QCOMPARE(QString::fromStdString(text(u, "sid")), liked);
        state = station_.get("/_control/state").json();
        QVERIFY(state["listeners"]["anonymous"]["likes"].dump().find(liked.toStdString()) ==
                std::string::npos);
        // Liking does not interrupt the song.
        QCOMPARE(playingSid(), liked);
    }

    void songPlaysToItsEnd() {
        const QString sid = waitForFreshSong();
        QVERIFY(!sid.isEmpty());
        const long since = lastSeq();
        json end;
        // Six-second songs: the end report comes a few seconds later, for this very song.
        QVERIFY(waitForEntry(
            since, [](const json& e) { return isPlaylist(e) && e["type"] == "e"; }, 15000, &end));
        QCOMPARE(QString::fromStdString(text(end, "sid")), sid);
        QVERIFY(param(end, "h").split(QLatin1Char('|')).contains(sid + QStringLiteral(":e")));
        for (const json& e : station_.controlLog(since))
            QVERIFY(!(isPlaylist(e) && (e["type"] == "s" || e["type"] == "b")));
        QVERIFY(VTMprisProbe::waitUntil(
            [&] {
                const QString s = playingSid();
                return !s.isEmpty() && s != sid;
            },
            10000));
    }

    void linkIsHandedToTheRunningProgram() {
        // "Matcha Latte" is not on channel 1: only the start song can bring it here. The link goes
        // right after a song starts: a start song that arrives while another change is under way
        // (a song ending) is dropped by design.
        QVERIFY(!waitForFreshSong().isEmpty());
        const long since = lastSeq();
        QString output;
        QCOMPARE(VTVantleProcess::runOnce({QStringLiteral("vantle://song?key=5520312gd08ag")}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("handed")), qPrintable(output));
        json n;
        QVERIFY(waitForEntry(
            since, [](const json& e) { return isPlaylist(e) && e["type"] == "n"; }, 10000, &n));
        QCOMPARE(text(n, "startSid"), std::string("5520312"));
        QCOMPARE(text(n, "channel"), std::string("1")); // the start attribute carries the current channel
        QVERIFY(VTMprisProbe::waitUntil([&] { return playingSid() == QLatin1String("5520312"); }, 10000));
        QCOMPARE(VTMprisProbe::title(), QStringLiteral("Matcha Latte"));
    }

    void loginIsRestoredAfterARestart() {
        QCOMPARE(vantle_.stop(), 0);
        // The client's own login code logs in and stores the cookies, as the login form would.
        QProcess login;
        login.start(QStringLiteral(VANTLE_E2E_LOGIN_PATH),
                    {QStringLiteral("--config"), config_, QStringLiteral("--alias"),
                     QStringLiteral("demo@vantle.local"), QStringLiteral("--password"),
                     QString::fromLatin1(kPassword), QStringLiteral("--captcha"),
                     QString::fromLatin1(kCaptcha).toLower()});
        QVERIFY(login.waitForFinished(30000));
        const QString said = QString::fromUtf8(login.readAllStandardOutput());
        QVERIFY2(login.exitCode() == 0, qPrintable(said + QString::fromUtf8(login.readAllStandardError())));
        QVERIFY(said.contains(QStringLiteral("logged in as")));
        QVERIFY(QFile::exists(home_->dataFolder() + QStringLiteral("/cookies.json")));

        const long since = lastSeq();
        QVERIFY(startVantle());
        json info;
        QVERIFY(waitForEntry(
            since, [](const json& e) { return e["path"] == "/j/v2/user_info"; }, 20000, &info));
        QCOMPARE(text(info, "account"), std::string("58213907")); // the stored login cookie was sent
        json n;
        QVERIFY(waitForEntry(
            since, [](const json& e) { return isPlaylist(e) && e["type"] == "n"; }, 20000, &n));
        QCOMPARE(text(n, "account"), std::string("58213907"));
        // A paid account plays at the paid bit rate ("pro_musicQuality", 192 by default).
        QCOMPARE(param(n, "kbps"), QStringLiteral("192"));
        QVERIFY(waitForFreshSong(20000) != QString());
        // The account's channel lists were fetched with the login too.
        bool recent = false;
        for (const json& e : station_.controlLog(since))
            recent = recent || (e["path"] == "/j/explore/recent_chls" && text(e, "account") == "58213907");
        QVERIFY(recent);
    }

    void recoversWhenTheServiceComesBack() {
        QCOMPARE(vantle_.stop(), 0);
        QCOMPARE(station_.post("/_control/fail?count=5&mode=500&scope=playlist", "").status, 200);
        const long since = lastSeq();
        QVERIFY(startVantle());
        // Five tries of the first list, then the network error, and no sixth try on its own.
        auto faulted = [&] {
            int n = 0;
            for (const json& e : station_.controlLog(since))
                n += isPlaylist(e) && e["fault"] == "500";
            return n;
        };
        QVERIFY(VTMprisProbe::waitUntil([&] { return faulted() == 5; }, 20000));
        QVERIFY(vantle_.waitForLines(QStringLiteral("Error: "), 1, 10000));
        QTest::qWait(3000);
        int playlistRequests = 0;
        for (const json& e : station_.controlLog(since))
            playlistRequests += isPlaylist(e);
        QCOMPARE(playlistRequests, 5);
        QVERIFY(VTMprisProbe::status() != QLatin1String("Playing"));
        QCOMPARE(vantle_.countLines(QStringLiteral("Playing: ")), 0);

        // The service is back; the listener presses Next, and music plays again.
        const long before = lastSeq();
        QVERIFY(VTMprisProbe::next());
        QVERIFY(waitForEntry(
            before,
            [](const json& e) { return isPlaylist(e) && text(e, "fault").empty() && !e["songs"].empty(); },
            10000));
        QVERIFY(vantle_.waitForLines(QStringLiteral("Playing: "), 1, 15000));
        QVERIFY(VTMprisProbe::waitUntil([&] { return !playingSid().isEmpty(); }, 10000));
    }
};

QTEST_GUILESS_MAIN(TestE2EHeadless)
#include "test_e2e_headless.moc"
