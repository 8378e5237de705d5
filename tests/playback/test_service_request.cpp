/*
 * Sends playlist requests to a scripted local server and checks which answers lead to a callback,
 * a diagnostic line or silence. The callback runs on the HTTP client's completion thread and
 * records into a shared Outcome under its mutex, while the test thread polls the call count. A
 * body that parses to a JSON object gives one callback, with or without a list; an unusable body
 * gives a diagnostic line and no callback; a failed connection gives neither. Further cases cover
 * the time-out, the addresses built from the configuration, the random string's shape, and the
 * query and cookies as the server receives them.
 */
#include "base/VTConfig.h"
#include "playback/VTPlaylistFetcher.h"
#include "service/VTCookieStore.h"
#include "service/VTUrlEncoding.h"

#include "VTStreamCapture.h"
#include "VTTestServer.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <memory>
#include <mutex>

namespace {
// A playlist answer whose one song record holds `depth` nested arrays.
QByteArray deepSongAnswer(int depth) {
    // The arrays are the value of the title, so a depth of 2 gives a title of [[]]. The text stays
    // valid JSON at any depth, which leaves the nesting as the one reason to refuse it.
    return R"({"r":0,"song":[{"sid":"1","title":)" + QByteArray("[").repeated(depth) +
           QByteArray("]").repeated(depth) + "}]}";
}
// Compared byte for byte, including the two spaces after the colons and the final newline.
const QByteArray kInvalidJsonLine = "sendRequest(forURL:callback:) ::  Invalid Json returned from server\n";

// Of a captured standard error stream, the request helper's diagnostic lines (the log lines of other layers,
// such as a refused answer, are theirs).
QByteArray diagnosticLines(const QByteArray& text) {
    QByteArray out;
    // Splitting takes the newlines away, so each kept line gets its own back. The empty piece
    // after a final newline fails the prefix test and adds nothing.
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("sendRequest("))
            out += line + '\n';
    return out;
}

// Shared between the test and the callback through a shared_ptr, so a callback that comes after
// the test function has returned still has valid memory to write to.
struct Outcome {
    std::mutex mutex;
    // A count rather than a flag, so that a second, unwanted callback can be told from the first.
    int calls = 0;
    // Empty both before a call and after a call without a list; the count tells the two apart.
    std::optional<VTPlaylistFetcher::SongList> list;
    QThread* thread = nullptr;
};

// Returns while the request may still be running. Callers wait for the count to change before they
// read the other fields.
std::shared_ptr<Outcome> request(const QString& url, int timeoutMs = VTPlaybackTimings{}.requestTimeoutMs) {
    auto outcome = std::make_shared<Outcome>();
    VTPlaylistFetcher::sendRequestForURL(
        url,
        [outcome](const std::optional<VTPlaylistFetcher::SongList>& list) {
            // One lock covers the three writes, so a reader that sees the new count under the
            // mutex also sees the list and thread that belong to it.
            std::lock_guard lock(outcome->mutex);
            ++outcome->calls;
            outcome->list = list;
            outcome->thread = QThread::currentThread();
        },
        timeoutMs);
    return outcome;
}

// Polled by QTRY_COMPARE while the callback may be writing, hence the lock.
int callsOf(const std::shared_ptr<Outcome>& o) {
    std::lock_guard lock(o->mutex);
    return o->calls;
}
} // namespace

class TestServiceRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void constants() {
        // The configuration is shared by the whole process. The case changes a copy and puts the
        // saved one back before the part that does not depend on it.
        const VTConfig saved = VTConfig::current();
        VTConfig c = saved;
        c.webBase = QStringLiteral("https://douban.fm");
        VTConfig::setCurrent(c);
        // These addresses are worked out on each call from the current base, so the same calls
        // give different results after the base changes below.
        QCOMPARE(VTPlaylistFetcher::PLAYLIST_FETCH_URL_BASE(),
                 QStringLiteral("https://douban.fm/j/mine/playlist"));
        QCOMPARE(VTPlaylistFetcher::DOUBAN_ALBUM_GET_URL(),
                 QStringLiteral("https://douban.fm/j/app/radio/people"));
        QCOMPARE(VTPlaylistFetcher::DOUBAN_FM_ORIGIN_URL(), QStringLiteral(".douban.fm"));
        c.webBase = QStringLiteral("http://localhost:8080");
        VTConfig::setCurrent(c);
        QCOMPARE(VTPlaylistFetcher::PLAYLIST_FETCH_URL_BASE(),
                 QStringLiteral("http://localhost:8080/j/mine/playlist"));
        // The origin is the base's host behind a dot; scheme and port are dropped.
        QCOMPARE(VTPlaylistFetcher::DOUBAN_FM_ORIGIN_URL(), QStringLiteral(".localhost"));
        VTConfig::setCurrent(saved);
        // The letters travel in the query's type parameter, so they are part of the protocol with
        // the service and cannot be renumbered or reused freely.
        const QStringList types{
            VTPlaylistFetcher::kFetchPlaylistTypeNew,     VTPlaylistFetcher::kFetchPlaylistTypeEnd,
            VTPlaylistFetcher::kFetchPlaylistTypePlaying, VTPlaylistFetcher::kFetchPlaylistTypeSkip,
            VTPlaylistFetcher::kFetchPlaylistTypeRate,    VTPlaylistFetcher::kFetchPlaylistTypeUnrate,
            VTPlaylistFetcher::kFetchPlaylistTypeBye};
        QCOMPARE(types, (QStringList{"n", "e", "p", "s", "r", "u", "b"}));
    }

    void randomStringShape() {
        // Matches five hexadecimal digits and then a number right-aligned in five columns, such as
        // "a1b2c" followed by "   7f". The pattern alone would also take four spaces before eight
        // digits; the size check below rules that out.
        static const QRegularExpression shape(QStringLiteral("^([0-9a-f]{5})( {0,4}[0-9a-f]{1,8})$"));
        QSet<QString> seen;
        int padded = 0;
        for (int i = 0; i < 20000; ++i) {
            const QString s = VTPlaylistFetcher::randomString();
            const auto m = shape.match(s);
            QVERIFY2(m.hasMatch(), qPrintable(s));
            // Read back as a number to exclude a leading zero: "0abcd" fits the pattern but is
            // 43981, below 0x10000 (65536), and fails.
            const uint first = m.captured(1).toUInt(nullptr, 16);
            QVERIFY2(first >= 0x10000 && first <= 0xfffff, qPrintable(s));
            const QString second = m.captured(2);
            QVERIFY2(second.size() >= 5 && second.size() <= 8, qPrintable(s));
            // "   7f" trims to two digits and must be max(5, 2) = 5 wide; "1234567" has seven and
            // must be 7 wide, without padding.
            const QString digits = second.trimmed();
            // Right-aligned in five: spaces only while the number has fewer than five digits.
            QCOMPARE(second.size(), std::max<qsizetype>(5, digits.size()));
            // A lone "0" is a valid number, but "0007f" would mean the padding was done with zeros
            // instead of spaces.
            QVERIFY2(digits.size() == 1 || digits.front() != QLatin1Char('0'), qPrintable(s));
            padded += second.startsWith(QLatin1Char(' ')) ? 1 : 0;
            seen.insert(s);
        }
        // Allows up to nine repeats among the 20000 draws; a generator that is stuck or has a
        // short cycle fails here.
        QVERIFY(seen.size() > 19990);
        // About 1 in 65536 draws pads the second part; not asserted, the format check above covers it.
        Q_UNUSED(padded);
    }

    void outcomes_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Opposite to invalidLine in each row: an answer either reaches the callback or is
        // reported on standard error.
        QTest::addColumn<bool>("called");
        QTest::addColumn<int>("songs"); // -1: called with no list
        QTest::addColumn<bool>("invalidLine");

        QTest::newRow("song list") << QByteArray(R"({"r":0,"song":[{"sid":"1","title":"A"},{"sid":"2"}]})")
                                   << 200 << true << 2 << false;
        // An empty list is still a list, unlike the rows with -1, where the callback receives no
        // value.
        QTest::newRow("empty song list") << QByteArray(R"({"song":[]})") << 200 << true << 0 << false;
        // The body alone decides: a usable list is delivered even with status 500.
        QTest::newRow("status not examined")
            << QByteArray(R"({"song":[{"sid":"1"}]})") << 500 << true << 1 << false;
        // An object without a usable song list still calls back, so the caller learns that the
        // service answered.
        QTest::newRow("r 0 without song") << QByteArray(R"({"r":0})") << 200 << true << -1 << false;
        QTest::newRow("empty object") << QByteArray("{}") << 200 << true << -1 << false;
        QTest::newRow("song not a list")
            << QByteArray(R"({"song":{"sid":"1"}})") << 200 << true << -1 << false;
        // One wrong element discards the whole list; the valid record before it is not delivered.
        QTest::newRow("song list holding a non-object")
            << QByteArray(R"({"song":[{"sid":"1"},3]})") << 200 << true << -1 << false;
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << 200 << false << -1 << true;
        QTest::newRow("empty body") << QByteArray() << 200 << false << -1 << true;
        // A top level that is not an object takes the same path as a page of HTML, even when the
        // text is JSON.
        QTest::newRow("top-level list") << QByteArray("[]") << 200 << false << -1 << true;
        QTest::newRow("bare number") << QByteArray("42") << 200 << false << -1 << true;
        QTest::newRow("bare text") << QByteArray("\"ok\"") << 200 << false << -1 << true;
    }
    void outcomes() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, called);
        QFETCH(int, songs);
        QFETCH(bool, invalidLine);
        VTTestServer server;
        server.answer(QStringLiteral("/j/mine/playlist"), VTScriptedAnswer::json(body, status));
        // Capturing starts before the request, so a line written early is not missed.
        VTStreamCapture out(VTStreamCapture::StandardError);
        auto o = request(server.baseUrl() + QStringLiteral("/j/mine/playlist?type=n&channel=0"));
        // Waits for whichever sign the row expects, since a refused answer has no callback to wait
        // for.
        if (called)
            QTRY_COMPARE(callsOf(o), 1);
        else
            QVERIFY(out.waitFor(kInvalidJsonLine));
        QTest::qWait(100); // a second call or a stray line would show by now
        out.stop();
        QCOMPARE(callsOf(o), called ? 1 : 0);
        // Comparing the whole text also proves that the line was written once and not repeated.
        QCOMPARE(diagnosticLines(out.text()), invalidLine ? kInvalidJsonLine : QByteArray());
        if (!called)
            return;
        // Read without the lock: callsOf took the mutex after the callback had released it, so the
        // writes to thread and list are already visible.
        QCOMPARE(o->thread, VTHttpClient::shared().completionThread());
        QCOMPARE(o->list.has_value(), songs >= 0);
        // With 0 songs the list exists but is empty, and first() would have no element to return.
        if (songs > 0) {
            QCOMPARE(o->list->size(), songs);
            const QVariantMap first = o->list->first().toMap();
            QCOMPARE(first.value(QStringLiteral("sid")).toString(), QStringLiteral("1"));
            // Only the two-song row gives its first record a title. The check of the second sid
            // shows that the order is kept.
            if (songs == 2) {
                QCOMPARE(first.value(QStringLiteral("title")).toString(), QStringLiteral("A"));
                QCOMPARE(o->list->at(1).toMap().value(QStringLiteral("sid")).toString(), QStringLiteral("2"));
            }
        }
    }

    void silentFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection dropped mid-body") << "drop";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("unparsable address") << "unparsable";
        QTest::newRow("relative address") << "relative";
        QTest::newRow("not http") << "ftp";
    }
    void silentFailures() {
        QFETCH(QString, kind);
        VTTestServer server;
        // Spaces after JSON are legal, so the full body would produce a callback with one song.
        // Dropping the connection after 10 bytes ends it inside the object.
        VTScriptedAnswer cut = VTScriptedAnswer::json(R"({"song":[{"sid":"1"}]})" + QByteArray(4000, ' '));
        cut.dropAfterBytes = 10;
        server.answer(QStringLiteral("/j/mine/playlist"), cut);
        QString url;
        if (kind == QLatin1String("drop"))
            url = server.baseUrl() + QStringLiteral("/j/mine/playlist");
        else if (kind == QLatin1String("refused")) {
            // This server lives only until the end of the block, so nothing listens on its port
            // when the request goes out.
            VTTestServer closed;
            url = closed.baseUrl() + QStringLiteral("/j/mine/playlist");
        } else if (kind == QLatin1String("unparsable"))
            url = QStringLiteral("http://[::1/j/mine/playlist");
        else if (kind == QLatin1String("relative"))
            url = QStringLiteral("/j/mine/playlist?type=n");
        else
            url = QStringLiteral("ftp://127.0.0.1:%1/j/mine/playlist").arg(server.port());
        VTStreamCapture out(VTStreamCapture::StandardError);
        auto o = request(url);
        // Shows that the request really reached the server, so the silence comes from the dropped
        // connection.
        if (kind == QLatin1String("drop"))
            QVERIFY(server.waitForRequests(QStringLiteral("/j/mine/playlist"), 1));
        QTest::qWait(300); // nothing observable happens on these paths; give a wrong call time to show
        out.stop();
        QCOMPARE(callsOf(o), 0);
        QCOMPARE(diagnosticLines(out.text()), QByteArray());
        // The ftp address uses this server's own port, so a client that ignored the scheme would
        // leave a request here.
        if (kind != QLatin1String("drop"))
            QCOMPARE(server.requestsFor(QStringLiteral("/j/mine/playlist")).size(), 0);
    }

    void timeOutMeansNoCallback() {
        VTTestServer server;
        VTScriptedAnswer late = VTScriptedAnswer::json(R"({"song":[{"sid":"1"}]})");
        late.delayMs = 900; // would call back at 0.9 s without the time-out
        server.answer(QStringLiteral("/j/mine/playlist"), late);
        VTScriptedAnswer never = VTScriptedAnswer::json("{}");
        never.neverAnswer = true;
        server.answer(QStringLiteral("/never"), never);
        auto o = request(server.baseUrl() + QStringLiteral("/j/mine/playlist"), 250);
        auto n = request(server.baseUrl() + QStringLiteral("/never"), 250);
        // The request did arrive, so the missing callback is due to the time-out and not to a
        // failure to send.
        QVERIFY(server.waitForRequests(QStringLiteral("/j/mine/playlist"), 1));
        // Longer than the 900 ms delay, so a callback for the late answer would have come by now.
        QTest::qWait(1500);
        QCOMPARE(callsOf(o), 0);
        QCOMPARE(callsOf(n), 0);
        server.stop();
    }

    void queryAndCookiesAsGiven() {
        // The cookie store is shared by the process; a cookie left by other code could add to the
        // header compared below.
        VTCookieStore::shared().clear();
        VTTestServer server;
        server.answer(QStringLiteral("/j/app/radio/people"), VTScriptedAnswer::json(R"({"song":[]})"));
        QNetworkCookie bid("bid", "abc");
        bid.setDomain(QStringLiteral("127.0.0.1"));
        bid.setPath(QStringLiteral("/"));
        VTCookieStore::shared().setCookie(bid);
        const QString query =
            urlEncodedString({{QStringLiteral("type"), QStringLiteral("n")},
                              {QStringLiteral("context"), QStringLiteral("channel:0|subject_id:12 3")},
                              {QStringLiteral("app_name"), QStringLiteral("radio_desktop_win")}});
        auto o = request(server.baseUrl() + QStringLiteral("/j/app/radio/people?") + query);
        QTRY_COMPARE(callsOf(o), 1);
        // The callback has run, so the server has recorded the request and first() has an element.
        const VTRecordedRequest seen = server.requestsFor(QStringLiteral("/j/app/radio/people")).first();
        QCOMPARE(seen.method, QStringLiteral("GET"));
        // The query already holds percent escapes. Escaping it again on the way out would turn
        // each % into %25 and fail here.
        QCOMPARE(seen.rawQuery, query);
        QCOMPARE(seen.cookieHeader, QByteArray("bid=abc"));
        VTCookieStore::shared().clear();
    }
    // Reproduced crash: the conversion of a deep song record overflowed the completion thread's
    // stack. It is refused before conversion, with one line that names the request, and the
    // callback is not called (the unparsable-answer path).
    void deepSongRecordIsRefused() {
        VTTestServer server;
        // 50000 levels is far beyond the limit of 32 that the expected line names.
        server.answer("/j/mine/playlist", VTScriptedAnswer::json(deepSongAnswer(50000)));
        VTStreamCapture err(VTStreamCapture::StandardError);
        auto calls = std::make_shared<std::atomic<int>>(0);
        VTPlaylistFetcher::sendRequestForURL(server.baseUrl() + "/j/mine/playlist?type=n",
                                             [calls](const auto&) { ++*calls; });
        // The line gives the path without the query string.
        QVERIFY(err.waitFor("Rejected answer: /j/mine/playlist: nests deeper than 32 levels\n"));
        // A second request on the same completion context proves the first has been handled.
        server.answer("/j/mine/playlist", VTScriptedAnswer::json(R"({"song":[]})"));
        // A counter of its own, so a late callback of the first request cannot pass for the
        // second.
        auto after = std::make_shared<std::atomic<int>>(0);
        VTPlaylistFetcher::sendRequestForURL(server.baseUrl() + "/j/mine/playlist?type=n",
                                             [after](const auto&) { ++*after; });
        QTRY_COMPARE(after->load(), 1);
        QCOMPARE(calls->load(), 0);
        // The word occurs in the refused body, so its absence shows that the log does not quote
        // the answer.
        QVERIFY(!err.text().contains("title"));
    }
};

QTEST_GUILESS_MAIN(TestServiceRequest)
#include "test_service_request.moc"
