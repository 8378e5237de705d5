// The share server's pieces without a process: the form reader, strict base64, the cipher against
// OpenSSL's command line, the rate limiter's clock.

#include "VTRateLimiter.h"
#include "VTShareCrypto.h"
#include "VTShareForm.h"
#include "VTShareHosts.h"
#include "VTSharePage.h"
#include "VTShareStore.h"
#include "VTTrustedProxies.h"

#include <QHash>
#include <QPair>
#include <QProcess>
#include <QSet>
#include <QTest>

class TestShareForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void form_data();
    void form();
    void base64_data();
    void base64();
    void sealMatchesOpenSsl();
    void rateLimiter();
    void hosts_data();
    void hosts();
    void proxies_data();
    void proxies();
    void codes();
    void escape_data();
    void escape();
};

void TestShareForm::form_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("title");
    // The six other keys of the form, so that most rows vary only t.
    const QByteArray tail = "&a=A&r=R&s=12d687&ss=ab12&i=&al=";
    QTest::newRow("plain") << QByteArray("t=T") + tail << true << "T";
    // Unlike in ordinary web form decoding, a plus does not turn into a space.
    QTest::newRow("plus is a plus") << QByteArray("t=a+b") + tail << true << "a+b";
    QTest::newRow("escaped ampersand") << QByteArray("t=a%26b") + tail << true << "a&b";
    QTest::newRow("utf-8") << QByteArray("t=%E6%99%B4") + tail << true << QStringLiteral("晴");
    QTest::newRow("image entry ignored") << QByteArray("t=T&im=%3CNSImage%3E") + tail << true << "T";
    QTest::newRow("order free") << QByteArray("al=&i=&ss=ab12&s=12d687&r=R&a=A&t=T") << true << "T";
    QTest::newRow("empty values") << QByteArray("t=&a=&r=&s=0&ss=&i=&al=") << true << "";
    // These bytes would decode to U+D800, half of a surrogate pair, which UTF-8 does not allow.
    QTest::newRow("surrogate") << QByteArray("t=%ED%A0%80") + tail << false << "";
    QTest::newRow("truncated utf-8") << QByteArray("t=%E6%99") + tail << false << "";
    // Decodes to U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("t=%F4%90%80%80") + tail << false << "";
    // The tail ends in "al=", so the value of al is an escape with one digit.
    QTest::newRow("escape cut short") << QByteArray("t=T") + tail + "%4" << false << "";
    QTest::newRow("delete character") << QByteArray("t=%7F") + tail << false << "";
    QTest::newRow("raw high byte") << QByteArray("t=\xe6\x99\xb4") + tail << false << "";
    QTest::newRow("pair without =") << QByteArray("t=T&x") + tail << false << "";
    QTest::newRow("trailing &") << QByteArray("t=T") + tail + "&" << false << "";
    // Seventeen hexadecimal digits starting with 1 need more than 64 bits.
    QTest::newRow("sid of 17 digits") << QByteArray("t=&a=&r=&s=12345678901234567&ss=&i=&al=") << false << "";
    QTest::newRow("ssid of 17") << QByteArray("t=&a=&r=&s=1&ss=12345678901234567&i=&al=") << false << "";
    QTest::newRow("https cover") << QByteArray("t=T&a=&r=&s=1&ss=&i=https://x/y.jpg&al=") << true << "T";
    // The scheme is fine here; the quote that %22 decodes to is what gets the form refused.
    QTest::newRow("cover with a quote") << QByteArray("t=T&a=&r=&s=1&ss=&i=https://x/%22&al=") << false << "";
    QTest::newRow("empty") << QByteArray() << false << "";
}

// A refusal must give a reason. The title is compared only after a successful parse, so that
// column means nothing in the refused rows.
void TestShareForm::form() {
    QFETCH(QByteArray, form);
    QFETCH(bool, valid);
    QFETCH(QString, title);
    std::string why;
    const auto r = VTShareForm::parse(form.toStdString(), &why);
    QCOMPARE(r.has_value(), valid);
    if (r)
        QCOMPARE(QString::fromStdString(r->title), title);
    else
        QVERIFY(!why.empty());
}

void TestShareForm::base64_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("two pads") << QByteArray("Zg==") << true;
    QTest::newRow("one pad") << QByteArray("Zm8=") << true;
    QTest::newRow("none") << QByteArray("Zm9v") << true;
    QTest::newRow("plus and slash") << QByteArray("+/+/") << true;
    QTest::newRow("url alphabet") << QByteArray("-_-_") << false;
    // In a lenient decoder Zg== and Zh== both give the byte 0x66. The h stands for 33, binary
    // 100001, so one of the four leftover bits is set; strict decoding accepts one spelling per
    // value.
    QTest::newRow("unused bits set") << QByteArray("Zh==") << false;
    QTest::newRow("pad inside") << QByteArray("Zg==Zm9v") << false;
    QTest::newRow("line break") << QByteArray("Zm9v\nZm9v") << false;
    // A space is what a plus becomes when a query is decoded as a web form.
    QTest::newRow("space for plus") << QByteArray(" /+/") << false;
    QTest::newRow("length") << QByteArray("Zm9") << false;
    // One character carries six bits, too few for a byte.
    QTest::newRow("three pads") << QByteArray("Z===") << false;
}

// Qt's decoder gives the expected bytes. Encoding them again must return the same text, which can
// hold only because non-canonical spellings are refused.
void TestShareForm::base64() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto decoded = VTShareCrypto::decodeBase64(text.toStdString());
    QCOMPARE(decoded.has_value(), valid);
    if (decoded) {
        QCOMPARE(QByteArray::fromStdString(*decoded), QByteArray::fromBase64(text));
        QCOMPARE(QByteArray::fromStdString(VTShareCrypto::encodeBase64(*decoded)), text);
    }
}

void TestShareForm::sealMatchesOpenSsl() {
    // A key of fewer than 32 bytes is filled with zero bytes: OpenSSL's -K pads the same way.
    const std::string key = "short key";
    const std::string iv = "0123456789abcdef";
    const std::string plain = "t=%E6%99%B4&a=A&r=R&s=12d687&ss=ab12&i=&al=";
    const std::string sealed = VTShareCrypto(key, iv).seal(plain);
    QProcess openssl;
    // The nine key bytes give 18 hex digits, filled with zeros on the right to 64 digits, the 32
    // bytes of an AES-256 key. -A makes openssl read the base64 as one line.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                   QStringLiteral("-A"), QStringLiteral("-base64"), QStringLiteral("-K"),
                   QString::fromLatin1(QByteArray::fromStdString(key).toHex().leftJustified(64, '0')),
                   QStringLiteral("-iv"), QString::fromLatin1(QByteArray::fromStdString(iv).toHex())});
    QVERIFY(openssl.waitForStarted());
    openssl.write(QByteArray::fromStdString(sealed) + '\n');
    // openssl reads until end of input, so without this it would not finish.
    openssl.closeWriteChannel();
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    QCOMPARE(openssl.readAllStandardOutput(), QByteArray::fromStdString(plain));
    QCOMPARE(VTShareCrypto(key, iv).open(sealed).value_or("none"), plain);
}

void TestShareForm::rateLimiter() {
    using namespace std::chrono_literals;
    VTRateLimiter limiter(60, 2, 2); // one a second, two saved up, two clients tracked
    const auto t0 = VTRateLimiter::Clock::time_point{} + 1000s;
    QVERIFY(limiter.allow("a", t0));
    QVERIFY(limiter.allow("a", t0));
    QVERIFY(!limiter.allow("a", t0));
    QVERIFY(limiter.allow("b", t0)); // per client
    QVERIFY(limiter.allow("a", t0 + 1s));
    QVERIFY(!limiter.allow("a", t0 + 1s));
    // A full table never refuses a newcomer: the client idle longest ("b") goes, the busy one stays.
    QVERIFY(limiter.allow("c", t0 + 1s));
    QCOMPARE(limiter.size(), std::size_t(2));
    QVERIFY(!limiter.allow("a", t0 + 1s));
    QVERIFY(limiter.allow("b", t0 + 1s)); // forgotten, so a fresh bucket; "c" was older than "a" now
    QVERIFY(!limiter.allow("a", t0 + 1s));
    VTRateLimiter off(0, 1);
    for (int i = 0; i < 100; ++i)
        QVERIFY(off.allow("a", t0));
}

void TestShareForm::hosts_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("albumPage");
    QTest::addColumn<bool>("cover");
    QTest::newRow("empty") << "" << true << true;
    QTest::newRow("a page of the site") << "https://music.example.org/subject/1/" << true << false;
    QTest::newRow("the site over http, upper case") << "HTTP://Music.Example.org/x" << true << false;
    QTest::newRow("the site without a path") << "https://music.example.org" << true << false;
    QTest::newRow("a host under the image wildcard")
        << "https://img3.pics.example.net/a.jpg" << false << true;
    QTest::newRow("the wildcard's own domain") << "https://pics.example.net/a.jpg" << false << false;
    QTest::newRow("a named image host") << "http://cover.example.com/a.jpg" << false << true;
    QTest::newRow("a look-alike suffix") << "https://evilpics.example.net/a.jpg" << false << false;
    QTest::newRow("user part") << "https://music.example.org@evil.example/" << false << false;
    QTest::newRow("port") << "https://music.example.org:444/" << false << false;
    QTest::newRow("a port the entry names") << "http://cover.example.com:8000/a.jpg" << false << true;
    QTest::newRow("another port") << "http://cover.example.com:8001/a.jpg" << false << false;
    QTest::newRow("an empty port") << "http://cover.example.com:/a.jpg" << false << false;
    QTest::newRow("another host") << "https://evil.example/" << false << false;
    QTest::newRow("not http") << "ftp://music.example.org/" << false << false;
    QTest::newRow("IPv6 literal") << "http://[::1]/" << false << false;
    QTest::newRow("percent in the host") << "http://music%2eexample.org/" << false << false;
}

void TestShareForm::hosts() {
    QFETCH(QString, url);
    QFETCH(bool, albumPage);
    QFETCH(bool, cover);
    VTShareHosts hosts;
    std::string error;
    QVERIFY(hosts.configure("https://music.example.org",
                            {"*.pics.example.net", "Cover.Example.com", "cover.example.com:8000"}, &error));
    QCOMPARE(hosts.allowsAlbumPage(url.toStdString()), albumPage);
    QCOMPARE(hosts.allowsCover(url.toStdString()), cover);
    // Nothing configured: only the empty address.
    VTShareHosts none;
    QVERIFY(none.configure("", {}, &error));
    QCOMPARE(none.allowsAlbumPage(url.toStdString()), url.isEmpty());
    QVERIFY(!hosts.configure("https://user@music.example.org", {}, &error));
    QVERIFY(!hosts.configure("", {"*"}, &error));
}

void TestShareForm::proxies_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("forwardedFor");
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("key");
    QTest::newRow("untrusted peer keeps its address") << "192.0.2.1"
                                                      << "198.51.100.1"
                                                      << "192.0.2.1"
                                                      << "192.0.2.1";
    QTest::newRow("trusted peer: the last hop") << "10.0.0.2"
                                                << "198.51.100.1"
                                                << "198.51.100.1"
                                                << "198.51.100.1";
    QTest::newRow("trusted hops skipped from the right") << "10.0.0.2"
                                                         << "198.51.100.1, 10.1.2.3, 10.0.0.3"
                                                         << "198.51.100.1"
                                                         << "198.51.100.1";
    QTest::newRow("a hop left of the client is not believed") << "10.0.0.2"
                                                              << "203.0.113.9, 198.51.100.1"
                                                              << "198.51.100.1"
                                                              << "198.51.100.1";
    QTest::newRow("no header: the proxy itself") << "10.0.0.2"
                                                 << ""
                                                 << "10.0.0.2"
                                                 << "10.0.0.2";
    QTest::newRow("garbage ends the walk") << "10.0.0.2"
                                           << "198.51.100.1, junk"
                                           << "10.0.0.2"
                                           << "10.0.0.2";
    QTest::newRow("IPv6 client by /64") << "fd00::5"
                                        << "2001:db8:aa:bb:1:2:3:4"
                                        << "2001:db8:aa:bb:1:2:3:4"
                                        << "2001:0db8:00aa:00bb::/64";
    QTest::newRow("trusted IPv6 network") << "fd00::5"
                                          << "[2001:db8::1]"
                                          << "[2001:db8::1]"
                                          << "2001:0db8:0000:0000::/64";
    QTest::newRow("IPv4-mapped peer") << "::ffff:192.0.2.1"
                                      << ""
                                      << "::ffff:192.0.2.1"
                                      << "192.0.2.1";
}

void TestShareForm::proxies() {
    QFETCH(QString, peer);
    QFETCH(QString, forwardedFor);
    QFETCH(QString, client);
    QFETCH(QString, key);
    VTTrustedProxies proxies;
    std::string error;
    QVERIFY(proxies.parse({"10.0.0.0/8", "fd00::/8"}, &error));
    const std::string who = proxies.clientOf(peer.toStdString(), forwardedFor.toStdString());
    QCOMPARE(QString::fromStdString(who), client);
    QCOMPARE(QString::fromStdString(VTTrustedProxies::rateKey(who)), key);
    QVERIFY(!proxies.parse({"10.0.0.0/33"}, &error));
    QVERIFY(!proxies.parse({"proxy.example"}, &error));
}

void TestShareForm::codes() {
    // Every letter of the 32 at every place, none far from its share: 6400 codes give each letter
    // 200 draws per place, so a letter never drawn (a biased reduction such as "% 31") or drawn
    // twice as often would happen by chance with a probability below 1e-40.
    constexpr int kCodes = 6400;
    constexpr int kLetters = 32;
    QSet<QString> seen;
    QHash<QPair<int, char>, int> counts;
    for (int i = 0; i < kCodes; ++i) {
        const std::string code = VTShareStore::newCode();
        QVERIFY(VTShareStore::isCode(code));
        seen.insert(QString::fromStdString(code));
        for (int place = 0; place < int(code.size()); ++place)
            ++counts[{place, code[std::size_t(place)]}];
    }
    QCOMPARE(seen.size(), kCodes);
    QCOMPARE(counts.size(), int(VTShareStore::kCodeLength) * kLetters);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() > kCodes / kLetters / 2 && it.value() < kCodes / kLetters * 2,
                 qPrintable(QStringLiteral("'%1' at %2: %3 times")
                                .arg(QChar(it.key().second))
                                .arg(it.key().first)
                                .arg(it.value())));
    QVERIFY(!VTShareStore::isCode("0123456789a"));
    QVERIFY(!VTShareStore::isCode("012345678i"));
}

void TestShareForm::escape_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    // The ampersand of each new entity must not be escaped again: < becomes &lt; and not &amp;lt;.
    QTest::newRow("markup") << "<a href='x'>&</a>"
                            << "&lt;a href=&#39;x&#39;&gt;&amp;&lt;/a&gt;";
    QTest::newRow("quote") << "\""
                           << "&quot;";
    QTest::newRow("plain") << QStringLiteral("晴天 - 周杰伦") << QStringLiteral("晴天 - 周杰伦");
}

void TestShareForm::escape() {
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(QString::fromStdString(VTSharePage::escape(text.toStdString())), html);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestShareForm)
#include "test_share_form.moc"
