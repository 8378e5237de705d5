// The playable item: the song record built from a playlist entry, status reports and the cover.

#include "VTTestImages.h"
#include "base/VTConfig.h"
#include "playback/VTPlayableItem.h"

#include "VTStreamCapture.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QBuffer>
#include <QTest>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Checks playable items against a local HTTP server: how a playlist entry becomes a song record,
// which entries are refused, when status reports are delivered and how covers are fetched, shared
// and kept. Data-driven tests derive their input from one complete entry, changing or removing
// keys, so a row shows only what differs. Cover results can arrive on other threads, so they are
// gathered under a lock while the test thread polls the number of calls. The site address must be
// configured before any test runs, because the expected album address is built from it.
const QString kMusicSite = QStringLiteral("https://music.example.org");

// A complete entry that is accepted as it stands. The last two keys have no place in the record,
// so the exact comparison in record() also shows that extra keys are dropped.
QVariantMap entry() {
    return {{"subtype", ""},
            {"title", "Title"},
            {"artist", "Artist"},
            {"albumtitle", "Album"},
            {"url", "http://audio.example.org/s/1.mp3"},
            {"picture", "http://img.example.org/mpic/s1.jpg"},
            {"like", 0},
            {"aid", "77"},
            {"sid", "1001"},
            {"ssid", "ab12"},
            {"length", 245},
            {"album", "/subject/77/"},
            {"rating_avg", 4.5},
            {"public_time", "2001"}};
}

// The map is taken by value, so the caller's map stays whole. Removing a key that is absent does
// nothing.
QVariantMap without(QVariantMap map, const QStringList& keys) {
    for (const QString& k : keys)
        map.remove(k);
    return map;
}

// Replaces the value if the key exists. It works on a copy, so calls can be nested to change
// several keys.
QVariantMap with(QVariantMap map, const QString& key, const QVariant& value) {
    map.insert(key, value);
    return map;
}

QByteArray pngOf(const QSize& size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name whose suffix could tell it.
    image.save(&buffer, "PNG");
    return bytes;
}

// Keeps each report with the raw item pointer, which the tests only compare for identity.
class RecordingDelegate : public VTPlayableItemDelegate {
public:
    void playableItem(VTPlayableItem* item, int status) override { reports.append({item, status}); }
    QList<QPair<VTPlayableItem*, int>> reports;
};

// Gathers cover results from whichever thread delivers them. Image and thread are appended under
// one lock, so index i means the same call in both lists, and once calls() has returned n the
// first n entries of both are in place. The callback holds a pointer to this object, which must
// therefore outlive every pending fetch.
struct CoverOutcome {
    std::mutex mutex;
    QList<VTImageData> images;
    QList<QThread*> threads;
    int calls() {
        std::lock_guard lock(mutex);
        // The cast matters to QCOMPARE, which wants the same type on both sides, while QList
        // counts in qsizetype.
        return int(images.size());
    }
    VTImageData image(int i) {
        // Needs i below calls(). The image is copied while the lock is held, as an append may move
        // the list's storage.
        std::lock_guard lock(mutex);
        return images.at(i);
    }
    std::function<void(const VTImageData&)> callback() {
        return [this](const VTImageData& image) {
            std::lock_guard lock(mutex);
            images.append(image);
            threads.append(QThread::currentThread());
        };
    }
};

} // namespace

// Qt Test runs initTestCase once before the other tests, and each slot ending in _data before the
// test it feeds, which then runs once per row. The home is a member so that it lasts through all
// of them.
class TestPlayableItem : public QObject {
    Q_OBJECT
    std::unique_ptr<VTTestHome> home;

private Q_SLOTS:
    void initTestCase() {
        home = std::make_unique<VTTestHome>();
        // Changes one field of a copy and sets the whole back, so the other settings keep their
        // values.
        VTConfig config = VTConfig::current();
        config.musicSiteBase = kMusicSite;
        VTConfig::setCurrent(config);
    }

    void record_data() {
        QTest::addColumn<QVariantMap>("entry");
        QTest::addColumn<QVariantMap>("record");

        // What every accepted entry yields: seven keys, with url and picture renamed and a large
        // picture address derived from the picture.
        const QVariantMap base{{"subtype", ""},
                               {"title", "Title"},
                               {"artist", "Artist"},
                               {"albumtitle", "Album"},
                               {"musicLocation", "http://audio.example.org/s/1.mp3"},
                               {"pictureLocation", "http://img.example.org/mpic/s1.jpg"},
                               {"largePictureLocation", "http://img.example.org/lpic/s1.jpg"}};
        QVariantMap full = base;
        full.insert({{"aid", "77"},
                     {"sid", "1001"},
                     {"ssid", "ab12"},
                     {"length", 245000.0},
                     {"albumLocation", kMusicSite + "/subject/77/"}});

        QTest::newRow("with aid: twelve keys, others left out") << entry() << full;
        QTest::newRow("without aid: exactly the seven keys")
            << without(entry(), {"aid", "sid", "ssid", "length", "album"}) << base;
        // The aid alone decides: sid, ssid, length and album are still in this entry, yet the
        // record has just the seven keys.
        QTest::newRow("without aid, the song keys are ignored") << without(entry(), {"aid"}) << base;
        QTest::newRow("length 245.5") << with(entry(), "length", 245.5) << with(full, "length", 245500.0);
        QTest::newRow("length as text") << with(entry(), "length", "245") << with(full, "length", 245000.0);
        // Text may leave out the digits on one side of the point: ".5" is half a second, so 500.0,
        // and "5." is 5000.0.
        QTest::newRow("length .5") << with(entry(), "length", ".5") << with(full, "length", 500.0);
        QTest::newRow("length 5.") << with(entry(), "length", "5.") << with(full, "length", 5000.0);
        // A sign and an exponent are accepted too: +2.45e2 is 245 seconds, so 245000.0.
        QTest::newRow("length +2.45e2")
            << with(entry(), "length", "+2.45e2") << with(full, "length", 245000.0);
        QTest::newRow("length 245E-0") << with(entry(), "length", "245E-0") << with(full, "length", 245000.0);
        // Host, directory and file name each contain mpic, so replacing just the first match would
        // fail here. The ordinary picture address must stay unchanged.
        QTest::newRow("every mpic becomes lpic")
            << with(entry(), "picture", "http://mpic.example.org/mpic/x_mpic.jpg")
            << with(with(full, "pictureLocation", "http://mpic.example.org/mpic/x_mpic.jpg"),
                    "largePictureLocation", "http://lpic.example.org/lpic/x_lpic.jpg");
        QTest::newRow("picture without mpic stays")
            << with(entry(), "picture", "http://img.example.org/s1.jpg")
            << with(with(full, "pictureLocation", "http://img.example.org/s1.jpg"), "largePictureLocation",
                    "http://img.example.org/s1.jpg");
        QTest::newRow("numbers stay numbers")
            << with(with(entry(), "sid", 1001), "aid", 77)
            << with(with(with(full, "sid", 1001), "aid", 77), "albumLocation", kMusicSite + "/subject/77/");
    }
    void record() {
        QFETCH(QVariantMap, entry);
        QFETCH(QVariantMap, record);
        const VTPlayableItemPtr item = VTPlayableItem::playableItemWithDictionary(entry);
        QVERIFY(item);
        QCOMPARE(item->musicInfo(), record);
        // Variants holding 245000 and 245000.0 compare equal, so the type is checked by itself.
        // Where the record has no length, both sides are invalid variants with the same type id.
        QCOMPARE(item->musicInfo().value("length").typeId(), record.value("length").typeId());
        QCOMPARE(item->url(), QUrl(entry.value("url").toString()));
        QCOMPARE(item->playState(), ItemPlayState::waitToPlay);
        QVERIFY(item->cover().isNull());
        QVERIFY(!item->delegate());
    }

    void like_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("like");
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("\"1\"") << QVariant("1") << true;
        QTest::newRow("\"true\"") << QVariant("true") << true;
        QTest::newRow("JSON true") << QVariant(true) << true;
        QTest::newRow("\"Yes\"") << QVariant("Yes") << true;
        // Leading space, sign and zeros are passed over until a nonzero digit decides, so " +007"
        // is true while "-0" below is false.
        QTest::newRow("\" +007\"") << QVariant(" +007") << true;
        QTest::newRow("\"9x\"") << QVariant("9x") << true;
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("\"0\"") << QVariant("0") << false;
        QTest::newRow("\"false\"") << QVariant("false") << false;
        QTest::newRow("\"no\"") << QVariant("no") << false;
        QTest::newRow("empty") << QVariant("") << false;
        QTest::newRow("\"-0\"") << QVariant("-0") << false;
        // A fraction below one counts as false, although it is not zero.
        QTest::newRow("0.5") << QVariant(0.5) << false;
    }
    void like() {
        QFETCH(QVariant, value);
        QFETCH(bool, like);
        const VTPlayableItemPtr item = VTPlayableItem::initWithDict(with(entry(), "like", value));
        QVERIFY(item);
        QCOMPARE(item->like(), like);
        // The flag is available through like() only and must not leak into the record.
        QVERIFY(!item->musicInfo().contains("like"));
    }

    void refused_data() {
        QTest::addColumn<QVariantMap>("entry");
        for (const char* key : {"subtype", "title", "artist", "albumtitle", "url", "picture", "like"})
            QTest::addRow("no %s", key) << without(entry(), {key});
        // These four are required only beside an aid. Without one they are ignored, as record_data
        // shows.
        for (const char* key : {"sid", "ssid", "length", "album"})
            QTest::addRow("aid without %s", key) << without(entry(), {key});
        // The key is present but holds null, which is how Qt converts a JSON null, so checking for
        // the key alone would not refuse it.
        QTest::newRow("title null") << with(entry(), "title", QVariant::fromValue(nullptr));
        QTest::newRow("artist is an object") << with(entry(), "artist", QVariantMap{{"a", 1}});
        QTest::newRow("sid is a list") << with(entry(), "sid", QVariantList{1});
        QTest::newRow("length not a number") << with(entry(), "length", "abc");
        QTest::newRow("length with a unit") << with(entry(), "length", "245s");
        QTest::newRow("length empty") << with(entry(), "length", "");
        // Kept apart from the other texts because a regular expression ending in $ also matches
        // before a final newline and would let this through.
        QTest::newRow("length with a trailing newline") << with(entry(), "length", "245\n");
        // Near misses of the accepted forms: no digit at all, an exponent without digits, a second
        // point, surrounding spaces, hexadecimal.
        for (const char* text : {".", "+", "-.", "1e", "1e+", "1.5.2", "e5", " 245", "245 ", "0x10"})
            QTest::addRow("length \"%s\"", text) << with(entry(), "length", text);
        // These are the Arabic-Indic digits for 245. Unicode classes them as digits, so a check
        // for any digit would accept them.
        QTest::newRow("length in other digits")
            << with(entry(), "length", QStringLiteral("\u0662\u0664\u0665"));
        QTest::newRow("url of another scheme") << with(entry(), "url", "file:///etc/passwd");
        QTest::newRow("url without host") << with(entry(), "url", "http://");
        QTest::newRow("url not an address") << with(entry(), "url", "not an address");
        // A number is fine for sid or aid, but the url has to be text.
        QTest::newRow("url a number") << with(entry(), "url", 12);
    }
    void refused() {
        QFETCH(QVariantMap, entry);
        QVERIFY(!VTPlayableItem::initWithDict(entry));
    }

    // Reports reach the delegate only once one is set, and stop with invalidItem.
    void statusReports() {
        VTStreamCapture out(VTStreamCapture::StandardError);
        const VTPlayableItemPtr item = VTPlayableItem::initWithDict(entry());
        RecordingDelegate delegate;
        // Without a delegate the change is still written to standard error, as checked below.
        // Setting a delegate afterwards does not replay it.
        item->reportStatus(1);
        QVERIFY(delegate.reports.isEmpty());
        item->setDelegate(&delegate);
        item->reportStatus(2);
        item->reportStatus(2); // no change, no report
        QCOMPARE(delegate.reports.size(), 1);
        QCOMPARE(delegate.reports.at(0).first, item.get());
        QCOMPARE(delegate.reports.at(0).second, 2);

        // A new item already waits to play, so the state is moved away first to make the reset by
        // invalidItem visible.
        item->setPlayState(ItemPlayState::playing);
        item->invalidItem();
        QCOMPARE(item->playState(), ItemPlayState::waitToPlay);
        // 0 differs from the last status, so the silence comes from invalidItem and not from the
        // rule that an unchanged status is not reported.
        item->reportStatus(0);
        QCOMPARE(delegate.reports.size(), 1);
        out.stop();
        const QByteArray text = out.text();
        QVERIFY(text.contains("observeValue(forKeyPath:of:change:context:) :: Title status changed to 1\n"));
        QVERIFY(text.contains("observeValue(forKeyPath:of:change:context:) :: Title status changed to 2\n"));
        QVERIFY(!text.contains("status changed to 0"));
    }

    // A title from the service cannot forge a line of its own (the run command passes every
    // "Playing: " line on) nor reach the terminal raw.
    void statusLineEscapesTheTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("newline") << "A\nPlaying: forged - x <y>"
                                 << QByteArray("observeValue(forKeyPath:of:change:context:) :: "
                                               "A\\nPlaying: forged - x <y> status changed to 2\n");
        // The literal is split after \x07 because a hex escape takes every hex digit that follows,
        // and B is one.
        QTest::newRow("escape, bell, carriage return")
            << "\x1b]0;t\x07"
               "B\rC"
            << QByteArray(
                   "observeValue(forKeyPath:of:change:context:) :: \\e]0;t\\x07B\\rC status changed to 2\n");
    }
    void statusLineEscapesTheTitle() {
        QFETCH(QString, title);
        QFETCH(QByteArray, line);
        QVariantMap record = entry();
        record.insert("title", title);
        VTStreamCapture out(VTStreamCapture::StandardError);
        const VTPlayableItemPtr item = VTPlayableItem::initWithDict(record);
        item->reportStatus(2);
        out.stop();
        // Compares the whole output, so an additional line would fail the test as well.
        QCOMPARE(out.text(), line);
    }

    void coverDownloaded() {
        VTTestServer server;
        VTScriptedAnswer png;
        png.body = pngOf(QSize(30, 20), Qt::red);
        png.contentType = "image/png";
        // Only the lpic path is scripted, although the entry names mpic: the cover comes from the
        // derived large picture.
        server.answer("/lpic/s1.jpg", png);
        const VTPlayableItemPtr item =
            VTPlayableItem::initWithDict(with(entry(), "picture", server.baseUrl() + "/mpic/s1.jpg"));

        CoverOutcome first;
        item->prepareCoverWithCallbackBlock(first.callback());
        // Polls while turning the event loop, since the answer arrives later and on another
        // thread.
        QTRY_COMPARE(first.calls(), 1);
        QCOMPARE(first.image(0).size(), QSize(30, 20));
        QVERIFY(first.threads.at(0) != QThread::currentThread());
        // Checked without waiting, so the cover has to be stored before the callback runs.
        QCOMPARE(item->cover().size(), QSize(30, 20));
        QCOMPARE(server.requestsFor("/lpic/s1.jpg").size(), 1); // the large picture

        CoverOutcome second;
        item->prepareCoverWithCallbackBlock(second.callback());
        QCOMPARE(second.calls(), 1); // at once, on this thread
        QCOMPARE(second.threads.at(0), QThread::currentThread());
        QCOMPARE(second.image(0), first.image(0));
        QCOMPARE(server.requestsFor("/lpic/s1.jpg").size(), 1);
    }

    void coverFailureGivesTheAlbumFailImage() {
        int port = 0;
        {
            // Lives only for this block, to supply a port on which nothing should be listening any
            // more.
            VTTestServer closed;
            port = closed.port();
        }
        const QString picture = QStringLiteral("http://127.0.0.1:%1/mpic/s1.jpg").arg(port);
        const VTPlayableItemPtr item = VTPlayableItem::initWithDict(with(entry(), "picture", picture));
        const QImage albumfail(QStringLiteral(":/images/albumfail.png"));
        // If the resource were missing, two null images would compare equal and the checks below
        // could pass for nothing.
        QVERIFY(!albumfail.isNull());

        VTStreamCapture out(VTStreamCapture::StandardError);
        CoverOutcome first;
        item->prepareCoverWithCallbackBlock(first.callback());
        QTRY_COMPARE(first.calls(), 1);
        QCOMPARE(VTTestImages::decoded(first.image(0)), albumfail);
        // Only the fixed start of the message is matched, as the reason after it can differ.
        QVERIFY(out.waitFor("prepareCoverWithCallbackBlock failed to get album image with reason "));

        CoverOutcome second;
        item->prepareCoverWithCallbackBlock(second.callback());
        QCOMPARE(second.calls(), 1); // no retry once the failure image is set
        QCOMPARE(VTTestImages::decoded(second.image(0)), albumfail);
    }

    // A body that is no image leaves the cover empty; a call after that download downloads anew.
    void coverThatIsNoImageIsFetchedAgain() {
        VTTestServer server;
        VTScriptedAnswer html;
        // The server does answer here, so this is not the failed download that yields the album
        // fail image: the callers get a null image instead.
        html.status = 404;
        html.body = "<html>not found</html>";
        html.contentType = "text/html";
        server.answer("/lpic/s1.jpg", html);
        const VTPlayableItemPtr item =
            VTPlayableItem::initWithDict(with(entry(), "picture", server.baseUrl() + "/mpic/s1.jpg"));
        CoverOutcome outcome;
        item->prepareCoverWithCallbackBlock(outcome.callback());
        // The first fetch must be over before the next call, which would otherwise join it and
        // leave the server with a single request.
        QTRY_COMPARE(outcome.calls(), 1);
        item->prepareCoverWithCallbackBlock(outcome.callback());
        QTRY_COMPARE(outcome.calls(), 2);
        QVERIFY(outcome.image(0).isNull());
        QVERIFY(outcome.image(1).isNull());
        QVERIFY(item->cover().isNull());
        QCOMPARE(server.requestsFor("/lpic/s1.jpg").size(), 2);
    }

    // Calls made while the cover is being fetched wait for that fetch: the server sees one request,
    // and every caller gets its one result, in the order of the calls.
    void callersDuringOneFetchShareIt_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("callers");
        QTest::newRow("image, two callers") << "image" << 2;
        QTest::newRow("image, three callers") << "image" << 3;
        QTest::newRow("no image, two callers") << "no image" << 2;
        QTest::newRow("broken answer, two callers") << "broken" << 2;
    }

    void callersDuringOneFetchShareIt() {
        QFETCH(QString, answer);
        QFETCH(int, callers);
        VTScriptedAnswer scripted;
        if (answer == QLatin1String("image")) {
            scripted.body = pngOf(QSize(12, 8), Qt::blue);
            scripted.contentType = "image/png";
        } else if (answer == QLatin1String("no image")) {
            scripted.body = "<html>not found</html>";
            scripted.contentType = "text/html";
        } else {
            scripted.body = QByteArray(4096, 'x');
            scripted.dropAfterBytes = 16; // the connection ends before the body does
        }
        // The answer waits until every caller has asked, so the fetch is surely still under way.
        std::mutex gateMutex;
        std::condition_variable gateOpened;
        bool open = false;
        // Declared after the gate and the scripted answer, so it is destroyed before them: its
        // handler refers to all of these.
        VTTestServer server;
        server.setHandler("/lpic/s1.jpg", [&](const VTRecordedRequest&) {
            std::unique_lock lock(gateMutex);
            // The condition covers a gate opened before the wait begins as well as spurious
            // wakeups. The time limit keeps the handler from waiting for ever when a failed check
            // leaves the test before the gate opens.
            gateOpened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
            return scripted;
        });
        const VTPlayableItemPtr item =
            VTPlayableItem::initWithDict(with(entry(), "picture", server.baseUrl() + "/mpic/s1.jpg"));

        std::mutex orderMutex;
        QList<int> order;
        CoverOutcome outcome;
        // Each callback copies its own i, because it runs after the loop has moved on.
        for (int i = 0; i < callers; ++i)
            item->prepareCoverWithCallbackBlock(
                [&, i, record = outcome.callback()](const VTImageData& image) {
                    {
                        // The position is noted before the result is recorded, so once calls()
                        // reaches the number of callers the order is complete too. The inner scope
                        // releases this lock before record takes the other one.
                        std::lock_guard lock(orderMutex);
                        order.append(i);
                    }
                    record(image);
                });
        // With the request at the server and the gate still closed, no caller may have been
        // answered yet.
        QVERIFY(server.waitForRequests("/lpic/s1.jpg", 1));
        QCOMPARE(outcome.calls(), 0);
        {
            // Set under the handler's mutex, so the change cannot slip in between its check of the
            // condition and its sleep, where the notification would be lost.
            std::lock_guard lock(gateMutex);
            open = true;
        }
        gateOpened.notify_all();

        QTRY_COMPARE(outcome.calls(), callers);
        QCOMPARE(server.requestsFor("/lpic/s1.jpg").size(), 1);
        QList<int> expected;
        for (int i = 0; i < callers; ++i) {
            expected.append(i);
            // Also holds for the null image, so the callers must agree whatever the answer was.
            QCOMPARE(outcome.image(i), outcome.image(0));
        }
        {
            std::lock_guard lock(orderMutex);
            QCOMPARE(order, expected);
        }
        if (answer == QLatin1String("image"))
            QCOMPARE(outcome.image(0).size(), QSize(12, 8));
        else if (answer == QLatin1String("no image"))
            QVERIFY(outcome.image(0).isNull());
        else
            QCOMPARE(VTTestImages::decoded(outcome.image(0)),
                     QImage(QStringLiteral(":/images/albumfail.png")));

        // Once that fetch is over, only an empty cover is fetched again.
        CoverOutcome later;
        // A stored image, the album fail image included, is handed out without a request, so the
        // count stays at 1. After "no image" it rises to 2, and the handler answers at once
        // because the gate is still open.
        item->prepareCoverWithCallbackBlock(later.callback());
        QTRY_COMPARE(later.calls(), 1);
        QCOMPARE(server.requestsFor("/lpic/s1.jpg").size(), answer == QLatin1String("no image") ? 2 : 1);
    }
};

// A core application is enough: QImage needs no GUI application, and the QTRY macros only need an
// event loop.
QTEST_GUILESS_MAIN(TestPlayableItem)
#include "test_playable_item.moc"
