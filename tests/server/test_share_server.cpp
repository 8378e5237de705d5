// vantle-share-server as a process on 127.0.0.1: sealed form → short link → page, and every way a
// request can be refused without anything being stored.

#include "VTShareCrypto.h"
#include "VTShareServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>

#include <string>
#include <utility>
#include <vector>

using Form = std::vector<std::pair<std::string, std::string>>;

namespace {
// Escapes everything but the unreserved characters, as the client writes each value.
std::string escapeValue(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // char may be signed, and a negative value would index before the start of hex. As
        // unsigned, the byte 0xE6 splits into 14 and 6 and is written %E6.
        const auto u = uint8_t(c);
        // Colon and slash stay as they are too, so the http links in the form are not escaped.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == ':' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

// Joins the pairs in the given order and escapes both sides: {"t", "a b"}, {"s", "1"} becomes
// t=a%20b&s=1. Repeated or unknown keys are kept, which the refusal rows rely on.
std::string encode(const Form& form) {
    std::string out;
    for (const auto& [k, v] : form) {
        if (!out.empty())
            out += '&';
        out += escapeValue(k) + "=" + escapeValue(v);
    }
    return out;
}

// The order matters to callers: roundTrip() overwrites entries 5 and 6 (i and al) by index, and
// refused_data() drops al with pop_back(). A test that changes sid must send the same value in the
// query, unless it wants a mismatch.
Form song(const std::string& title = "Song", const std::string& sid = "12d687") {
    return {{"t", title},
            {"a", "Album"},
            {"r", "Artist"},
            {"s", sid},
            {"ss", "ab12"},
            {"i", "http://img.example/lpic/s1.jpg"},
            {"al", "http://music.example/subject/1/"}};
}

// The default key and IV are the ones start() writes into the config, so the server can open the
// result. Passing another key changes only the key; the IV stays the same.
std::string seal(const std::string& plain, const std::string& key = VTShareServerProcess::kKey) {
    return VTShareCrypto(key, VTShareServerProcess::kIV).seal(plain);
}

QString textOf(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

class TestShareServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void oversized_data();
    void oversized();
    void replayStoresNothing();
    void rateLimit();
    void unknownCode_data();
    void unknownCode();
    void sharesSurviveRestart();
    void logNamesNoSecret();
    void keySources_data();
    void keySources();
    void badConfig_data();
    void badConfig();
    void clientBehindProxy_data();
    void clientBehindProxy();
    void dailyQuota();
    void expiredShare();
    void removeAndReload();
};

void TestShareServer::roundTrip_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("albumPage");
    QTest::addColumn<QString>("pageHas");
    QTest::addColumn<QString>("pageLacks");
    QTest::newRow("plain") << "Song"
                           << "http://img.example/c.jpg"
                           << "http://music.example/subject/1/"
                           << "<h1>Song</h1>"
                           << "";
    QTest::newRow("html in the title is escaped") << "<script>alert(1)</script>"
                                                  << ""
                                                  << ""
                                                  << "<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"
                                                  << "<script>";
    QTest::newRow("quotes and markup cannot open a tag") << "\"'><img src=x onerror=alert(1)>"
                                                         << ""
                                                         << ""
                                                         << "&quot;&#39;&gt;&lt;img src=x"
                                                         << "<img src=x";
    QTest::newRow("ampersand and plus survive") << "Rock & Roll + Jazz"
                                                << ""
                                                << ""
                                                << "<h1>Rock &amp; Roll + Jazz</h1>"
                                                << "";
    QTest::newRow("chinese") << QStringLiteral("晴天") << ""
                             << "" << QStringLiteral("<h1>晴天</h1>") << "";
    // The text "Play in Vantle" shows that a page was rendered at all; without it, the missing
    // image tag would prove little.
    QTest::newRow("no cover, no album page: no image, no album link") << "Song"
                                                                      << ""
                                                                      << ""
                                                                      << "Play in Vantle"
                                                                      << "<img";
}

// Shares one song, takes the code from the returned link and checks the page behind it. The song
// link expected there joins the sid in decimal, the letter g and the ssid ab12 from song().
void TestShareServer::roundTrip() {
    QFETCH(QString, title);
    QFETCH(QString, cover);
    QFETCH(QString, albumPage);
    QFETCH(QString, pageHas);
    QFETCH(QString, pageLacks);
    VTShareServerProcess server;
    QVERIFY(server.start({{"publicBase", "https://share.example"}}));
    Form form = song(title.toStdString());
    // Entries 5 and 6 of song() are the cover (i) and the album page (al).
    form[5].second = cover.toStdString();
    form[6].second = albumPage.toStdString();
    const std::string key = seal(encode(form));
    const VTShareReply reply = server.share(key, "12d687");
    QCOMPARE(reply.status, 200);
    const QRegularExpression shape(QStringLiteral("^https://share\\.example/s/([0-9a-z]{10})$"));
    const auto m = shape.match(textOf(reply.body));
    QVERIFY2(m.hasMatch(), reply.body.c_str());
    QCOMPARE(server.storedShares(), 1);

    const VTShareReply page = server.get("/s/" + m.captured(1).toStdString());
    QCOMPARE(page.status, 200);
    QVERIFY(QString::fromStdString(page.contentType).startsWith(QLatin1String("text/html")));
    const QString html = QString::fromUtf8(page.body.c_str());
    QVERIFY2(html.contains(pageHas), page.body.c_str());
    // Every string contains the empty string, so an empty column has to skip this check or it
    // would fail.
    if (!pageLacks.isEmpty())
        QVERIFY2(!html.contains(pageLacks), page.body.c_str());
    // 0x12d687 = 1234567: the song link names the sid in decimal, as the client's links do.
    QVERIFY(html.contains(QLatin1String("href=\"vantle://song?key=1234567gab12\"")));
    if (!albumPage.isEmpty())
        QVERIFY(html.contains(QLatin1String("href=\"") + albumPage + QLatin1Char('"')));
    // An exit code of 0 also shows that the server neither crashed nor had to be killed after
    // SIGTERM.
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::refused_data() {
    QTest::addColumn<QString>("target"); // the request target, built below from a tag
    const std::string good = seal(encode(song()));
    auto row = [](const char* name, const std::string& target) {
        QTest::newRow(name) << QString::fromStdString(target);
    };
    // Tampered: one character in the middle changed, which garbles a block of the plain form.
    std::string tampered = good;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    row("tampered ciphertext", "/?key=" + tampered + "&sid=12d687");
    // Flipping a bit of the next-to-last block corrupts the padding of the last one.
    std::string raw = *VTShareCrypto::decodeBase64(good);
    raw[raw.size() - 17] = char(raw[raw.size() - 17] ^ 0x5a);
    row("tampered padding", "/?key=" + VTShareCrypto::encodeBase64(raw) + "&sid=12d687");
    row("truncated by a block",
        "/?key=" + VTShareCrypto::encodeBase64(raw.substr(0, raw.size() - 16)) + "&sid=12d687");
    row("truncated base64", "/?key=" + good.substr(0, good.size() - 3) + "&sid=12d687");
    row("wrong key", "/?key=" + seal(encode(song()), "another key of thirty-two bytes!!") + "&sid=12d687");
    row("not base64", "/?key=%3C%3E%3C%3E&sid=12d687");
    row("empty key", "/?key=&sid=12d687");
    row("sid differs from the sealed s", "/?key=" + good + "&sid=12d688");
    row("sid in upper case", "/?key=" + seal(encode(song("Song", "12D687"))) + "&sid=12D687");
    row("sid with a leading zero", "/?key=" + seal(encode(song("Song", "012d687"))) + "&sid=012d687");
    row("sid not hexadecimal", "/?key=" + seal(encode(song("Song", "xyz"))) + "&sid=xyz");
    row("no sid", "/?key=" + good);
    row("no key", "/?sid=12d687");
    row("no query", "/");
    row("repeated sid", "/?key=" + good + "&sid=12d687&sid=12d687");
    row("unknown parameter", "/?key=" + good + "&sid=12d687&x=1");
    Form unknown = song();
    unknown.push_back({"zz", "1"});
    row("unknown form key", "/?key=" + seal(encode(unknown)) + "&sid=12d687");
    Form missing = song();
    missing.pop_back();
    row("form key missing", "/?key=" + seal(encode(missing)) + "&sid=12d687");
    Form twice = song();
    twice.push_back({"t", "again"});
    row("form key twice", "/?key=" + seal(encode(twice)) + "&sid=12d687");
    row("invalid UTF-8", "/?key=" + seal("t=%FF%FE&a=&r=&s=12d687&ss=ab12&i=&al=") + "&sid=12d687");
    row("overlong UTF-8", "/?key=" + seal("t=%C0%AF&a=&r=&s=12d687&ss=ab12&i=&al=") + "&sid=12d687");
    row("control character", "/?key=" + seal("t=a%0Ab&a=&r=&s=12d687&ss=ab12&i=&al=") + "&sid=12d687");
    row("bad escape", "/?key=" + seal("t=a%G1&a=&r=&s=12d687&ss=ab12&i=&al=") + "&sid=12d687");
    row("space in the plain form", "/?key=" + seal("t=a b&a=&r=&s=12d687&ss=ab12&i=&al=") + "&sid=12d687");
    row("cover not http",
        "/?key=" + seal("t=a&a=&r=&s=12d687&ss=ab12&i=javascript:alert(1)&al=") + "&sid=12d687");
    row("album page not http",
        "/?key=" + seal("t=a&a=&r=&s=12d687&ss=ab12&i=&al=data:text/html,x") + "&sid=12d687");
    row("ssid not alphanumeric", "/?key=" + seal("t=a&a=&r=&s=12d687&ss=a%26b&i=&al=") + "&sid=12d687");
    row("title too long", "/?key=" + seal(encode(song(std::string(513, 'x')))) + "&sid=12d687");
    // Addresses off the configured site and image host: a forged share must not link or load
    // from anywhere else.
    auto withAddresses = [](const std::string& cover, const std::string& albumPage) {
        Form f = song();
        f[5].second = cover;
        f[6].second = albumPage;
        return "/?key=" + seal(encode(f)) + "&sid=12d687";
    };
    row("album page on another host", withAddresses("", "https://phish.example/verify"));
    row("album page behind a user part", withAddresses("", "http://music.example@phish.example/"));
    row("album page on another port", withAddresses("", "http://music.example:8080/subject/1/"));
    row("album page on a look-alike host", withAddresses("", "http://music.example.phish.example/"));
    row("album page on a subdomain", withAddresses("", "http://evil.music.example/"));
    row("cover on another host", withAddresses("http://tracker.example/pixel.gif", ""));
    row("cover behind a user part", withAddresses("http://img.example@tracker.example/p.gif", ""));
    row("cover on an address literal", withAddresses("http://127.0.0.1/p.gif", ""));
}

// All refusals look the same to the sender: status 400 and an empty body. The count read from the
// database shows that nothing was stored before the request was turned down.
void TestShareServer::refused() {
    QFETCH(QString, target);
    VTShareServerProcess server;
    QVERIFY(server.start());
    const VTShareReply reply = server.get(target.toStdString());
    QCOMPARE(reply.status, 400);
    QCOMPARE(textOf(reply.body), QString());
    QCOMPARE(server.storedShares(), 0);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::oversized_data() {
    QTest::addColumn<int>("titleBytes");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<int>("status");
    QTest::newRow("title at the limit") << 512 << 0 << 200;
    // Base64 alone makes more than 8000 characters of this title, well over the 4096 set in
    // oversized(). The expected 414, where an overlong title gives 400, shows that the size is
    // checked before the form.
    QTest::newRow("target over the request limit") << 6000 << 0 << 414;
    // The target is short and valid here, so only the body of 20000 bytes can cause the refusal.
    QTest::newRow("body over the request limit") << 10 << 20000 << 413;
}

void TestShareServer::oversized() {
    QFETCH(int, titleBytes);
    QFETCH(int, bodyBytes);
    QFETCH(int, status);
    VTShareServerProcess server;
    QVERIFY(server.start({{"maxRequestBytes", 4096}}));
    const std::string target =
        "/?key=" + seal(encode(song(std::string(std::size_t(titleBytes), 'x')))) + "&sid=12d687";
    const VTShareReply reply =
        bodyBytes ? server.getWithBody(target, std::size_t(bodyBytes)) : server.get(target);
    QCOMPARE(reply.status, status);
    // Only the accepted row may leave a share behind.
    QCOMPARE(server.storedShares(), status == 200 ? 1 : 0);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::replayStoresNothing() {
    // The client's cipher is deterministic: sharing the same song again sends the same request.
    // It gets the same short link and stores nothing new.
    VTShareServerProcess server;
    QVERIFY(server.start());
    const std::string key = seal(encode(song()));
    const VTShareReply first = server.share(key, "12d687");
    QCOMPARE(first.status, 200);
    const VTShareReply again = server.share(key, "12d687");
    QCOMPARE(again.status, 200);
    QCOMPARE(textOf(again.body), textOf(first.body));
    QCOMPARE(server.storedShares(), 1);
    // Same sid but another title: the server must not treat two forms as the same share because
    // their sid matches.
    const VTShareReply other = server.share(seal(encode(song("Another"))), "12d687");
    QCOMPARE(other.status, 200);
    QVERIFY(other.body != first.body);
    QCOMPARE(server.storedShares(), 2);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::rateLimit() {
    // Three tokens and practically no refill: the fourth share of this client is refused.
    VTShareServerProcess server;
    // At 0.0001 a minute one token takes 10000 minutes, about a week, so none comes back during
    // the test.
    QVERIFY(server.start({{"shareRatePerMinute", 0.0001}, {"shareBurst", 3}}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(server.share(seal(encode(song("Song " + std::to_string(i)))), "12d687").status, 200);
    // The loop used the titles Song 0 to Song 2, so this is a new share and would add a fourth row
    // if it were let through.
    const VTShareReply over = server.share(seal(encode(song("Song 4"))), "12d687");
    QCOMPARE(over.status, 429);
    QCOMPARE(server.storedShares(), 3);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::unknownCode_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("well formed, not stored") << "/s/0123456789";
    QTest::newRow("too short") << "/s/abc";
    // Ten characters, the right length, so only the letters I, L, O and U make it invalid.
    QTest::newRow("outside the alphabet") << "/s/ILOU012345";
    // Decodes to a quote, a closing bracket and a <b> tag, the markup that unknownCode() looks for
    // in the reply.
    QTest::newRow("quote") << "/s/%22%3E%3Cb%3E";
    QTest::newRow("sql") << "/s/'%20OR%201=1--";
}

void TestShareServer::unknownCode() {
    QFETCH(QString, path);
    VTShareServerProcess server;
    QVERIFY(server.start());
    // Stores one share first, so a lookup that matches too much would have a row to find. With an
    // empty table every code would give 404 anyway.
    QCOMPARE(server.share(seal(encode(song())), "12d687").status, 200);
    const VTShareReply reply = server.get(path.toStdString());
    QCOMPARE(reply.status, 404);
    QVERIFY(reply.body.find("<b>") == std::string::npos);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::sharesSurviveRestart() {
    VTShareServerProcess server;
    QVERIFY(server.start());
    const VTShareReply reply = server.share(seal(encode(song("Kept"))), "12d687");
    QCOMPARE(reply.status, 200);
    QCOMPARE(server.stop(), 0);
    // Has to be checked before the second start(), which clears the collected output.
    QVERIFY(server.output().contains(QLatin1String("vantle-share-server: stopped")));
    // The same object keeps its folder: the config is written again, but shares.db stays as the
    // first run left it.
    QVERIFY(server.start());
    // Takes only the code after the last slash, since the second run picks a free port again and
    // may get a different one.
    const std::string code = reply.body.substr(reply.body.rfind('/') + 1);
    const VTShareReply page = server.get("/s/" + code);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.find("<h1>Kept</h1>") != std::string::npos);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::logNamesNoSecret() {
    VTShareServerProcess server;
    QVERIFY(server.start());
    const std::string key = seal(encode(song("Secret title")));
    QCOMPARE(server.share(key, "12d687").status, 200);
    // The sid does not match the sealed one, so the log gets a refused request next to the
    // accepted one and both kinds of line are checked.
    QCOMPARE(server.share(key, "12d688").status, 400);
    QCOMPARE(server.stop(), 0);
    // Read after stop(), so the lines written during shutdown are searched too.
    const QString log = server.output();
    QVERIFY(log.contains(QLatin1String("GET / 200 127.0.0.1")));
    QVERIFY(log.contains(QLatin1String("refused: sid differs")));
    // The first 16 characters of the sealed key are enough to find it even if the log shortened
    // it. The title is looked for both as plain text and as escaped in the form.
    for (const std::string& secret :
         {std::string(VTShareServerProcess::kKey), std::string(VTShareServerProcess::kIV), key.substr(0, 16),
          std::string("Secret title"), std::string("Secret%20title")})
        QVERIFY2(!log.contains(QString::fromStdString(secret)), secret.c_str());
}

void TestShareServer::keySources_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("config file") << "config";
    QTest::newRow("secret file (the client's config)") << "secret";
    QTest::newRow("environment wins over the file") << "environment";
    QTest::newRow("systemd credential") << "credential";
}

void TestShareServer::keySources() {
    QFETCH(QString, source);
    VTShareServerProcess server;
    nlohmann::json config = nlohmann::json::object();
    if (source == QLatin1String("secret")) {
        QFile secret(server.folder() + QStringLiteral("/client.json"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        secret.write(QByteArray::fromStdString(nlohmann::json{
            {"webBase", "http://127.0.0.1:1"},
            {"shareKey", VTShareServerProcess::kKey},
            {"shareIV", VTShareServerProcess::kIV}}.dump()));
        secret.close();
        config = {{"secretFile", "client.json"}, {"shareKey", nullptr}, {"shareIV", nullptr}};
    } else if (source == QLatin1String("credential")) {
        QVERIFY(QDir(server.folder()).mkdir(QStringLiteral("credentials")));
        QFile secret(server.folder() + QStringLiteral("/credentials/secret"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(QByteArray::fromStdString(nlohmann::json{
            {"shareKey", VTShareServerProcess::kKey},
            {"shareIV", VTShareServerProcess::kIV}}.dump()));
        secret.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), server.folder() + QStringLiteral("/credentials"));
        server.setEnvironment(env);
        config = {{"shareKey", nullptr}, {"shareIV", nullptr}};
    } else if (source == QLatin1String("environment")) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTLE_SHARE_KEY"), QString::fromLatin1(VTShareServerProcess::kKey));
        env.insert(QStringLiteral("VANTLE_SHARE_IV"), QString::fromLatin1(VTShareServerProcess::kIV));
        server.setEnvironment(env);
        config = {{"shareKey", "a key the environment replaces"}, {"shareIV", "an iv it replaces"}};
    }
    QVERIFY2(server.start(config), qPrintable(server.output()));
    QCOMPARE(server.share(seal(encode(song())), "12d687").status, 200);
    QCOMPARE(server.stop(), 0);
    // The secret file was written readable by everyone: the key's own file draws the warning.
    if (source == QLatin1String("secret"))
        QVERIFY2(server.output().contains(QLatin1String("client.json is readable by others")),
                 qPrintable(server.output()));
}

void TestShareServer::badConfig_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("message");
    QTest::newRow("no key") << R"({"port":0})"
                            << "the share key must be 1 to 32 bytes";
    // The key has 33 characters, one over the limit.
    QTest::newRow("key too long") << R"({"port":0,"shareKey":"0123456789abcdef0123456789abcdef0"})"
                                  << "the share key must be 1 to 32 bytes";
    // Differs from shareKey only in the case of one letter, so names are compared exactly and a
    // typing mistake is reported instead of ignored.
    QTest::newRow("unknown key") << R"({"port":0,"shareKey":"k","shareIV":"v","sharekey":"x"})"
                                 << "unknown key \"sharekey\"";
    // Valid JSON, but an array, so parsing succeeds and the type check has to refuse it.
    QTest::newRow("not an object") << "[1]"
                                   << "is not a JSON object";
}

// Runs the program directly, because start() would add the missing key and IV and so hide the
// first case.
void TestShareServer::badConfig() {
    QFETCH(QString, config);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("c.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8());
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(VANTLE_SHARE_SERVER_PATH), {QStringLiteral("--config"), file.fileName()});
    // Nothing signals the child: it has to give up by itself, where a good config would keep it
    // listening.
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 1);
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(output.contains(message), qPrintable(output));
    // The key in the "key too long" row begins with this text, so the error message must not quote
    // the key it complains about.
    QVERIFY(!output.contains(QLatin1String("0123456789abcdef")));
}

void TestShareServer::clientBehindProxy_data() {
    // Rate limit with one share saved up and no refill: a second share of the same client key is
    // refused, one of another key goes through. The addresses are only text in a header here.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("secondStatus");
    QTest::addColumn<QString>("logged");
    QTest::newRow("trusted proxy: clients told apart") << true << "192.0.2.7"
                                                       << "192.0.2.8" << 200 << "192.0.2.8";
    QTest::newRow("trusted proxy: one client limited") << true << "192.0.2.7"
                                                       << "192.0.2.7" << 429 << "192.0.2.7";
    QTest::newRow("the proxy's own hop is skipped") << true << "192.0.2.7, 127.0.0.1"
                                                    << "192.0.2.8, 127.0.0.1" << 200 << "192.0.2.8";
    QTest::newRow("a forged hop left of the client is ignored")
        << true << "203.0.113.1, 192.0.2.7"
        << "203.0.113.2, 192.0.2.7" << 429 << "192.0.2.7";
    QTest::newRow("untrusted peer: its header is ignored") << false << "192.0.2.7"
                                                           << "192.0.2.8" << 429 << "127.0.0.1";
    QTest::newRow("IPv6: one /64 is one client")
        << true << "2001:db8:1:2::1"
        << "2001:db8:1:2:ffff:ffff:ffff:ffff" << 429 << "2001:db8:1:2:";
    QTest::newRow("IPv6: another /64 is another client") << true << "2001:db8:1:2::1"
                                                         << "2001:db8:1:3::1" << 200 << "2001:db8:1:3::1";
    QTest::newRow("IPv4-mapped IPv6 counts as the IPv4 address")
        << true << "192.0.2.7"
        << "::ffff:192.0.2.7" << 429 << "::ffff:192.0.2.7";
}

void TestShareServer::clientBehindProxy() {
    QFETCH(bool, trusted);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, secondStatus);
    QFETCH(QString, logged);
    VTShareServerProcess server;
    nlohmann::json config = {{"shareRatePerMinute", 0.0001}, {"shareBurst", 1}};
    if (trusted)
        config["trustedProxies"] = {"127.0.0.1"};
    QVERIFY(server.start(config));
    const std::string target = "/?key=" + seal(encode(song("One"))) + "&sid=12d687";
    QCOMPARE(server.getWith(target, {{"X-Forwarded-For", first.toStdString()}}).status, 200);
    const std::string other = "/?key=" + seal(encode(song("Two"))) + "&sid=12d687";
    QCOMPARE(server.getWith(other, {{"X-Forwarded-For", second.toStdString()}}).status, secondStatus);
    QVERIFY2(server.waitForOutput(QStringLiteral("GET / %1 %2").arg(secondStatus).arg(logged)),
             qPrintable(server.output()));
}

void TestShareServer::dailyQuota() {
    // Two new shares a day per client; a repeat of a stored share costs nothing.
    VTShareServerProcess server;
    QVERIFY(server.start({{"dailyShareQuota", 2}}));
    const std::string first = seal(encode(song("One")));
    QCOMPARE(server.share(first, "12d687").status, 200);
    QCOMPARE(server.share(seal(encode(song("Two"))), "12d687").status, 200);
    QCOMPARE(server.share(seal(encode(song("Three"))), "12d687").status, 429);
    QCOMPARE(server.share(first, "12d687").status, 200);
    QCOMPARE(server.storedShares(), 2);
    QVERIFY(server.waitForOutput(QStringLiteral("over the daily quota")));
    QCOMPARE(server.stop(), 0);
    // The count is in the database: a restart does not reset it.
    QVERIFY(server.start({{"dailyShareQuota", 2}}));
    QCOMPARE(server.share(seal(encode(song("Three"))), "12d687").status, 429);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::expiredShare() {
    VTShareServerProcess server;
    QVERIFY(server.start({{"expiryDays", 30}}));
    const std::string key = seal(encode(song("Old")));
    const VTShareReply first = server.share(key, "12d687");
    QCOMPARE(first.status, 200);
    QCOMPARE(server.stop(), 0);
    // Made 31 days old in the file itself.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(server.databasePath().toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "UPDATE share SET created = created - 31 * 86400", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QVERIFY(server.start({{"expiryDays", 30}}));
    const std::string code = first.body.substr(first.body.rfind('/') + 1);
    QCOMPARE(server.get("/s/" + code).status, 404);
    const VTShareReply again = server.share(key, "12d687");
    QCOMPARE(again.status, 200);
    QVERIFY(again.body != first.body); // a fresh code for the same song
    QCOMPARE(server.get("/s/" + again.body.substr(again.body.rfind('/') + 1)).status, 200);
    QCOMPARE(server.storedShares(), 1);
    QCOMPARE(server.stop(), 0);
}

void TestShareServer::removeAndReload() {
    VTShareServerProcess server;
    QVERIFY(server.start());
    const VTShareReply reply = server.share(seal(encode(song("Taken down"))), "12d687");
    QCOMPARE(reply.status, 200);
    const std::string code = reply.body.substr(reply.body.rfind('/') + 1);
    QCOMPARE(server.get("/s/" + code).status, 200); // rendered and kept
    QString output;
    QCOMPARE(server.runOnce({QStringLiteral("--remove"), QString::fromStdString(code)}, &output), 0);
    QVERIFY2(output.contains(QStringLiteral("removed %1").arg(QString::fromStdString(code))),
             qPrintable(output));
    QCOMPARE(server.runOnce({QStringLiteral("--remove"), QString::fromStdString(code)}, &output), 1);
    QVERIFY2(output.contains(QLatin1String("no share")), qPrintable(output));
    QCOMPARE(server.runOnce({QStringLiteral("--remove"), QStringLiteral("<b>'x")}, &output), 1);
    QVERIFY(!output.contains(QLatin1String("<b>")));
    // SIGHUP reads the config again and forgets the rendered pages; the server goes on.
    server.signal(SIGHUP);
    QVERIFY(server.waitForOutput(QStringLiteral("config read again")));
    QCOMPARE(server.get("/s/" + code).status, 404);
    QCOMPARE(server.get("/healthz").status, 200);
    QCOMPARE(server.stop(), 0);
}

QTEST_GUILESS_MAIN(TestShareServer)
#include "test_share_server.moc"
