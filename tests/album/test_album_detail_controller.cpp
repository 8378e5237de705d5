// The album window's detail fetch against a local music data host: the request, what each kind of
// answer shows, one fetch at a time without holding the main thread, the time-out and its log
// line, and a controller that goes away while its request runs.

#include "VTStreamCapture.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include "album/VTAlbumDetailController.h"
#include "album/VTAlbumDetailView.h"
#include "base/VTConfig.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "service/VTHttpClient.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

QString text(const char* key) {
    return VTLocalized::text(key);
}

QByteArray attribute(const char* name, const QByteArray& value) {
    return QByteArray("{\"@name\":\"") + name + "\",\"$t\":" + value + "}";
}

QByteArray attribute(const char* name, const char* value) {
    return attribute(name, QByteArray("\"") + value + "\"");
}

// Records the calls in order; notes a call that arrived off the main thread.
class RecordingView : public VTAlbumDetailView {
public:
    QStringList calls;
    bool offMainThread = false;
    QMap<QString, QString> info;
    std::optional<QString> summary;
    QStringList tracks;

    // Forgets what earlier cases recorded.
    void clear() {
        calls.clear();
        offMainThread = false;
        info.clear();
        summary.reset();
        tracks.clear();
    }

    void setDetailProgress(bool running) override {
        note(running ? QStringLiteral("progress on") : QStringLiteral("progress off"));
    }
    void setDetailStatus(const QString& status) override { note(QStringLiteral("status ") + status); }
    void displayDetailView(const QMap<QString, QString>& i, const std::optional<QString>& s,
                           const QStringList& t) override {
        note(QStringLiteral("details"));
        info = i;
        summary = s;
        tracks = t;
    }

private:
    void note(const QString& call) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
        calls << call;
    }
};

const QString kAlbumPath = QStringLiteral("/music/subject/1400001");

} // namespace

class TestAlbumDetailController : public QObject {
    Q_OBJECT

private:
    VTTestHome home_;
    std::unique_ptr<VTTestServer> server_;
    RecordingView view_;
    std::unique_ptr<VTAlbumDetailController> controller_;

private Q_SLOTS:
    void initTestCase() {
        VTLocalized::installTranslations();
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
    }

    void init() {
        server_ = std::make_unique<VTTestServer>();
        VTConfig config = VTConfig::compiledDefaults();
        config.musicDataBase = server_->baseUrl();
        VTConfig::setCurrent(config);
        view_.clear();
        controller_ = std::make_unique<VTAlbumDetailController>(&view_);
    }

    void cleanup() {
        controller_.reset();
        server_.reset();
    }

    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("statusText");
        // Row label key -> value; null when the details are not shown at all.
        QTest::addColumn<QVariantMap>("facts");
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<QVariant>("summary"); // null: none

        const QByteArray full = "{\"db:attribute\":[" + attribute("title", "Blue Hours") + "," +
                                attribute("singer", "First") + "," + attribute("singer", "Second") + "," +
                                attribute("track", "A") + "," + attribute("track", "B") + "," +
                                attribute("colour", "ignored") + ",{\"$t\":\"no name\"}," +
                                attribute("track", "C") +
                                "],"
                                "\"gd:rating\":{\"@average\":\"8.1\",\"@numRaters\":\"230\"},"
                                "\"summary\":{\"$t\":\"<i>Written</i> at night.\"}}";
        QTest::newRow("the second singer wins, tracks in order, other names skipped")
            << 200 << full << text("PARSE_DETAIL_SUCCESS")
            << QVariantMap{{QStringLiteral("DETAIL_ALBUM"), QStringLiteral("Blue Hours")},
                           {QStringLiteral("DETAIL_SINGER"), QStringLiteral("Second")},
                           {QStringLiteral("DETAIL_DOUBAN_RATING"),
                            text("DETAIL_RATES").arg(QStringLiteral("8.1"), QStringLiteral("230"))}}
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
            << QVariant(QStringLiteral("<i>Written</i> at night."));
        QTest::newRow("numbers read as their decimal text")
            << 200
            << QByteArray("{\"db:attribute\":[" + attribute("discs", QByteArray("2")) +
                          "],\"gd:rating\":{\"@average\":7.5,\"@numRaters\":12}}")
            << text("PARSE_DETAIL_SUCCESS")
            << QVariantMap{{QStringLiteral("DETAIL_DISCS"), QStringLiteral("2")},
                           {QStringLiteral("DETAIL_DOUBAN_RATING"),
                            text("DETAIL_RATES").arg(QStringLiteral("7.5"), QStringLiteral("12"))}}
            << QStringList{} << QVariant();
        QTest::newRow("a 404 with a JSON body is shown like a success")
            << 404 << QByteArray("{\"db:attribute\":[" + attribute("singer", "Lost") + "]}")
            << text("PARSE_DETAIL_SUCCESS")
            << QVariantMap{{QStringLiteral("DETAIL_SINGER"), QStringLiteral("Lost")}} << QStringList{}
            << QVariant();
        QTest::newRow("members of the wrong type are skipped")
            << 200
            << QByteArray("{\"db:attribute\":{\"@name\":\"singer\"},\"gd:rating\":[1],\"summary\":[1]}")
            << text("PARSE_DETAIL_SUCCESS") << QVariantMap{} << QStringList{} << QVariant();
        QTest::newRow("a list, not an object") << 200 << QByteArray("[1,2]") << text("PARSE_DETAIL_SUCCESS")
                                               << QVariantMap{} << QStringList{} << QVariant();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << text("PARSE_DETAIL_FAILED")
                                  << QVariantMap{{QStringLiteral("shown"), false}} << QStringList{}
                                  << QVariant();
        // Past the cap of a JSON answer the client abandons it: a failed request.
        const QByteArray huge =
            "{\"summary\":{\"$t\":\"" + QByteArray(VTHttpRequest::kJsonAnswerBytes + 16, 'x') + "\"}}";
        QTest::newRow("an answer larger than an album answer")
            << 200 << huge << text("GET_DETAIL_FAILED") << QVariantMap{{QStringLiteral("shown"), false}}
            << QStringList{} << QVariant();
    }
    void answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, statusText);
        QFETCH(QVariantMap, facts);
        QFETCH(QStringList, tracks);
        QFETCH(QVariant, summary);
        const bool shown = facts.value(QStringLiteral("shown"), true).toBool();

        server_->answer(kAlbumPath, VTScriptedAnswer::json(body, status));
        QSignalSpy finished(controller_.get(), &VTAlbumDetailController::fetchFinished);
        QVERIFY(controller_->fetchDetail(QStringLiteral("1400001")));
        QVERIFY(finished.wait());
        QVERIFY(!view_.offMainThread);
        QStringList expected{QStringLiteral("progress on"), QStringLiteral("status ") + statusText,
                             QStringLiteral("progress off")};
        if (shown)
            expected << QStringLiteral("details");
        QCOMPARE(view_.calls, expected);
        if (!shown)
            return;
        QMap<QString, QString> labelled;
        for (auto it = facts.cbegin(); it != facts.cend(); ++it)
            labelled.insert(text(it.key().toLatin1().constData()), it.value().toString());
        QCOMPARE(view_.info, labelled);
        QCOMPARE(view_.tracks, tracks);
        QCOMPARE(view_.summary.has_value(), !summary.isNull());
        if (!summary.isNull())
            QCOMPARE(*view_.summary, summary.toString());
    }

    void theAlbumIdStaysOnePathSegment() {
        QSignalSpy finished(controller_.get(), &VTAlbumDetailController::fetchFinished);
        QVERIFY(controller_->fetchDetail(QStringLiteral("12/../3?x=1#y")));
        QVERIFY(finished.wait());
        const QList<VTRecordedRequest> requests = server_->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().method, QStringLiteral("GET"));
        QCOMPARE(requests.first().path, QStringLiteral("/music/subject/12%2F..%2F3%3Fx%3D1%23y"));
        QCOMPARE(requests.first().rawQuery, QStringLiteral("alt=json"));
    }

    void oneFetchAtATimeUntilTheTimeOut() {
        VTScriptedAnswer silent = VTScriptedAnswer::json("{}");
        silent.neverAnswer = true;
        server_->answer(kAlbumPath, silent);
        QSignalSpy finished(controller_.get(), &VTAlbumDetailController::fetchFinished);
        VTStreamCapture log(VTStreamCapture::StandardError);
        // Returns while the host has not answered: the main thread is not held.
        QVERIFY(controller_->fetchDetail(QStringLiteral("1400001")));
        QCOMPARE(view_.calls, QStringList{QStringLiteral("progress on")});
        QVERIFY(controller_->isFetching());
        QVERIFY(server_->waitForRequests(kAlbumPath, 1));
        // A second choice while the first runs sends nothing.
        QVERIFY(!controller_->fetchDetail(QStringLiteral("1400001")));
        QCOMPARE(view_.calls, QStringList{QStringLiteral("progress on")});

        // The host never answers: the request fails at the time-out, well before the client's
        // default of a minute.
        QVERIFY(finished.wait(30000));
        QCOMPARE(view_.calls, (QStringList{QStringLiteral("progress on"),
                                           QStringLiteral("status ") + text("GET_DETAIL_FAILED"),
                                           QStringLiteral("progress off")}));
        QVERIFY(!view_.offMainThread);
        QVERIFY(!controller_->isFetching());
        const QString logged = QString::fromUtf8(log.text());
        QVERIFY2(logged.contains(QStringLiteral(
                     "ERROR Log: <VTDocumentWindowController> tabBar:didSelectItem: returns an Error = ")),
                 qPrintable(logged));
        QCOMPARE(server_->requestsFor(kAlbumPath).size(), 1);

        // Once it ended, the next choice fetches again.
        server_->answer(kAlbumPath, VTScriptedAnswer::json("{}"));
        QVERIFY(controller_->fetchDetail(QStringLiteral("1400001")));
        QVERIFY(finished.wait());
        QCOMPARE(server_->requestsFor(kAlbumPath).size(), 2);
        QCOMPARE(view_.calls.last(), QStringLiteral("details"));
    }

    void aControllerGoneDuringItsFetchCallsNothing() {
        VTScriptedAnswer first = VTScriptedAnswer::json("{}");
        first.delayMs = 100;
        server_->answer(kAlbumPath, first);
        VTScriptedAnswer later = VTScriptedAnswer::json("{}");
        later.delayMs = 400;
        server_->answer(QStringLiteral("/music/subject/2"), later);

        QVERIFY(controller_->fetchDetail(QStringLiteral("1400001")));
        QVERIFY(server_->waitForRequests(kAlbumPath, 1));
        controller_.reset();

        // The completions run in the order the answers arrive, and hand over to the main thread
        // in that order: when the later one is shown, the gone controller's has been dropped.
        RecordingView other;
        VTAlbumDetailController next(&other);
        QSignalSpy finished(&next, &VTAlbumDetailController::fetchFinished);
        QVERIFY(next.fetchDetail(QStringLiteral("2")));
        QVERIFY(finished.wait());
        QCOMPARE(view_.calls, QStringList{QStringLiteral("progress on")});
        QCOMPARE(other.calls.last(), QStringLiteral("details"));
    }
};

QTEST_GUILESS_MAIN(TestAlbumDetailController)
#include "test_album_detail_controller.moc"
