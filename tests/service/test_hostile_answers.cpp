// Answers an attacker or a broken server may send: nested too deep, too large, never ending.
// Each must end as a refused answer (a failure, one log line), never as a crash or a process that
// grows without bound.

#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include "VTStreamCapture.h"
#include "VTTestServer.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Puts all openers before all closers, so the depth equals the count: nested(3) gives "[[[]]]".
QByteArray nested(int depth, const QByteArray& open = "[", const QByteArray& close = "]") {
    return open.repeated(depth) + close.repeated(depth);
}

// The outcome of one asynchronous request, waited for by its completion, not by time.
struct Outcome {
    // Set only after the response has been stored, so a reader that sees true finds a complete
    // response.
    std::atomic<bool> done{false};
    // Guards response, which the completion callback writes and the test reads, possibly on
    // different threads.
    std::mutex mutex;
    VTHttpResponse response;
};

} // namespace

class TestHostileAnswers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jsonDepth_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("scalar") << QByteArray(R"("ok")") << true;
        QTest::newRow("an answer's depth") << QByteArray(R"({"r":0,"song":[{"a":[1]}]})") << true;
        // The limit is inclusive: kMaxDepth levels are accepted, and one more is refused.
        QTest::newRow("at the limit") << nested(VTJson::kMaxDepth) << true;
        QTest::newRow("one past the limit") << nested(VTJson::kMaxDepth + 1) << false;
        // The text is well-formed JSON around the innermost 1, so depth is the only ground for
        // refusal. It shows that objects count towards the limit as arrays do.
        QTest::newRow("objects past the limit") << QByteArray(R"({"a":)").repeated(VTJson::kMaxDepth + 1) +
                                                       "1" + QByteArray("}").repeated(VTJson::kMaxDepth + 1)
                                                << false;
        // The real depth is 1. The text also holds an escaped quote followed by a brace: a depth
        // count that took that quote for the end of the string would go wrong from there on.
        QTest::newRow("brackets inside a text do not nest")
            << QByteArray("[\"") + QByteArray("[").repeated(1000) + "\\\"{\"]" << true;
        QTest::newRow("50 000 levels") << nested(50000) << false;
        // Nothing is ever closed, so the refusal can't depend on reaching a matching end.
        QTest::newRow("unbalanced and deep") << QByteArray("[").repeated(50000) << false;
    }
    void jsonDepth() {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        const std::optional<nlohmann::json> json = VTJson::parse(body);
        QCOMPARE(json.has_value(), accepted);
        if (json)
            QVERIFY(VTJson::toVariant(*json).isValid());
    }

    void bodyLimits_data() {
        QTest::addColumn<int>("bodyBytes");
        QTest::addColumn<qint64>("maxBodyBytes");
        QTest::addColumn<int>("bytesPerSecond");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QByteArray>("logged");
        // The body is exactly as long as the cap, 4096 bytes, and must still be delivered.
        QTest::newRow("within the cap") << 4096 << qint64(4096) << 0 << 0 << true << false << QByteArray();
        QTest::newRow("announced past the cap")
            << 2 * 1024 * 1024 << qint64(VTHttpRequest::kJsonAnswerBytes) << 0 << 0 << false << true
            << QByteArray("Rejected answer: /answer: larger than 1048576 bytes\n");
        // A cap of 0 does not mean unlimited: the default of 4194304 bytes (4 * 1024 * 1024)
        // applies, and 6 MiB exceeds it.
        QTest::newRow("default cap") << 6 * 1024 * 1024 << qint64(0) << 0 << 0 << false << true
                                     << QByteArray("Rejected answer: /answer: larger than 4194304 bytes\n");
        // A body that keeps flowing never trips the idle time-out; the deadline ends it.
        QTest::newRow("trickle past the deadline")
            << 400 * 1024 << qint64(VTHttpRequest::kJsonAnswerBytes) << 20 * 1024 << 1500 << false << false
            << QByteArray("Rejected answer: /answer: not complete after 1500 ms\n");
    }
    void bodyLimits() {
        QFETCH(int, bodyBytes);
        QFETCH(qint64, maxBodyBytes);
        QFETCH(int, bytesPerSecond);
        QFETCH(int, deadlineMs);
        QFETCH(bool, hasData);
        QFETCH(bool, tooLarge);
        QFETCH(QByteArray, logged);
        VTTestServer server;
        // Sent as it is (the server compresses text types): the cap holds for the bytes that come.
        VTScriptedAnswer answer = VTScriptedAnswer::json(QByteArray(bodyBytes, 'x'));
        answer.contentType = "application/octet-stream";
        answer.bytesPerSecond = bytesPerSecond;
        server.answer("/answer", answer);
        // Capturing starts before the request is sent, so a log line written early is not missed.
        VTStreamCapture err(VTStreamCapture::StandardError);
        VTHttpRequest request;
        request.url = QUrl(server.baseUrl() + "/answer");
        request.timeoutMs = 1000;
        // In the trickle row, 400 KiB at 20 KiB per second would take 20 seconds. Data keeps
        // arriving within the 1000 ms time-out, so only the 1500 ms deadline stops it, and
        // tooLarge stays false.
        request.deadlineMs = deadlineMs;
        request.maxBodyBytes = maxBodyBytes;
        // The callback holds its own reference. If the wait below gives up, this function returns
        // while the request may still finish, and a reference to a local would then dangle.
        auto outcome = std::make_shared<Outcome>();
        VTHttpClient::shared().send(request, [outcome](const VTHttpResponse& response) {
            {
                // The inner scope releases the lock before done is set, so the waiting test can
                // take the mutex at once.
                std::lock_guard lock(outcome->mutex);
                outcome->response = response;
            }
            outcome->done.store(true);
        });
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done.load(), 20000);
        std::lock_guard lock(outcome->mutex);
        QCOMPARE(outcome->response.hasData, hasData);
        QVERIFY2(outcome->response.tooLarge == tooLarge, qPrintable(outcome->response.errorString));
        // Only binding when data was delivered: an accepted body must not exceed the cap of its
        // row. Refused answers pass through the second half of the condition.
        QVERIFY(outcome->response.body.size() <= qMax<qint64>(maxBodyBytes, 0) || !hasData);
        // Waits for the expected line, so the check does not depend on whether it is logged before
        // or after the callback runs.
        if (!logged.isEmpty())
            QVERIFY2(err.waitFor(logged), err.text().constData());
        else
            QVERIFY(!err.text().contains("Rejected answer"));
    }
};

QTEST_GUILESS_MAIN(TestHostileAnswers)
#include "test_hostile_answers.moc"
