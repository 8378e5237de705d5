// Sharing the playing song: the share dictionary and its lines, the sealed short-link request as
// the share server reads it, the nine targets, and every way the short link can fail to come.

#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTErrorLog.h"
#include "base/VTSettings.h"
#include "playback/VTShareComposer.h"
#include "service/VTHttpClient.h"
#include "service/VTShareLinkOperations.h"
#include "service/VTShareSeal.h"

#include "VTShareCrypto.h"
#include "VTShareForm.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <memory>

namespace {
// 32 bytes, the key size of AES-256, so it is used at full length; the IV below has the 16 bytes
// of one AES block.
const QByteArray kKey = "0123456789abcdefghijklmnopqrstuv";
const QByteArray kIV = "IV-of-this-test!";

// The base record for the cases below: they change or remove one field at a time. Its sid,
// 1234567, is 12d687 in hexadecimal, the form that is sent.
QVariantMap songRecord(const QString& title = QStringLiteral("T")) {
    return {{QStringLiteral("title"), title},
            {QStringLiteral("artist"), QStringLiteral("R")},
            {QStringLiteral("albumtitle"), QStringLiteral("A")},
            {QStringLiteral("sid"), QStringLiteral("1234567")},
            {QStringLiteral("ssid"), QStringLiteral("ab12")},
            {QStringLiteral("largePictureLocation"), QStringLiteral("http://img.test/lpic/s1.jpg")},
            {QStringLiteral("albumLocation"), QStringLiteral("http://music.test/subject/7/")}};
}

// The share server's answer is the bare link as plain text, so the tests script body and status
// directly.
VTScriptedAnswer text(int status, const QByteArray& body) {
    VTScriptedAnswer a;
    a.status = status;
    a.body = body;
    a.contentType = "text/plain";
    return a;
}

// What a share did, as seen through the desktop hooks and the notice.
struct Effects {
    // Addresses in encoded form, so that percent escapes are compared exactly as the browser would
    // get them.
    QStringList opened;
    // Not empty at the start, so that writing an empty text can be told from not writing at all.
    QString clipboard = QStringLiteral("old content");
    QStringList notices;
    // A hook that runs on another thread clears it, and nothing sets it again during the case.
    bool mainThreadOnly = true;
    // Set by the completion callback that runShare waits for; atomic, so the wait does not depend
    // on which thread that callback runs on.
    std::atomic<bool> finished = false;
};
} // namespace

// Qt Test calls init() and cleanup() around each case and each data row. Each row therefore starts
// with fresh effects, an unscripted server and the default test configuration, and may change them
// freely.
class TestShare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dictionary_data();
    void dictionary();
    void targets_data();
    void targets();
    void sealOpensWithOpenSsl();
    void sealReadByTheShareServer_data();
    void sealReadByTheShareServer();
    void requestQuery();
    void shareLinkRequestGivesUpAfterTwoSeconds();
    void shortLinksOffLogsOnce();
    void flow_data();
    void flow();
    void endToEndWithTheShareServer();

private:
    void configure(const QString& shareBase, const QByteArray& key, const QByteArray& iv);
    void runShare(int index, const QVariantMap& record);

    VTTestHome home;
    VTTestServer server;
    // The hooks and the share callbacks hold a plain pointer to this object, so it may be replaced
    // only when no share is running and the hooks are out.
    std::unique_ptr<Effects> effects;
};

void TestShare::initTestCase() {
    VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
    VTErrorLog::sharedErrorLog();
}

void TestShare::cleanupTestCase() {
    // The client is shared by the process, so it is shut down once at the end; in cleanup() it
    // would be gone for the next case.
    VTHttpClient::shared().shutdown();
}

void TestShare::configure(const QString& shareBase, const QByteArray& key, const QByteArray& iv) {
    // Starts from the compiled defaults instead of the current configuration, so nothing set by an
    // earlier case remains.
    VTConfig c = VTConfig::compiledDefaults();
    c.shareBase = shareBase;
    // Each service gets a different port, so an opened address shows which base was used. Nothing
    // connects to them, because the URL opener is replaced by a recording hook.
    c.microblogBase = QStringLiteral("http://127.0.0.1:1");
    c.fanfouBase = QStringLiteral("http://127.0.0.1:2");
    c.sinaWeiboBase = QStringLiteral("http://127.0.0.1:3");
    c.twitterBase = QStringLiteral("http://127.0.0.1:4");
    c.facebookBase = QStringLiteral("http://127.0.0.1:5");
    // An empty key and IV turn short links off; two cases below use that.
    c.shareKey = key;
    c.shareIV = iv;
    VTConfig::setCurrent(c);
}

void TestShare::init() {
    server.clearScripts();
    server.clearRequests();
    configure(server.baseUrl(), kKey, kIV);
    effects = std::make_unique<Effects>();
    Effects* e = effects.get();
    // Notes a wrong thread in a flag instead of checking here: a failed QVERIFY would only leave
    // the lambda, not the test.
    auto onMain = [e] {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            e->mainThreadOnly = false;
    };
    // Both hooks record the call and report success, so a share runs its full course without
    // touching the real browser or clipboard.
    VTDesktopHooks::install({.urlOpener =
                                 [e, onMain](const QUrl& url) {
                                     onMain();
                                     e->opened.append(QString::fromLatin1(url.toEncoded()));
                                     return true;
                                 },
                             .clipboardWriter =
                                 [e, onMain](const QString& text) {
                                     onMain();
                                     e->clipboard = text;
                                     return true;
                                 }});
}

void TestShare::cleanup() {
    // The installed hooks point into this case's effects, which the next init() destroys, so they
    // are removed first.
    VTDesktopHooks::install({});
}

// Starts a share and runs the event loop until it reports its end, which lets steps queued for the
// main thread happen. A case that shares twice must set finished back to false in between, or the
// second wait ends at once.
void TestShare::runShare(int index, const QVariantMap& record) {
    Effects* e = effects.get();
    VTShareComposer::share(
        index, record, [e](const QString& link) { e->notices.append(link); }, [e] { e->finished = true; });
    // The link request gives up after 2 s; the 30 s are a bound for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(e->finished.load(), 30000);
}

void TestShare::dictionary_data() {
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QStringList>("expected"); // t, a, r, s, ss, i, al; empty: no dictionary
    QTest::addColumn<QString>("textLine");
    QTest::addColumn<QString>("hashtagLine");
    // In the dictionary's order: the album "A" comes before the artist "R", while the text lines
    // put the artist first.
    const QStringList full{
        "T", "A", "R", "12d687", "ab12", "http://img.test/lpic/s1.jpg", "http://music.test/subject/7/"};
    QTest::newRow("sid 1234567 is 12d687") << songRecord() << full << "T - R <A>  "
                                           << "#nowplaying# #vantle# T - R <A>";
    // A number and a text with the same digits must give the same hexadecimal sid.
    QVariantMap number = songRecord();
    number[QStringLiteral("sid")] = 1234567;
    QTest::newRow("sid as a number") << number << full << "T - R <A>  "
                                     << "#nowplaying# #vantle# T - R <A>";
    // Only the sid is required. 255 becomes ff, and the text line keeps its separators around the
    // empty values.
    QVariantMap bare{{QStringLiteral("sid"), QStringLiteral("255")}};
    QTest::newRow("missing values are empty texts")
        << bare << QStringList{"", "", "", "ff", "", "", ""} << " -  <>  "
        << "#nowplaying# #vantle#  -  <>";
    // The dictionary and the lines hold plain text; percent escapes appear only when a form or an
    // address is built.
    QVariantMap chinese = songRecord(QStringLiteral("晴天"));
    chinese[QStringLiteral("artist")] = QStringLiteral("周杰伦");
    QTest::newRow("chinese") << chinese << QStringList{QStringLiteral("晴天"),
                                                       "A",
                                                       QStringLiteral("周杰伦"),
                                                       "12d687",
                                                       "ab12",
                                                       "http://img.test/lpic/s1.jpg",
                                                       "http://music.test/subject/7/"}
                             << QStringLiteral("晴天 - 周杰伦 <A>  ")
                             << QStringLiteral("#nowplaying# #vantle# 晴天 - 周杰伦 <A>");
    // Without a usable sid there is no dictionary at all, which the empty expected list stands
    // for.
    QVariantMap noSid = songRecord();
    noSid.remove(QStringLiteral("sid"));
    QTest::newRow("no sid: nothing") << noSid << QStringList() << ""
                                     << "";
    // "12a" would be valid hexadecimal, and its first two characters a valid decimal number. The
    // sid must be decimal as a whole, so neither reading is accepted.
    QVariantMap badSid = songRecord();
    badSid[QStringLiteral("sid")] = QStringLiteral("12a");
    QTest::newRow("sid not a number: nothing") << badSid << QStringList() << ""
                                               << "";
    // A sid that is present but empty must not be read as 0.
    QVariantMap emptySid = songRecord();
    emptySid[QStringLiteral("sid")] = QString();
    QTest::newRow("empty sid: nothing") << emptySid << QStringList() << ""
                                        << "";
}

void TestShare::dictionary() {
    QFETCH(QVariantMap, record);
    QFETCH(QStringList, expected);
    QFETCH(QString, textLine);
    QFETCH(QString, hashtagLine);
    const std::optional<VTParams> dict = VTShareComposer::shareDictionary(record);
    QCOMPARE(dict.has_value(), !expected.isEmpty());
    if (!dict)
        return;
    // The dictionary is a list of pairs and its order matters: the sealed form writes the fields
    // in this order.
    const QStringList keys{"t", "a", "r", "s", "ss", "i", "al"};
    QCOMPARE(dict->size(), keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QCOMPARE(dict->at(i).first, keys.at(i));
        QCOMPARE(dict->at(i).second.toString(), expected.at(i));
    }
    // The text line ends in two spaces and the hashtag line in none; the addresses in
    // targets_data() depend on that difference.
    QCOMPARE(VTShareComposer::textLine(*dict), textLine);
    QCOMPARE(VTShareComposer::hashtagLine(*dict), hashtagLine);
}

void TestShare::targets_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("url"); // empty: the index opens nothing
    // "T - R <A>" with its two trailing spaces, which must survive as %20%20.
    const QString line = QStringLiteral("T%20-%20R%20%3CA%3E%20%20");
    // The # signs must be escaped as %23, since a bare one would start the fragment and cut the
    // rest off the query.
    const QString tags = QStringLiteral("%23nowplaying%23%20%23vantle%23%20T%20-%20R%20%3CA%3E");
    // L stands for the link, as targets() passes it. The image address keeps its colon and
    // slashes, which are legal inside a query.
    QTest::newRow("1 microblog") << 1 << "T"
                                 << "http://127.0.0.1:1/!service/share?name=" + line +
                                        "&href=L&image=http://img.test/lpic/s1.jpg";
    QTest::newRow("2 fanfou") << 2 << "T"
                              << "http://127.0.0.1:2/sharer?d=" + line + "&t=T&u=L";
    // The hashtag line has no trailing spaces, so one space precedes the opening parenthesis; the
    // text line in the next row makes it three.
    QTest::newRow("3 sina weibo") << 3 << "T"
                                  << "http://127.0.0.1:3/share/share.php?title=" + tags + "%20(%20L%20)";
    QTest::newRow("4 twitter: the text line's two spaces, then \" ( \"")
        << 4 << "T"
        << "http://127.0.0.1:4/home?status=" + line + "%20(%20L%20)";
    QTest::newRow("5 facebook") << 5 << "T"
                                << "http://127.0.0.1:5/sharer.php?t=" + line + "&u=L";
    // The same page as index 4, but the link follows the text line directly, separated by that
    // line's own two spaces.
    QTest::newRow("6 twitter: text line, then the link") << 6 << "T"
                                                         << "http://127.0.0.1:4/home?status=" + line + "L";
    // Index 7 gives the same address as index 5.
    QTest::newRow("7 facebook") << 7 << "T"
                                << "http://127.0.0.1:5/sharer.php?t=" + line + "&u=L";
    // The page of index 3 again; here the two spaces stand between the link and the closing
    // parenthesis.
    QTest::newRow("8 sina weibo: two spaces before the parenthesis")
        << 8 << "T"
        << "http://127.0.0.1:3/share/share.php?title=" + tags + "%20(%20L%20%20)";
    // A bare & would end the d value after "Rock ", and a bare + may be read as a space, so they
    // must arrive as %26 and %2B, and the = as %3D.
    QTest::newRow("ampersand, equals and plus stay inside the value")
        << 2 << "Rock & Roll=1+1"
        << "http://127.0.0.1:2/"
           "sharer?d=Rock%20%26%20Roll%3D1%2B1%20-%20R%20%3CA%3E%20%20&t=Rock%20%26%20Roll%3D1%2B1&u=L";
    // Index 9 copies the link instead of opening a page, and 0 and 10 lie outside the targets;
    // none of the three yields an address.
    QTest::newRow("0 opens nothing") << 0 << "T"
                                     << "";
    QTest::newRow("9 opens nothing") << 9 << "T"
                                     << "";
    QTest::newRow("10 opens nothing") << 10 << "T"
                                      << "";
}

void TestShare::targets() {
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(QString, url);
    // Dereferenced without a check because songRecord() holds a numeric sid whatever the title is.
    const VTParams dict = *VTShareComposer::shareDictionary(songRecord(title));
    const std::optional<QUrl> target = VTShareComposer::targetURL(index, QStringLiteral("L"), dict);
    QCOMPARE(target.has_value(), !url.isEmpty());
    if (target)
        QCOMPARE(QString::fromLatin1(target->toEncoded()), url);
}

void TestShare::sealOpensWithOpenSsl() {
    // An independent reader: OpenSSL's command line, the key and IV given in hexadecimal.
    const VTParams dict = *VTShareComposer::shareDictionary(songRecord(QStringLiteral("晴天 & <b>")));
    // Checked before sealing, so a failure shows whether the form or the encryption is at fault.
    // Each Chinese character becomes three escaped UTF-8 bytes, while colons and slashes stay as
    // they are.
    const QByteArray form = VTShareSeal::sealedForm(dict).toUtf8();
    QCOMPARE(form, QByteArray(
                       "t=%E6%99%B4%E5%A4%A9%20%26%20%3Cb%3E&a=A&r=R&s=12d687&ss=ab12&i=http://img.test/lpic/"
                       "s1.jpg&al=http://music.test/subject/7/"));
    const std::optional<QByteArray> sealed = VTShareSeal::seal(form, kKey, kIV);
    QVERIFY(sealed);
    // The sealed text goes into a query, where a line break from wrapped base64 would not belong.
    QVERIFY(!sealed->contains('\n'));
    QProcess openssl;
    // With -K and -iv the key and IV are used as given, without a passphrase or salt, so the test
    // depends on the same raw values as the seal.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                   QStringLiteral("-A"), QStringLiteral("-base64"), QStringLiteral("-K"),
                   QString::fromLatin1(kKey.toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(kIV.toHex())});
    QVERIFY(openssl.waitForStarted());
    openssl.write(*sealed + '\n');
    // Ends openssl's input; without this it would go on waiting for more and not finish.
    openssl.closeWriteChannel();
    QVERIFY(openssl.waitForFinished(30000));
    // A wrong key normally leaves bad padding, which openssl reports with a non-zero exit code.
    QCOMPARE(openssl.exitCode(), 0);
    QCOMPARE(openssl.readAllStandardOutput(), form);
}

void TestShare::sealReadByTheShareServer_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("plain") << "T" << kKey;
    QTest::newRow("ampersand, equals, plus, percent") << "Rock & Roll = 100% + more" << kKey;
    QTest::newRow("chinese") << QStringLiteral("晴天") << kKey;
    // Five bytes must become the 32 of AES-256. The sealing and the opening side have to fill the
    // rest the same way, or the text cannot be opened.
    QTest::newRow("a short key is filled with zero bytes") << "T" << QByteArray("short");
}

// The round trip through the other side's code: what the application seals is opened by
// VTShareCrypto and split by VTShareForm, so a change of format on one side alone fails here.
void TestShare::sealReadByTheShareServer() {
    QFETCH(QString, title);
    QFETCH(QByteArray, key);
    const VTParams dict = *VTShareComposer::shareDictionary(songRecord(title));
    const std::optional<QByteArray> sealed =
        VTShareSeal::seal(VTShareSeal::sealedForm(dict).toUtf8(), key, kIV);
    QVERIFY(sealed);
    const auto plain = VTShareCrypto(key.toStdString(), kIV.toStdString()).open(sealed->toStdString());
    QVERIFY(plain);
    // Receives the parser's reason, which QVERIFY2 prints if the form is refused.
    std::string why;
    const auto record = VTShareForm::parse(*plain, &why);
    QVERIFY2(record, why.c_str());
    // The title must come back unescaped and whole; a mistake in escaping & or = would cut it or
    // shift text into another field.
    QCOMPARE(QString::fromStdString(record->title), title);
    QCOMPARE(QString::fromStdString(record->sidHex), QStringLiteral("12d687"));
    QCOMPARE(QString::fromStdString(record->ssid), QStringLiteral("ab12"));
    QCOMPARE(QString::fromStdString(record->albumPage), QStringLiteral("http://music.test/subject/7/"));
}

void TestShare::requestQuery() {
    // GET to the root; "key" and "sid" with the base64 "+", "/" and "=" unescaped. The title is
    // chosen so that the sealed text holds "=" and at least one of "+" and "/".
    server.answer(QStringLiteral("/"), text(200, "http://127.0.0.1:9/s/abc"));
    QString title;
    QByteArray sealed;
    // Tries up to 100 titles and stops at the first that fits, because the characters in a sealed
    // text cannot be chosen directly.
    for (int n = 0; n < 100 && title.isEmpty(); ++n) {
        const QString candidate = QStringLiteral("Query %1").arg(n);
        const VTParams dict = *VTShareComposer::shareDictionary(songRecord(candidate));
        // With the same key, IV and form the seal gives the same text each time, so this copy can
        // be compared with what the share sends later.
        const QByteArray s = *VTShareSeal::seal(VTShareSeal::sealedForm(dict).toUtf8(), kKey, kIV);
        if (s.endsWith('=') && (s.contains('+') || s.contains('/'))) {
            title = candidate;
            sealed = s;
        }
    }
    QVERIFY(!title.isEmpty());
    // Index 0 asks for the short link but opens and copies nothing, which leaves the request as
    // the one thing to look at.
    runShare(0, songRecord(title));
    const QList<VTRecordedRequest> requests = server.requestsFor(QStringLiteral("/"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, QStringLiteral("GET"));
    // Compares the raw query, since a decoded one would hide whether +, / and = had been escaped.
    QCOMPARE(requests.first().rawQuery, QStringLiteral("key=") + QString::fromLatin1(sealed) + "&sid=12d687");
}

// The short link is asked for while the user waits: the request gives up after 2 s of silence
// (a share server that does not answer must not hold the share for long), and its deadline is
// within a few times that.
void TestShare::shareLinkRequestGivesUpAfterTwoSeconds() {
    const VTParams dict = *VTShareComposer::shareDictionary(songRecord(QStringLiteral("Bound")));
    // There is a request only because init() has configured a key and IV.
    const std::optional<VTHttpRequest> request = VTService::shareLinkRequest(dict);
    QVERIFY(request);
    QCOMPARE(request->timeoutMs, 2000);
    // The time-out limits silence, the deadline the whole request: a server that sends a byte now
    // and then is still cut off within 6 s.
    QVERIFY(request->deadlineMs <= 3 * 2000);
    QCOMPARE(request->url.path(), QStringLiteral("/"));
}

void TestShare::shortLinksOffLogsOnce() {
    configure(server.baseUrl(), QByteArray(), QByteArray());
    // Both streams are captured, so the line is counted wherever the log writes it.
    VTStreamCapture err(VTStreamCapture::StandardError);
    VTStreamCapture out(VTStreamCapture::StandardOutput);
    runShare(1, songRecord());
    // Still true from the first share; left so, the next wait would end before the second share is
    // done.
    effects->finished = false;
    runShare(2, songRecord());
    const QByteArray log = err.text() + out.text();
    QCOMPARE(log.count("short links are off"), 1);
    // Without a key no request is made at all, rather than one that fails.
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(effects->opened.size(), 2); // both shared the album page
    QVERIFY(effects->opened.at(0).contains(QLatin1String("href=http://music.test/subject/7/")));
    // And with a key: nothing of the key or IV is ever written.
    configure(server.baseUrl(), kKey, kIV);
    // The key is now in use and the answer is an error, the situation in which a log line might
    // quote the request.
    server.answer(QStringLiteral("/"), text(500, ""));
    effects->finished = false;
    runShare(1, songRecord());
    const QByteArray all = err.text() + out.text();
    QVERIFY(!all.contains(kKey));
    QVERIFY(!all.contains(kIV));
}

// Targets that open a page fall back to the album page when no short link comes, while index 9 has
// no fallback and leaves the clipboard alone.
void TestShare::flow_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("answer"); // link, empty, 500, never, nul, script, nokey, nosid
    QTest::addColumn<bool>("requested");
    QTest::addColumn<QString>("opened");    // the one address opened, empty for none
    QTest::addColumn<QString>("clipboard"); // what the clipboard holds afterwards
    QTest::addColumn<QString>("notice");    // the link-copied notice, empty for none
    const QString old = QStringLiteral("old content");
    const QString link = QStringLiteral("http://127.0.0.1:9/s/short");
    // Ends at href=, so each row appends the link it expects there and then the image.
    const QString microblogWith =
        QStringLiteral("http://127.0.0.1:1/!service/share?name=T%20-%20R%20%3CA%3E%20%20&href=");
    const QString image = QStringLiteral("&image=http://img.test/lpic/s1.jpg");
    const QString album = QStringLiteral("http://music.test/subject/7/");
    QTest::newRow("1 with a short link") << 1 << "link" << true << microblogWith + link + image << old << "";
    QTest::newRow("1, 200 empty: the album page")
        << 1 << "empty" << true << microblogWith + album + image << old << "";
    QTest::newRow("1, 500: the album page")
        << 1 << "500" << true << microblogWith + album + image << old << "";
    QTest::newRow("1, time-out: the album page")
        << 1 << "never" << true << microblogWith + album + image << old << "";
    // The part before the zero byte is a complete link and is used; what follows it is ignored.
    QTest::newRow("1, body up to its zero byte")
        << 1 << "nul" << true << microblogWith + link + image << old << "";
    // Status 200 is not enough: the text must be a web address before it is put into a page's
    // address.
    QTest::newRow("1, an answer that is no web address")
        << 1 << "script" << true << microblogWith + album + image << old << "";
    QTest::newRow("1, no key: the album page")
        << 1 << "nokey" << false << microblogWith + album + image << old << "";
    // The notice carries the same link that went to the clipboard.
    QTest::newRow("9 copies the short link") << 9 << "link" << true << "" << link << link;
    QTest::newRow("9, 200 empty: nothing") << 9 << "empty" << true << "" << old << "";
    QTest::newRow("9, 500: nothing") << 9 << "500" << true << "" << old << "";
    QTest::newRow("9, time-out: nothing") << 9 << "never" << true << "" << old << "";
    QTest::newRow("9, no key: nothing") << 9 << "nokey" << false << "" << old << "";
    // The link is requested before the index is looked at, so even an index without a target
    // causes one request.
    QTest::newRow("0: link requested, nothing else") << 0 << "link" << true << "" << old << "";
    QTest::newRow("10: link requested, nothing else") << 10 << "link" << true << "" << old << "";
    // Without a sid there is no dictionary, hence no request; the share must still report its end,
    // or runShare would time out.
    QTest::newRow("no sid: nothing at all") << 1 << "nosid" << false << "" << old << "";
}

void TestShare::flow() {
    QFETCH(int, index);
    QFETCH(QString, answer);
    QFETCH(bool, requested);
    QFETCH(QString, opened);
    QFETCH(QString, clipboard);
    QFETCH(QString, notice);
    const QString root = QStringLiteral("/");
    const QByteArray link = "http://127.0.0.1:9/s/short";
    // The 500 answer carries a valid link, so only its status can make the share reject it. The
    // body with the zero byte is given its length, 9 for the zero and "trailing", because a plain
    // C string would end at the zero.
    if (answer == QLatin1String("link"))
        server.answer(root, text(200, link));
    else if (answer == QLatin1String("empty"))
        server.answer(root, text(200, ""));
    else if (answer == QLatin1String("500"))
        server.answer(root, text(500, link));
    else if (answer == QLatin1String("nul"))
        server.answer(root, text(200, link + QByteArray("\0trailing", 9)));
    else if (answer == QLatin1String("script"))
        server.answer(root, text(200, "javascript:alert(1)"));
    else if (answer == QLatin1String("never")) {
        VTScriptedAnswer held;
        held.neverAnswer = true; // only the client's 2 s time-out can end this request
        server.answer(root, held);
    } else if (answer == QLatin1String("nokey"))
        configure(server.baseUrl(), QByteArray(), QByteArray());
    QVariantMap record = songRecord();
    if (answer == QLatin1String("nosid"))
        record.remove(QStringLiteral("sid"));

    runShare(index, record);
    // Exactly one request, so a failed one is not repeated.
    QCOMPARE(server.requestsFor(root).size(), requested ? 1 : 0);
    QCOMPARE(effects->opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    QCOMPARE(effects->clipboard, clipboard);
    QCOMPARE(effects->notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    // Stays true in rows where no hook runs, so it counts only for rows that open an address or
    // write the clipboard.
    QVERIFY(effects->mainThreadOnly);
}

void TestShare::endToEndWithTheShareServer() {
    // Vantle's seal against the real share server: the copied short link opens the song's page.
    QTemporaryDir dir;
    const QString configPath = dir.filePath(QStringLiteral("share.json"));
    QFile config(configPath);
    QVERIFY(config.open(QIODevice::WriteOnly));
    // Access is limited to the owner before the key is written, so the file holds no key while
    // others could read it.
    config.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Port 0 lets the system pick a free port, which the test then reads from the server's output.
    config.write(
        "{\"port\":0,\"database\":\"shares.db\",\"site\":\"http://music.test\",\"imageHosts\":[\"img.test\"],"
        "\"shareKey\":\"" +
        kKey + "\",\"shareIV\":\"" + kIV + "\"}");
    // Closing flushes the file, so the server started next reads it complete.
    config.close();
    QProcess shareServer;
    // Error messages join the normal output, so a failed start can be explained by the check
    // below.
    shareServer.setProcessChannelMode(QProcess::MergedChannels);
    shareServer.start(QStringLiteral(VANTLE_SHARE_SERVER_PATH), {QStringLiteral("--config"), configPath});
    QVERIFY(shareServer.waitForStarted());
    QByteArray output;
    // The pattern ends with the newline, so a port number of which only the first digits have
    // arrived is not taken for the whole.
    QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)\n"));
    QRegularExpressionMatch m;
    // Each poll adds what has arrived and matches the whole text again, because the line may come
    // in pieces. The wait also ends when the server has exited, so a failed start does not take
    // the full minute.
    QTRY_VERIFY_WITH_TIMEOUT((output += shareServer.readAll(), m = listening.match(QString::fromUtf8(output)),
                              m.hasMatch() || shareServer.state() == QProcess::NotRunning),
                             60000);
    // Tells the two ways out of the wait apart and prints the server's output if it exited without
    // listening.
    QVERIFY2(m.hasMatch(), output.constData());
    const QString base = m.captured(1);
    configure(base, kKey, kIV);

    // Index 9 puts the short link on the clipboard, which gives the test an address to fetch. The
    // title holds markup to show that the page escapes it.
    runShare(9, songRecord(QStringLiteral("<i>Rock & Roll</i>")));
    QVERIFY2(effects->clipboard.startsWith(base + QStringLiteral("/s/")), qPrintable(effects->clipboard));
    // Compared with the clipboard because the end of the link is chosen by the server and not
    // known beforehand.
    QCOMPARE(effects->notices, QStringList{effects->clipboard});

    VTHttpRequest page;
    page.url = QUrl(effects->clipboard);
    page.timeoutMs = 10000;
    const VTHttpResponse response = VTHttpClient::shared().sendBlocking(page);
    QCOMPARE(response.statusCode, 200);
    // Escaped exactly once: & appears as &amp; and the tags as text, not as markup.
    QVERIFY(response.body.contains("<h1>&lt;i&gt;Rock &amp; Roll&lt;/i&gt;</h1>"));
    // The sid was sent as 12d687 and is decimal again here, followed by "g" and the ssid ab12.
    QVERIFY(response.body.contains("vantle://song?key=1234567gab12"));
    ::kill(pid_t(shareServer.processId()), SIGTERM);
    // Waits for the server to react to SIGTERM; exit code 0 then shows that it ended in good
    // order.
    QVERIFY(shareServer.waitForFinished(30000));
    QCOMPARE(shareServer.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestShare)
#include "test_share.moc"
