// vantle-share-server's HTTP layer under the cheap attacks: heads that trickle in or never end,
// bodies framed two ways, one address holding many connections. The server must cut each of them
// and keep answering everyone else.

#include "VTRawConnection.h"
#include "VTShareServerProcess.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
const std::string kPartialHead = "GET /healthz HTTP/1.1\r\nHost: share.example\r\n";

// Keeps `connections` trickling one header byte each every 100 ms until it goes.
class Trickler {
public:
    explicit Trickler(std::vector<std::unique_ptr<VTRawConnection>>& connections)
        : thread_([this, &connections] {
              while (!stop_) {
                  for (auto& c : connections)
                      c->send("x", 1s);
                  std::this_thread::sleep_for(100ms);
              }
          }) {}
    ~Trickler() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<std::unique_ptr<VTRawConnection>> openPartial(int port, int count) {
    std::vector<std::unique_ptr<VTRawConnection>> connections;
    for (int i = 0; i < count; ++i) {
        connections.push_back(std::make_unique<VTRawConnection>(port));
        connections.back()->send(kPartialHead + "X-Slow: ");
    }
    return connections;
}
} // namespace

class TestShareAttacks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersDuringSlowClients();
    void slowHeadIsCut();
    void oversizedHead_data();
    void oversizedHead();
    void ambiguousFraming_data();
    void ambiguousFraming();
    void connectionCaps_data();
    void connectionCaps();
};

void TestShareAttacks::answersDuringSlowClients() {
    // Far more slow clients than workers, each still sending: none of them may hold a worker.
    VTShareServerProcess server;
    QVERIFY(server.start({{"threads", 2}, {"headTimeoutSeconds", 120}, {"maxConnectionsPerAddress", 1000}}));
    auto connections = openPartial(server.port(), 64);
    Trickler trickler(connections);
    QCOMPARE(server.get("/healthz").status, 200);
    QCOMPARE(server.get("/healthz").body, std::string("ok"));
    QCOMPARE(server.get("/s/0123456789").status, 404); // through a worker
    for (auto& c : connections)
        QVERIFY(c->isOpen());
}

void TestShareAttacks::slowHeadIsCut() {
    // A byte every 100 ms keeps any per-read time-out happy; the head's deadline still ends it.
    VTShareServerProcess server;
    QVERIFY(server.start({{"headTimeoutSeconds", 1}}));
    VTRawConnection slow(server.port());
    QVERIFY(slow.send(kPartialHead));
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        slow.send("x", 1s);
        closed = slow.waitForClose(100ms);
    }
    QVERIFY(closed);
    QVERIFY(server.waitForOutput(QStringLiteral("head deadline")));
    QCOMPARE(server.get("/healthz").status, 200);
}

void TestShareAttacks::oversizedHead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("one field past the limit") << "field";
    QTest::newRow("too many fields") << "count";
    QTest::newRow("a head that never ends") << "endless";
}

void TestShareAttacks::oversizedHead() {
    QFETCH(QString, kind);
    VTShareServerProcess server;
    QVERIFY(server.start({{"maxHeaderBytes", 8192}, {"maxHeaderCount", 64}}));
    VTRawConnection c(server.port());
    if (kind == QLatin1String("field")) {
        QVERIFY(c.send(kPartialHead + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n"));
        c.readUntilClosed();
        QCOMPARE(c.status(), 431);
    } else if (kind == QLatin1String("count")) {
        std::string head = kPartialHead;
        for (int i = 0; i < 100; ++i)
            head += "X-" + std::to_string(i) + ": 1\r\n";
        QVERIFY(c.send(head + "\r\n"));
        c.readUntilClosed();
        QCOMPARE(c.status(), 431);
    } else {
        // 64 MiB of header lines at most: the server must end the connection long before.
        QVERIFY(c.send(kPartialHead));
        const std::string lines = [] {
            std::string s;
            while (s.size() < 65536)
                s += "X-More: " + std::string(100, 'b') + "\r\n";
            return s;
        }();
        std::size_t sent = 0;
        while (sent < (64u << 20) && c.send(lines))
            sent += lines.size();
        QVERIFY2(sent < (64u << 20), "the server read 64 MiB of header lines");
        QVERIFY(c.waitForClose(30s));
    }
    QCOMPARE(server.get("/healthz").status, 200);
}

void TestShareAttacks::ambiguousFraming_data() {
    QTest::addColumn<QString>("fields");
    QTest::newRow("two different lengths") << "Content-Length: 0\r\nContent-Length: 44\r\n";
    QTest::newRow("the same length twice") << "Content-Length: 4\r\nContent-Length: 4\r\n";
    QTest::newRow("length and chunked") << "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n";
    QTest::newRow("chunked and length") << "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n";
    QTest::newRow("chunked alone") << "Transfer-Encoding: chunked\r\n";
    QTest::newRow("a list of lengths") << "Content-Length: 4, 4\r\n";
    QTest::newRow("a signed length") << "Content-Length: +4\r\n";
}

void TestShareAttacks::ambiguousFraming() {
    // Whatever follows the head must not be read as a request of its own: one 400, then the close.
    QFETCH(QString, fields);
    VTShareServerProcess server;
    QVERIFY(server.start());
    VTRawConnection c(server.port());
    const std::string smuggled = "GET /s/0123456789 HTTP/1.1\r\nHost: share.example\r\n\r\n";
    QVERIFY(c.send("GET /healthz HTTP/1.1\r\nHost: share.example\r\n" + fields.toStdString() +
                   "\r\n0\r\n\r\n" + smuggled));
    const std::string answer = c.readUntilClosed();
    QCOMPARE(c.status(), 400);
    QVERIFY2(answer.find("HTTP/1.1", 1) == std::string::npos, answer.c_str());
    QVERIFY(server.waitForOutput(QStringLiteral("ambiguous framing")));
    QVERIFY(!server.output().contains(QLatin1String("/s/0123456789")));
}

void TestShareAttacks::connectionCaps_data() {
    QTest::addColumn<int>("perAddress");
    QTest::addColumn<int>("total");
    QTest::newRow("per address") << 4 << 1024;
    QTest::newRow("whole server") << 1000 << 4;
}

void TestShareAttacks::connectionCaps() {
    QFETCH(int, perAddress);
    QFETCH(int, total);
    VTShareServerProcess server;
    QVERIFY(server.start(
        {{"maxConnectionsPerAddress", perAddress}, {"maxConnections", total}, {"headTimeoutSeconds", 120}}));
    auto held = openPartial(server.port(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(server.get("/healthz").status, 503, 30000); // once all four are counted
    VTRawConnection over(server.port());
    over.readUntilClosed();
    QCOMPARE(over.status(), 503);
    held.pop_back(); // one goes: there is room again once the server has seen it go
    // Each probe's own connection counts until the server sees it closed, so the first answer
    // that gets through is kept rather than asked for again.
    bool admitted = false;
    QTRY_VERIFY_WITH_TIMEOUT(admitted = admitted || server.get("/healthz").status == 200, 30000);
    QVERIFY(server.waitForOutput(QStringLiteral("connection cap")));
}

QTEST_GUILESS_MAIN(TestShareAttacks)
#include "test_share_attacks.moc"
