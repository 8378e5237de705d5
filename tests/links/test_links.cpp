/*
 * Passes links to VTService::openVantleLink and watches the two ways out: a play request on the
 * notification bus or a critical alert. For each test init() installs a fake alert presenter and
 * an observer that collects the requests, and cleanup() takes both away again. A table pairs each
 * link with the dictionary it must post, an empty one meaning that the link is refused. Two
 * further tests call from a worker thread, where the alert must still run on the main thread, and
 * compare the line that cleanStartAttribute writes to standard error.
 */
#include "base/VTAlert.h"
#include "base/VTDesktopHooks.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTService.h"
#include "base/VTSettings.h"
#include "links/VTLinkOperations.h"

#include "VTFakeAlerts.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// A notification as received; requests that come from links must carry a null sender.
struct Posted {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

} // namespace

class TestLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        home.reset();
        // A new presenter for each test starts its count of alerts at zero. The hooks receive only
        // a raw pointer to it, so it has to live until cleanup() installs empty hooks.
        presenter = std::make_unique<VTFakeAlerts>();
        VTDesktopHooks::install({.alertPresenter = presenter.get()});
        posted.clear();
        token = VTNotificationBus::shared().addObserver(
            kPlaySpecialNotification,
            [this](const QString& name, const void* sender, const QVariantMap& info) {
                posted.append({name, sender, info});
            });
    }
    void cleanup() {
        VTNotificationBus::shared().removeObserver(token);
        // Drops the pointer to the presenter before the next init() replaces and destroys that
        // object.
        VTDesktopHooks::install({});
    }

    void openVantleLink_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QVariantMap>("request"); // empty: the link is refused

        const auto song = [](const char* start) {
            return QVariantMap{{"type", "song"}, {"start", QString::fromUtf8(start)}};
        };
        // The cid is stored as an int, and the test checks that type apart from the value.
        const auto channel = [](int cid, const QString& title) {
            return QVariantMap{{"type", "channel"}, {"cid", cid}, {"title", title}};
        };

        // The start is sid, "g", ssid and a closing "g", with nothing after it. A channel part in
        // the link is cut off: 1234567gabcdg12 also gives 1234567gabcdg.
        QTest::newRow("song sid g ssid") << "vantle://song?key=1234567gabcd" << song("1234567gabcdg");
        QTest::newRow("song drops the channel part")
            << "vantle://song?key=1234567gabcdg12" << song("1234567gabcdg");
        // Three characters after the "g" are too few for an ssid, while the four of "abcd" above
        // are accepted. The sid has no such minimum and may even be empty, as "gabcd" shows.
        QTest::newRow("song ssid of three refused") << "vantle://song?key=1234567gabc" << QVariantMap();
        QTest::newRow("song without g refused") << "vantle://song?key=1234567" << QVariantMap();
        QTest::newRow("song empty sid") << "vantle://song?key=gabcd" << song("gabcdg");
        QTest::newRow("song empty key refused") << "vantle://song?key=" << QVariantMap();
        // The prefix is removed wherever it occurs, not just at the start: "12gab" and "cd" join
        // to 12gabcd, which then gets its closing "g".
        QTest::newRow("song every prefix removed")
            << "vantle://song?key=12gabvantle://song?key=cd" << song("12gabcdg");
        QTest::newRow("song escapes stay") << "vantle://song?key=1%20gabcd" << song("1%20gabcdg");

        // Unlike a song, an album may have an empty key. Its escapes are passed on undecoded, as
        // for songs and musicians.
        QTest::newRow("album empty key")
            << "vantle://album?key=" << QVariantMap{{"type", "album"}, {"aid", ""}};
        QTest::newRow("album escapes stay")
            << "vantle://album?key=12%2034" << QVariantMap{{"type", "album"}, {"aid", "12%2034"}};
        QTest::newRow("musician") << "vantle://musician?key=a%41"
                                  << QVariantMap{{"type", "musician"}, {"musician_id", "a%41"}};
        QTest::newRow("soundtrack") << "vantle://soundtrack?key=7"
                                    << QVariantMap{{"type", "soundtrack"}, {"soundtrack_id", "7"}};

        // Channel keys are the ones that get decoded: %7C is the bar, so the key reads 3|Jazz, an
        // id and a title.
        QTest::newRow("channel encoded bar") << "vantle://channel?key=3%7CJazz" << channel(3, "Jazz");
        QTest::newRow("channel fully encoded")
            << "vantle://channel?key=%33%7c%4A%61%7A%7A" << channel(3, "Jazz");
        QTest::newRow("channel utf-8 title")
            << "vantle://channel?key=5%7C%E7%88%B5%E5%A3%AB" << channel(5, QString::fromUtf8("爵士"));
        // Decodes to " +12abc|Rock". Leading space and a plus sign are accepted and reading stops
        // at the first character that is not a digit, which leaves 12.
        QTest::newRow("channel id like strtol")
            << "vantle://channel?key=%20%2B12abc%7CRock" << channel(12, "Rock");
        QTest::newRow("channel id 0 refused") << "vantle://channel?key=0%7CJazz" << QVariantMap();
        QTest::newRow("channel negative refused") << "vantle://channel?key=-3%7CJazz" << QVariantMap();
        // Text without leading digits yields no positive id, so it is refused like 0 and -3.
        QTest::newRow("channel no number refused") << "vantle://channel?key=Jazz%7CJazz" << QVariantMap();
        QTest::newRow("channel empty title refused") << "vantle://channel?key=3%7C" << QVariantMap();
        QTest::newRow("channel second bar refused")
            << "vantle://channel?key=3%7CJazz%7CBlues" << QVariantMap();
        QTest::newRow("channel no bar refused") << "vantle://channel?key=3" << QVariantMap();
        // A percent sign must be followed by two hex digits; here the text ends after one.
        QTest::newRow("channel truncated escape refused")
            << "vantle://channel?key=3%7CJazz%2" << QVariantMap();
        QTest::newRow("channel non-hex escape refused")
            << "vantle://channel?key=3%ZZ%7CJazz" << QVariantMap();
        // The escape itself is well formed, but the byte FF cannot occur in UTF-8.
        QTest::newRow("channel invalid utf-8 refused") << "vantle://channel?key=3%7CJ%FFazz" << QVariantMap();

        QTest::newRow("other scheme refused") << "http://song?key=1234567gabcd" << QVariantMap();
        QTest::newRow("upper-case scheme refused") << "VANTLE://song?key=1234567gabcd" << QVariantMap();
        QTest::newRow("prefix not at start refused") << " vantle://album?key=1" << QVariantMap();
        QTest::newRow("unknown kind refused") << "vantle://playlist?key=1" << QVariantMap();
        QTest::newRow("empty link refused") << "" << QVariantMap();
    }

    void openVantleLink() {
        QFETCH(QString, link);
        QFETCH(QVariantMap, request);

        const bool ok = VTService::openVantleLink(link);

        // Every accepted request has at least a "type", so an empty dictionary can safely stand
        // for a refusal. Then exactly one alert and no notification must have come.
        if (request.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY(posted.isEmpty());
            QCOMPARE(presenter->count(), 1);
            const VTFakeAlerts::Call alert = presenter->calls().first();
            QCOMPARE(alert.style, VTAlertPresenter::Style::Critical);
            QCOMPARE(alert.title, VTLocalized::text("OPEN_URL_FAILED"));
            QCOMPARE(alert.message, VTLocalized::text("OPEN_URL_FAILED_DETAIL"));
            QCOMPARE(alert.buttons, QStringList{"OK"});
            return;
        }
        QVERIFY(ok);
        QVERIFY((presenter->count() == 0));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().name, QStringLiteral("playspecial"));
        QCOMPARE(posted.first().sender, nullptr);
        QCOMPARE(posted.first().userInfo, request);
        // QVariant compares numbers by value across integer types, so the comparison above would
        // accept another type; the type is checked on its own.
        if (request.value("type") == "channel")
            QCOMPARE(posted.first().userInfo.value("cid").typeId(), QMetaType::Int);
    }

    // A refused link from a background thread: the alert runs on the main thread and the caller
    // returns only after it was dismissed.
    void alertFromBackgroundThreadWaitsForMainThread() {
        // The alert stays open a moment, so a caller that did not wait would return first.
        presenter->whileShown = [] {
            QThread::msleep(200);
            return QVariant();
        };
        // The main thread polls this flag, so it is atomic. The plain bool beside it is written
        // before the flag is set and read only after the worker has been joined.
        std::atomic<bool> returned{false};
        bool finishedBeforeReturn = false;
        QThread* worker = QThread::create([&] {
            VTService::openVantleLink(QStringLiteral("vantle://nothing"));
            finishedBeforeReturn = presenter->dismissed.load();
            returned.store(true);
        });
        worker->start();
        // Keeps the main thread's event loop running, which the alert needs in order to appear.
        // Calling worker->wait() at once would leave both threads waiting for each other.
        QTRY_VERIFY(returned.load());
        worker->wait();
        delete worker;
        QCOMPARE(presenter->count(), 1);
        QVERIFY(presenter->calls().first().onMainThread);
        QVERIFY(finishedBeforeReturn);
    }

    void cleanStartAttributeLogsState() {
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
        QString log;
        {
            // Standard error is captured only inside this block, so the text has to be copied out
            // before it ends.
            VTStreamCapture capture(VTStreamCapture::StandardError);
            // Everything after the second "g" is cut, so the 9 goes. The incomplete escape %2
            // stays as it is, while the logged line shows the value before the cut.
            QCOMPARE(VTService::cleanStartAttribute(QStringLiteral("1%2gabcdg9")),
                     QStringLiteral("1%2gabcdg"));
            log = QString::fromUtf8(capture.text());
        }
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 0);
        VTErrorLog::sharedErrorLog();
        // Compared after enableLog is back at 0, so a mismatch here does not leave logging on for
        // later tests.
        QCOMPARE(log,
                 QStringLiteral(
                     "State Log: VTService cleanStartAttribute has a state = clean start = 1%2gabcdg9\n"));
    }

private:
    VTTestHome home;
    std::unique_ptr<VTFakeAlerts> presenter;
    QList<Posted> posted;
    VTNotificationBus::Token token = 0;
};

// Alerts go to the fake presenter, so no widgets are needed and a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestLinks)
#include "test_links.moc"
