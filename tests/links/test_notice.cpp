/*
 * Drives VTService::showVTNotification() against a scripted local HTTP server and checks the query
 * it sends, the alert it raises, the address it opens and the id it stores. A row scripts an
 * answer, starts the call and waits for the request before it looks at the fake presenter, because
 * the work finishes asynchronously. Settings, server scripts, presenter and desktop hooks are
 * process-wide or shared between rows, so init() renews them before each one and cleanup() takes
 * the hooks out again.
 */
#include "base/VTAlert.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "links/VTNoticeOperations.h"
#include "service/VTHttpClient.h"

#include "VTFakeAlerts.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <mutex>

namespace {

const QString kPath = QStringLiteral("/notification");

} // namespace

class TestNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        VTConfig config = VTConfig::compiledDefaults();
        config.noticeBase = server.baseUrl();
        VTConfig::setCurrent(config);
    }
    // Runs once after the last row, while the server member still exists.
    void cleanupTestCase() { VTHttpClient::shared().shutdown(); }

    void init() {
        // Rows of answer() store an id, and unreachableServerIsSilent() checks that none is
        // stored, so the home has to be fresh each time.
        home.reset();
        // One server serves all rows. A request left from an earlier row would satisfy
        // waitForRequests(kPath, 1) at once.
        server.clearScripts();
        server.clearRequests();
        presenter = std::make_unique<VTFakeAlerts>();
        // Sampled while the alert is up and returned as the call's note, which lets answer() tell
        // storing before showing from storing after it.
        presenter->whileShown = [] { return VTSettings::shared().value(QStringLiteral("notificationID")); };
        opened.clear();
        // The hooks keep a raw pointer to the presenter and a lambda that captures this. Addresses
        // are only recorded, so no browser starts.
        VTDesktopHooks::install({.alertPresenter = presenter.get(), .urlOpener = [this](const QUrl& url) {
                                     opened.append(url.toString());
                                     return true;
                                 }});
    }
    // Removes the raw presenter pointer before the next init() replaces and destroys that
    // presenter.
    void cleanup() { VTDesktopHooks::install({}); }

    void requestCarriesVersionAndLastId_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("d");
        QTest::newRow("absent reads 0") << QVariant() << "0";
        QTest::newRow("stored id") << QVariant(41) << "41";
    }
    void requestCarriesVersionAndLastId() {
        QFETCH(QVariant, stored);
        QFETCH(QString, d);
        VTSettings::shared().setValue(QStringLiteral("notificationID"), stored);
        // A nomsg answer raises no alert, so this test deals with the request alone.
        server.answer(kPath, VTScriptedAnswer::json(R"({"nomsg": true})"));

        VTService::showVTNotification();

        QVERIFY(server.waitForRequests(kPath, 1));
        const VTRecordedRequest request = server.requestsFor(kPath).first();
        QCOMPARE(request.method, QStringLiteral("GET"));
        // Compares the undecoded query, so the order of the parameters counts too. With 41 stored
        // it has to end in d=41.
        QCOMPARE(request.rawQuery, QStringLiteral("f=8&v=%1&d=%2").arg(QStringLiteral(VANTLE_VERSION), d));
    }

    void answer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Index into the buttons: 0 is the first one, 1 is OK when both are shown.
        QTest::addColumn<int>("press");
        QTest::addColumn<QStringList>("buttons"); // empty: nothing is shown
        QTest::addColumn<QString>("opened");      // empty: nothing is opened
        QTest::addColumn<QVariant>("storedId");

        const QString detail = VTLocalized::text("SHOW_DETAIL");
        const QStringList both{detail, "OK"};
        const QVariant unchanged(7); // the id stored before each row

        // The body has a title and a new id, yet nomsg wins: no alert, and the stored 7 stays.
        QTest::newRow("nomsg") << 200 << QByteArray(R"({"nomsg": true, "title": "t", "id": 9})") << 0
                               << QStringList() << QString() << unchanged;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << 0 << QStringList() << QString()
                                  << unchanged;
        // The notice inside the array would do on its own, but the top level has to be an object.
        QTest::newRow("json array") << 200 << QByteArray(R"([{"title": "t", "id": 9}])") << 0 << QStringList()
                                    << QString() << unchanged;
        // The body is a complete notice, so only the status 500 can be what stops it.
        QTest::newRow("error status") << 500 << QByteArray(R"({"title": "t", "content": "c", "id": 9})") << 0
                                      << QStringList() << QString() << unchanged;

        // OK is dropped only when can_cancel is true and a url is present. The rows below miss one
        // of the two conditions and get both buttons.
        QTest::newRow("can_cancel with url: one button, opens")
            << 200 << notice({{"url", "https://example.org/n"}, {"id", 9}, {"can_cancel", true}}) << 0
            << QStringList{detail} << "https://example.org/n" << QVariant(9);
        QTest::newRow("can_cancel without url: two buttons, opens nothing")
            << 200 << notice({{"id", 10}, {"can_cancel", true}}) << 0 << both << QString() << QVariant(10);
        QTest::newRow("can_cancel false: two buttons, detail opens")
            << 200 << notice({{"url", "http://example.org/a"}, {"id", 11}, {"can_cancel", false}}) << 0
            << both << "http://example.org/a" << QVariant(11);
        QTest::newRow("OK pressed opens nothing")
            << 200 << notice({{"url", "http://example.org/a"}, {"id", 12}, {"can_cancel", false}}) << 1
            << both << QString() << QVariant(12);
        // A refused address affects the opening only: the alert still shows, still with one
        // button, and id 13 is stored.
        QTest::newRow("non-web url never opened")
            << 200 << notice({{"url", "file:///etc/passwd"}, {"id", 13}, {"can_cancel", true}}) << 0
            << QStringList{detail} << QString() << QVariant(13);
        QTest::newRow("script url never opened")
            << 200 << notice({{"url", "javascript:alert(1)"}, {"id", 14}}) << 0 << both << QString()
            << QVariant(14);
    }

    void answer() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, press);
        QFETCH(QStringList, buttons);
        QFETCH(QString, opened);
        QFETCH(QVariant, storedId);
        VTSettings::shared().setValue(QStringLiteral("notificationID"), 7);
        // Set before the call, since the presenter answers with it as soon as the alert comes up.
        presenter->press = press;
        server.answer(kPath, VTScriptedAnswer::json(body, status));

        VTService::showVTNotification();
        // Without this wait the rows that expect no alert could pass before anything was asked.
        QVERIFY(server.waitForRequests(kPath, 1));

        if (buttons.isEmpty()) {
            // An absent alert can't be polled for, so the test gives a late one time to arrive.
            settle();
            QVERIFY((presenter->count() == 0));
        } else {
            QTRY_COMPARE(presenter->count(), 1);
            const VTFakeAlerts::Call alert = presenter->calls().first();
            QCOMPARE(alert.style, VTAlertPresenter::Style::Informational);
            QVERIFY(alert.onMainThread);
            QCOMPARE(alert.buttons, buttons);
            // Stored before the alert showed.
            QCOMPARE(alert.note.toLongLong(), storedId.toLongLong());
        }
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("notificationID")), storedId.toLongLong());
        // QFETCH declares a local named opened that hides the member, hence this->.
        QCOMPARE(this->opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    }

    void contentShownAsWritten() {
        // The placeholders and tags would come out changed if the text passed through a formatter
        // or was stripped of markup.
        const QByteArray body =
            R"({"title": "50% <b>off</b>", "content": "100% %@ %1 %d <i>x</i>", "id": 3})";
        server.answer(kPath, VTScriptedAnswer::json(body));
        VTService::showVTNotification();
        QTRY_COMPARE(presenter->count(), 1);
        QCOMPARE(presenter->calls().first().title, QStringLiteral("50% <b>off</b>"));
        QCOMPARE(presenter->calls().first().message, QStringLiteral("100% %@ %1 %d <i>x</i>"));
    }

    void unreachableServerIsSilent() {
        // Listening and closing again yields a port number that was free a moment ago, so the
        // connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        VTConfig config = VTConfig::current();
        config.noticeBase = QStringLiteral("http://127.0.0.1:%1").arg(port);
        VTConfig::setCurrent(config);
        VTService::showVTNotification();
        settle();
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the process-wide configuration on the dead port.
        config.noticeBase = server.baseUrl();
        VTConfig::setCurrent(config);
        QVERIFY((presenter->count() == 0));
        QVERIFY(!VTSettings::shared().hasStoredValue(QStringLiteral("notificationID")));
    }

private:
    // A notice answer with a title and a content besides the given keys.
    static QByteArray notice(QVariantMap keys) {
        // insert() replaces an existing key, so a title or content passed by the caller is
        // overwritten.
        keys.insert(QStringLiteral("title"), QStringLiteral("t"));
        keys.insert(QStringLiteral("content"), QStringLiteral("c"));
        return QJsonDocument::fromVariant(keys).toJson(QJsonDocument::Compact);
    }

    // Gives a completion that should show nothing the time to do so anyway.
    static void settle() {
        // The order matters: the workers finish first, at most 2 seconds, then the event loop runs
        // for 300 ms to deliver what they queued for the main thread.
        VTService::serviceQueue()->waitForDone(2000);
        QTest::qWait(300);
    }

    VTTestHome home;
    VTTestServer server;
    std::unique_ptr<VTFakeAlerts> presenter;
    QStringList opened;
};

QTEST_GUILESS_MAIN(TestNotice)
#include "test_notice.moc"
