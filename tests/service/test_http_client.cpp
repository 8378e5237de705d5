#include "service/VTCookieStore.h"
#include "service/VTHttpClient.h"

#include "VTStreamCapture.h"
#include "VTTestServer.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// What asynchronous completions saw, in the order they ran.
struct Completions {
    std::mutex mutex;
    QList<VTHttpResponse> responses;
    QList<QThread*> threads;
    QStringList order;

    void add(const QString& tag, const VTHttpResponse& r) {
        std::lock_guard lock(mutex);
        responses.append(r);
        threads.append(QThread::currentThread());
        order.append(tag);
    }
    int count() {
        std::lock_guard lock(mutex);
        return int(responses.size());
    }
    bool waitFor(int n, int timeoutMs = 5000) {
        QElapsedTimer t;
        t.start();
        while (count() < n && t.elapsed() < timeoutMs)
            QTest::qWait(5);
        return count() >= n;
    }
};

VTHttpRequest get(const QString& url, int timeoutMs = 5000) {
    VTHttpRequest r;
    r.url = QUrl(url);
    r.timeoutMs = timeoutMs;
    return r;
}

VTScriptedAnswer delayed(const QByteArray& body, int ms) {
    VTScriptedAnswer a = VTScriptedAnswer::json(body);
    a.delayMs = ms;
    return a;
}
} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { VTCookieStore::shared().clear(); }

    void completionsRunInOrderOnTheCompletionThread() {
        VTTestServer server;
        server.answer(QStringLiteral("/slow"), delayed("slow", 700));
        server.answer(QStringLiteral("/medium"), delayed("medium", 350));
        server.answer(QStringLiteral("/fast"), delayed("fast", 0));
        auto done = std::make_shared<Completions>();
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        for (const char* path : {"/slow", "/medium", "/fast"}) {
            const QString tag = QString::fromLatin1(path);
            VTHttpClient::shared().send(get(server.baseUrl() + tag),
                                        [=, &inside, &overlaps](const VTHttpResponse& r) {
                                            if (inside.fetch_add(1) != 0)
                                                overlaps.fetch_add(1);
                                            QThread::msleep(50);
                                            inside.fetch_sub(1);
                                            done->add(tag, r);
                                        });
        }
        QVERIFY(done->waitFor(3));
        QCOMPARE(done->order, (QStringList{"/fast", "/medium", "/slow"}));
        for (QThread* t : done->threads)
            QCOMPARE(t, VTHttpClient::shared().completionThread());
        QVERIFY(VTHttpClient::shared().completionThread() != QThread::currentThread());
        QCOMPARE(done->responses.at(0).body, QByteArray("fast"));
        QCOMPARE(overlaps.load(), 0);
    }

    void completionsNeverOverlap() {
        VTTestServer server;
        server.answer(QStringLiteral("/x"), VTScriptedAnswer::json("{}"));
        auto done = std::make_shared<Completions>();
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        for (int i = 0; i < 8; ++i)
            VTHttpClient::shared().send(get(server.baseUrl() + QStringLiteral("/x")),
                                        [=, &inside, &overlaps](const VTHttpResponse& r) {
                                            if (inside.fetch_add(1) != 0)
                                                overlaps.fetch_add(1);
                                            QThread::msleep(20);
                                            inside.fetch_sub(1);
                                            done->add(QString(), r);
                                        });
        QVERIFY(done->waitFor(8));
        QCOMPARE(overlaps.load(), 0);
    }

    void blockingRequestFromInsideACompletion() {
        VTTestServer server;
        server.answer(QStringLiteral("/outer"), VTScriptedAnswer::json("outer"));
        server.answer(QStringLiteral("/inner"), delayed("inner", 100));
        auto done = std::make_shared<Completions>();
        const QString base = server.baseUrl();
        VTHttpClient::shared().send(
            get(base + QStringLiteral("/outer")), [done, base](const VTHttpResponse&) {
                done->add(QStringLiteral("inner"),
                          VTHttpClient::shared().sendBlocking(get(base + QStringLiteral("/inner"))));
            });
        QVERIFY(done->waitFor(1));
        QVERIFY(done->responses.first().hasData);
        QCOMPARE(done->responses.first().body, QByteArray("inner"));
    }

    void blockingRequestRunsNoEventLoopOnTheCaller() {
        VTTestServer server;
        server.answer(QStringLiteral("/x"), delayed("ok", 150));
        bool queuedRan = false;
        QMetaObject::invokeMethod(
            this, [&] { queuedRan = true; }, Qt::QueuedConnection);
        const VTHttpResponse r =
            VTHttpClient::shared().sendBlocking(get(server.baseUrl() + QStringLiteral("/x")));
        QVERIFY(r.hasData);
        QCOMPARE(r.body, QByteArray("ok"));
        QVERIFY(!queuedRan); // nothing of this thread's queue ran while it waited
        QTRY_VERIFY(queuedRan);
    }

    void manyBlockingCallersAtOnce() {
        VTTestServer server;
        server.answer(QStringLiteral("/x"), delayed("ok", 100));
        std::atomic<int> ok{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 10; ++i)
            callers.emplace_back([&] {
                if (VTHttpClient::shared().sendBlocking(get(server.baseUrl() + QStringLiteral("/x"))).body ==
                    "ok")
                    ok.fetch_add(1);
            });
        for (auto& t : callers)
            t.join();
        QCOMPARE(ok.load(), 10);
    }

    void timeOuts_data() {
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<int>("stallAfterBytes"); // -1: no answer at all
        QTest::newRow("async, never answers") << false << -1;
        QTest::newRow("blocking, never answers") << true << -1;
        QTest::newRow("async, body stalls") << false << 10;
        QTest::newRow("blocking, body stalls") << true << 10;
    }
    void timeOuts() {
        QFETCH(bool, blocking);
        QFETCH(int, stallAfterBytes);
        VTTestServer server;
        VTScriptedAnswer a = VTScriptedAnswer::json(QByteArray(100, 'x'));
        if (stallAfterBytes < 0)
            a.neverAnswer = true;
        else
            a.stallAfterBytes = stallAfterBytes;
        server.answer(QStringLiteral("/hang"), a);
        const VTHttpRequest request = get(server.baseUrl() + QStringLiteral("/hang"), 300);
        QElapsedTimer timer;
        timer.start();
        VTHttpResponse r;
        if (blocking) {
            r = VTHttpClient::shared().sendBlocking(request);
        } else {
            auto done = std::make_shared<Completions>();
            VTHttpClient::shared().send(request,
                                        [done](const VTHttpResponse& x) { done->add(QString(), x); });
            QVERIFY(done->waitFor(1, 5000));
            r = done->responses.first();
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!r.hasData);
        QVERIFY(r.timedOut);
        QVERIFY2(elapsed >= 280 && elapsed < 3000, QByteArray::number(elapsed).constData());
        server.stop();
    }

    void transportFailures_data() {
        QTest::addColumn<bool>("dropMidBody");
        QTest::newRow("connection dropped mid-body") << true;
        QTest::newRow("connection refused") << false;
    }
    void transportFailures() {
        QFETCH(bool, dropMidBody);
        VTTestServer server;
        VTScriptedAnswer a = VTScriptedAnswer::json(QByteArray(5000, 'x'));
        a.dropAfterBytes = 100;
        server.answer(QStringLiteral("/drop"), a);
        QString url = server.baseUrl() + QStringLiteral("/drop");
        if (!dropMidBody) {
            server.stop();
            url = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        }
        const VTHttpResponse r = VTHttpClient::shared().sendBlocking(get(url));
        QVERIFY(!r.hasData);
        QVERIFY(!r.timedOut);
        QVERIFY(!r.errorString.isEmpty());
    }

    void httpErrorStatusIsAnAnswer() {
        VTTestServer server;
        server.answer(QStringLiteral("/gone"), VTScriptedAnswer::json("{\"r\":1}", 404));
        const VTHttpResponse r =
            VTHttpClient::shared().sendBlocking(get(server.baseUrl() + QStringLiteral("/gone")));
        QVERIFY(r.hasData);
        QCOMPARE(r.statusCode, 404);
        QCOMPARE(r.body, QByteArray("{\"r\":1}"));
    }

    void onlyHttpAndHttpsAreFetched_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd?token=s3cr3t";
        QTest::newRow("ftp with credentials") << "ftp://user:s3cr3t@127.0.0.1/x";
        QTest::newRow("data") << "data:text/plain,s3cr3t";
        QTest::newRow("javascript") << "javascript:alert('s3cr3t')";
        QTest::newRow("no host") << "http:///s3cr3t";
    }
    void onlyHttpAndHttpsAreFetched() {
        QFETCH(QString, url);
        VTStreamCapture err(VTStreamCapture::StandardError);
        QElapsedTimer timer;
        timer.start();
        const VTHttpResponse r = VTHttpClient::shared().sendBlocking(get(url));
        QVERIFY(!r.hasData);
        QVERIFY(timer.elapsed() < 1000);
        auto done = std::make_shared<Completions>();
        VTHttpClient::shared().send(get(url), [done](const VTHttpResponse& x) { done->add(QString(), x); });
        QVERIFY(done->waitFor(1));
        QVERIFY(!done->responses.first().hasData);
        QCOMPARE(done->threads.first(), VTHttpClient::shared().completionThread());
        err.stop();
        const QByteArray log = err.text();
        QCOMPARE(log.count("VTHttpClient: refused"), 2);
        QVERIFY2(!log.contains("s3cr3t"), log.constData());
    }

    void headersBodyAndUserAgent() {
        VTTestServer server;
        server.answer(QStringLiteral("/j/login"), VTScriptedAnswer::json("{}"));
        VTHttpRequest r = get(server.baseUrl() + QStringLiteral("/j/login?x=1"));
        r.method = "POST";
        r.body = "remember=on&source=radio&";
        r.headers = {{"X-Extra", "yes"}};
        QVERIFY(VTHttpClient::shared().sendBlocking(r).hasData);
        const VTRecordedRequest seen = server.requestsFor(QStringLiteral("/j/login")).first();
        QCOMPARE(seen.method, QStringLiteral("POST"));
        QCOMPARE(seen.rawQuery, QStringLiteral("x=1"));
        QCOMPARE(seen.body, QByteArray("remember=on&source=radio&"));
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(seen.header("X-Extra"), QByteArray("yes"));
        QCOMPARE(seen.header("User-Agent"), QByteArray("Vantle/" VANTLE_VERSION));
    }

    void cookiesAreSharedByEveryManager() {
        VTTestServer server;
        VTScriptedAnswer login = VTScriptedAnswer::json("{}");
        login.headers = {{"Set-Cookie", "dbcl2=\"42:abc\"; Path=/; Max-Age=3600"},
                         {"Set-Cookie", "bid=xyz; Path=/"}};
        server.answer(QStringLiteral("/j/login"), login);
        server.answer(QStringLiteral("/j/mine/playlist"), VTScriptedAnswer::json("{}"));
        QVERIFY(
            VTHttpClient::shared().sendBlocking(get(server.baseUrl() + QStringLiteral("/j/login"))).hasData);
        QCOMPARE(VTCookieStore::shared().allCookies().size(), 2);

        // Set by hand, as the playlist request does before each send.
        QNetworkCookie start("start", "1g2g3");
        start.setDomain(QStringLiteral("127.0.0.1"));
        start.setPath(QStringLiteral("/"));
        VTCookieStore::shared().setCookie(start);

        auto done = std::make_shared<Completions>();
        VTHttpClient::shared().send(get(server.baseUrl() + QStringLiteral("/j/mine/playlist")),
                                    [done](const VTHttpResponse& x) { done->add(QString(), x); });
        QVERIFY(done->waitFor(1));
        const VTRecordedRequest seen = server.requestsFor(QStringLiteral("/j/mine/playlist")).first();
        QCOMPARE(seen.cookie(QStringLiteral("dbcl2")), QStringLiteral("\"42:abc\""));
        QCOMPARE(seen.cookie(QStringLiteral("bid")), QStringLiteral("xyz"));
        QCOMPARE(seen.cookie(QStringLiteral("start")), QStringLiteral("1g2g3"));
    }

    // The client connects ahead of its first requests, twice per origin, and a blocking and an
    // asynchronous request under way at once then travel on those connections. The server is a
    // bare socket server, so that connections and requests can be told apart.
    void preconnectOpensTheConnectionsTheFirstRequestsUse() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> sockets;
        QByteArrayList firstBytes; // per connection: what came on it first
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &sockets, &firstBytes] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                const qsizetype index = sockets.size();
                sockets.append(socket);
                firstBytes.append(QByteArray());
                // Answers each request on the connection it came on.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, index, &firstBytes] {
                    QByteArray& pending = *socket->property("pending").value<QByteArray*>();
                    pending += socket->readAll();
                    if (firstBytes[index].isEmpty())
                        firstBytes[index] = pending.left(16);
                    while (pending.contains("\r\n\r\n")) {
                        pending.remove(0, pending.indexOf("\r\n\r\n") + 4);
                        socket->write(
                            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok");
                    }
                });
                auto* pending = new QByteArray;
                socket->setProperty("pending", QVariant::fromValue(pending));
                QObject::connect(socket, &QObject::destroyed, [pending] { delete pending; });
            }
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        VTHttpClient::shared().preconnect(
            {QUrl(base + QStringLiteral("/j/v2/user_info")), QUrl(QStringLiteral("ftp://127.0.0.1/")),
             QUrl(QStringLiteral("http:///no-host")), QUrl(base + QStringLiteral("/channels/"))});
        // The event this is about: a connection opened before any request was made. (How many
        // the network library opens for the two it is asked for depends on how soon the first
        // one is up; a second one is a bonus, not something a request can rely on.)
        QTRY_VERIFY_WITH_TIMEOUT(!sockets.isEmpty(), 30000);
        const qsizetype opened = sockets.size();

        auto done = std::make_shared<Completions>();
        VTHttpClient::shared().send(get(base + QStringLiteral("/a")),
                                    [done](const VTHttpResponse& r) { done->add(QStringLiteral("a"), r); });
        QTRY_COMPARE_WITH_TIMEOUT(done->count(), 1, 30000);
        QCOMPARE(done->responses.first().body, QByteArray("ok"));
        std::atomic<bool> blockingDone{false};
        VTHttpResponse blocking;
        std::thread caller([&] {
            blocking = VTHttpClient::shared().sendBlocking(get(base + QStringLiteral("/b")));
            blockingDone.store(true);
        });
        QTRY_VERIFY_WITH_TIMEOUT(blockingDone.load(), 30000);
        caller.join();
        QCOMPARE(blocking.body, QByteArray("ok"));
        // Both requests came on connections that were open before them, and the preconnected
        // connections carried nothing before a request (no probe request of their own).
        QCOMPARE(sockets.size(), opened);
        for (const QByteArray& first : std::as_const(firstBytes))
            QVERIFY2(first.isEmpty() || first.startsWith("GET /a ") || first.startsWith("GET /b "), first);
        qDeleteAll(sockets);
    }

    // Last: it ends the shared client. The exit path relies on it to release a blocked caller.
    void shutdownAnswersBlockedCallersAndRefusesNewRequests() {
        VTTestServer server;
        VTScriptedAnswer never = VTScriptedAnswer::json("{}");
        never.neverAnswer = true;
        server.answer(QStringLiteral("/hang"), never);
        server.answer(QStringLiteral("/x"), VTScriptedAnswer::json("{}"));
        std::atomic<bool> returned{false};
        VTHttpResponse blocked;
        std::thread caller([&] {
            blocked =
                VTHttpClient::shared().sendBlocking(get(server.baseUrl() + QStringLiteral("/hang"), 30000));
            returned = true;
        });
        QVERIFY(server.waitForRequests(QStringLiteral("/hang"), 1));
        QElapsedTimer timer;
        timer.start();
        VTHttpClient::shared().shutdown();
        caller.join();
        QVERIFY(returned);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!blocked.hasData);

        QVERIFY(!VTHttpClient::shared().sendBlocking(get(server.baseUrl() + QStringLiteral("/x"))).hasData);
        auto done = std::make_shared<Completions>();
        VTHttpClient::shared().send(get(server.baseUrl() + QStringLiteral("/x")),
                                    [done](const VTHttpResponse& x) { done->add(QString(), x); });
        QTest::qWait(200);
        QCOMPARE(done->count(), 0);
        QCOMPARE(server.requestsFor(QStringLiteral("/x")).size(), 0);
        server.stop();
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "test_http_client.moc"
