// The album window over a real record store, with the music data host played by a local server:
// the detail tab as the fetch fills it (its answers are read in tests/album), the play-album
// request, the document types and the play history.

#include "base/VTAlert.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTPropertyListWriter.h"
#include "gui/VTCollapsibleSection.h"
#include "gui/VTDetailViewController.h"
#include "gui/VTDocument.h"
#include "gui/VTDocumentController.h"
#include "gui/VTDocumentWindowController.h"
#include "gui/VTRecordHistoryWindow.h"
#include "record/VTPlayRecordHandler.h"
#include "service/VTHttpClient.h"

#include "VTFakeAlerts.h"
#include "VTTestHome.h"
#include "VTTestServer.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>
#include <mutex>

namespace {

// Stands in for the player. It writes a play request down as "sid/ssid" and plays nothing, so a
// test can check which song was asked for, or that none was. The list is emptied in init(),
// because the delegate itself lives as long as the test object.
class FakeDelegate : public VTPlayRecordHandlerDelegate {
public:
    void playSongWithSid(const QString& sid, const QString& ssid) override {
        played.append(sid + '/' + ssid);
    }
    QStringList played;
};

// A song record as the store takes it, with the texts derived from the sid so that a label shows
// which song it came from. The ssid is "ss" and the last two digits: 1001 gives "ss01". The album
// title carries a "<b>" on purpose, to show that markup from a record is not interpreted. The
// songs share one album id unless the caller gives another.
QVariantMap musicInfo(const QString& sid, const QString& aid = QStringLiteral("1400001")) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("ss") + sid.right(2)},
            {QStringLiteral("aid"), aid},
            {QStringLiteral("title"), QStringLiteral("Title ") + sid},
            {QStringLiteral("albumtitle"), QStringLiteral("Album <b>") + sid},
            {QStringLiteral("artist"), QStringLiteral("Artist ") + sid},
            {QStringLiteral("largePictureLocation"), QString()},
            {QStringLiteral("albumLocation"), QStringLiteral("http://127.0.0.1:9/subject/") + aid}};
}

// One entry of the answer's "db:attribute" list, for example {"@name":"singer","$t":"Solo"}. The
// name and value are put in as they are, without escaping, so a quote or backslash in either would
// break the JSON.
QByteArray attribute(const char* name, const char* value) {
    return QByteArray("{\"@name\":\"") + name + "\",\"$t\":\"" + value + "\"}";
}

QString text(const char* key) {
    return VTLocalized::text(key);
}

// A column's texts from top to bottom. A cell without an item gives an empty string instead of
// being skipped, so index n in the result is row n of the table.
QStringList column(QTableWidget* table, int c) {
    QStringList values;
    for (int row = 0; row < table->rowCount(); ++row)
        values.append(table->item(row, c) ? table->item(row, c)->text() : QString());
    return values;
}

} // namespace

// Each test function, and each data row of one, runs between its own init() and cleanup(): a fresh
// home folder, server, store and document controller, with three songs already heard. The alerts
// and the delegate are kept between tests and only emptied.
class TestAlbumWindow : public QObject {
    Q_OBJECT

private:
    // These four depend on each other in this order: the store works in the home's data folder and
    // the document controller holds a plain pointer to the store. init() builds them from top to
    // bottom and cleanup() takes them down from bottom to top.
    std::unique_ptr<VTTestHome> home;
    std::unique_ptr<VTTestServer> server;
    std::unique_ptr<VTPlayRecordHandler> store;
    std::unique_ptr<VTDocumentController> documents;
    VTFakeAlerts alerts;
    FakeDelegate delegate;

    // The titles of the alerts shown since init(), in the order they came, so one comparison
    // checks both what was said and how often.
    QStringList alertTitles() const {
        QStringList titles;
        for (const VTFakeAlerts::Call& call : alerts.calls())
            titles.append(call.title);
        return titles;
    }

    // The path asked for on the music data host. Its number is the default album id of
    // musicInfo(); the two have to change together, or the scripted answers will no longer match
    // the request.
    static QString albumPath() { return QStringLiteral("/music/subject/1400001"); }

    // Opens the record file through the store and then looks the window up in the document
    // controller, since the window is not taken from open() itself. Gives null if no document or
    // no window came of it.
    VTDocumentWindowController* openRecordWindow() {
        store->open();
        if (documents->documents().isEmpty() || documents->documents().first()->windowControllers().isEmpty())
            return nullptr;
        return documents->documents().first()->windowControllers().first();
    }

    // Only visible windows count. Qt's list of top-level widgets also holds hidden ones, so a
    // window that was closed but not yet deleted would otherwise be taken for an open one.
    QList<VTDocumentWindowController*> albumWindows() const {
        QList<VTDocumentWindowController*> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<VTDocumentWindowController*>(widget);
                window && window->isVisible())
                windows.append(window);
        }
        return windows;
    }

    // Writes a file into the test home and gives its path, or an empty path if it cannot be
    // opened. The QFile closes as the function returns, so the bytes are on disk before the caller
    // hands the path on.
    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = home->path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return path;
    }

private Q_SLOTS:
    // Runs once, before the first test. The expected texts are looked up through text(), so the
    // translations have to be in place before the data functions build their rows.
    void initTestCase() { VTLocalized::installTranslations(); }

    // The order matters: the data folder comes from the home, the configuration needs the server's
    // address, the document controller needs the store, and the hooks need the document
    // controller.
    void init() {
        home = std::make_unique<VTTestHome>();
        QDir().mkpath(home->dataFolder());
        server = std::make_unique<VTTestServer>();
        VTConfig config = VTConfig::compiledDefaults();
        // Sends the album requests to the local server. It is set again for each test because each
        // one has a new server with its own address.
        config.musicDataBase = server->baseUrl();
        VTConfig::setCurrent(config);
        store = std::make_unique<VTPlayRecordHandler>(home->dataFolder());
        store->setDelegate(&delegate);
        documents = std::make_unique<VTDocumentController>(store.get());
        alerts.clear();
        // The index of the button the fake alert presses. 0 is the first one, which is "yes" in
        // the import question; a test that wants another answer sets it after init().
        alerts.press = 0;
        delegate.played.clear();
        // The hooks take plain pointers to the alerts and the document controller, so cleanup()
        // has to clear them before the controller goes.
        VTDesktopHooks::install({.alertPresenter = &alerts, .documentOpener = documents.get()});
        // Added in this order, 1003 is the song that started last and stands in the record file,
        // while 1002 and 1001 are its older versions, newest first. Many tests below count on
        // exactly this history.
        for (const QString& sid : {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003")})
            QVERIFY(store->addRecordWithMusicInfo(musicInfo(sid)));
    }

    void cleanup() {
        // First the hooks, so that nothing can reach the document controller through them once it
        // is gone. Then the controller before the store it points to, and the home folder last,
        // when its users are gone.
        VTDesktopHooks::install({});
        documents.reset();
        store.reset();
        server.reset();
        home.reset();
    }

    void opensTheSongThatStartedLast() {
        VTDocumentWindowController* window = openRecordWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->songTitle()->text(), QStringLiteral("Title 1003"));
        QCOMPARE(window->artist()->text(), QStringLiteral("Artist 1003"));
        // Titles come from the service, so the label must show them as plain text. The window
        // title below likewise keeps its "<b>" as written.
        QCOMPARE(window->songTitle()->textFormat(), Qt::PlainText);
        QCOMPARE(window->windowTitle(), text("ALBUM_DOCUMENT_TITLE").arg(QStringLiteral("Album <b>1003")));
        QVERIFY(window->revertButton()->isEnabled());
        // Opening again closes the earlier window: one album window for the record file.
        openRecordWindow();
        QCOMPARE(documents->documents().size(), 1);
    }

    void recordWindowFollowsTheSongThatStarts() {
        VTDocumentWindowController* window = openRecordWindow();
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("1004"))));
        // Retried while events are handled, so the window may learn of the new song through the
        // event loop instead of within the call.
        QTRY_COMPARE(window->songTitle()->text(), QStringLiteral("Title 1004"));
        QCOMPARE(window->windowTitle(), text("ALBUM_DOCUMENT_TITLE").arg(QStringLiteral("Album <b>1004")));
        // An older version's window stays on its song.
        window->revert();
        // With 1004 current, the newest older version, at index 0, is 1003. Its window is the one
        // that must not follow the next song.
        documents->openHistory()->openVersionAt(0);
        VTDocumentWindowController* older = documents->documents().last()->windowControllers().first();
        QCOMPARE(older->songTitle()->text(), QStringLiteral("Title 1003"));
        // A song heard before starts again: the record window must move from 1004 back to 1001,
        // while the older version's window keeps 1003.
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("1001"))));
        QTRY_COMPARE(window->songTitle()->text(), QStringLiteral("Title 1001"));
        QCOMPARE(older->songTitle()->text(), QStringLiteral("Title 1003"));
    }

    // Each row gives an answer of the host and what the tab should show for it. An empty singer
    // also tells detailTab() that no details are expected at all.
    void detailTab_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("indicator");
        QTest::addColumn<QString>("singer");
        QTest::addColumn<QStringList>("tracks");
        QTest::addColumn<QString>("summary");
        // Holds the awkward cases in one answer: two singers, several tracks, an attribute name
        // that is not used, an entry without a name, and a summary with markup that has to appear
        // literally.
        const QByteArray full = "{\"db:attribute\":[" + attribute("title", "Blue Hours") + "," +
                                attribute("singer", "First") + "," + attribute("singer", "Second") + "," +
                                attribute("track", "A") + "," + attribute("track", "B") + "," +
                                attribute("track", "C") + "," + attribute("colour", "ignored") +
                                ",{\"$t\":\"no name\"}],"
                                "\"gd:rating\":{\"@average\":\"8.1\",\"@numRaters\":\"230\"},"
                                "\"summary\":{\"$t\":\"<i>Written</i> at night.\"}}";
        QTest::newRow("the second singer wins, tracks numbered from 1")
            << 200 << full << text("PARSE_DETAIL_SUCCESS") << QStringLiteral("Second")
            << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
            << QStringLiteral("<i>Written</i> at night.");
        // An answer may leave parts out and still count as a success: the missing summary shows
        // the "unknown" text and the track table stays empty.
        QTest::newRow("no summary") << 200
                                    << QByteArray("{\"db:attribute\":[" + attribute("singer", "Solo") + "]}")
                                    << text("PARSE_DETAIL_SUCCESS") << QStringLiteral("Solo") << QStringList{}
                                    << text("DETAIL_UNKNOWN");
        // Status 200 with a body that cannot be parsed. This is told apart from a failed request:
        // the text is the one for parsing, and no detail view is made.
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>") << text("PARSE_DETAIL_FAILED")
                                  << QString() << QStringList{} << QString();
    }
    void detailTab() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, indicator);
        QFETCH(QString, singer);
        QFETCH(QStringList, tracks);
        QFETCH(QString, summary);
        // The answer has to be in place before the tab is chosen, because choosing it sends the
        // request at once.
        server->answer(albumPath(), VTScriptedAnswer::json(body, status));
        VTDocumentWindowController* window = openRecordWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The spy is set up before the key press, so the end of the fetch cannot slip by unseen.
        QSignalSpy finished(window, &VTDocumentWindowController::detailFetchFinished);
        QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(window->tabView()->currentIndex(), 1);
        // Checked before the event loop is waited on, while the fetch is still under way; after
        // the signal the indicator must be hidden again.
        QVERIFY(window->progressIndicator()->isVisible());
        QVERIFY(finished.wait());
        QCOMPARE(window->indicatorText()->text(), indicator);
        QVERIFY(!window->progressIndicator()->isVisible());
        const QList<VTRecordedRequest> requests = server->requestsFor(albumPath());
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().rawQuery, QStringLiteral("alt=json"));
        VTDetailViewController* detail = window->detailView();
        if (singer.isEmpty()) {
            QVERIFY(!detail);
            return;
        }
        QVERIFY(detail);
        QTableWidget* facts = detail->baseInformationView();
        QCOMPARE(column(facts, 0),
                 (QStringList{text("DETAIL_ALBUM"), text("DETAIL_SINGER"), text("DETAIL_DOUBAN_RATING"),
                              text("DETAIL_VERSION"), text("DETAIL_PUBLISHER"), text("DETAIL_PUBDATE"),
                              text("DETAIL_MEDIA"), text("DETAIL_DISCS"), text("DETAIL_EAN")}));
        // Row 1 is the singer and row 3 the version, following the labels compared above. No
        // answer here names a version, so that row has to fall back to the "unknown" text.
        QCOMPARE(column(facts, 1).value(1), singer);
        QCOMPARE(column(facts, 1).value(3), text("DETAIL_UNKNOWN"));
        QTableWidget* songs = detail->songsView();
        QCOMPARE(column(songs, 1), tracks);
        QStringList numbers;
        // The numbers are built from the expected tracks: three tracks give "1", "2", "3", and an
        // answer without tracks gives an empty column.
        for (int i = 1; i <= tracks.size(); ++i)
            numbers.append(QString::number(i));
        QCOMPARE(column(songs, 0), numbers);
        QCOMPARE(detail->summaryView()->toPlainText(), summary);
        // Sections: album facts open, summary collapsed, songs open.
        QCOMPARE(detail->sections().size(), 3);
        QVERIFY(detail->sections()[0]->isExpanded());
        QVERIFY(!detail->sections()[1]->isExpanded());
        QVERIFY(detail->sections()[2]->isExpanded());
        QCOMPARE(facts->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(facts->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void failedRequestKeepsTheTab() {
        // An empty attribute list is enough for a detail view to be made, which is all this case
        // needs before the failure.
        server->answer(albumPath(), VTScriptedAnswer::json("{\"db:attribute\":[]}"));
        VTDocumentWindowController* window = openRecordWindow();
        QSignalSpy finished(window, &VTDocumentWindowController::detailFetchFinished);
        window->tabBarDidSelectItem(1);
        QVERIFY(finished.wait());
        VTDetailViewController* shown = window->detailView();
        QVERIFY(shown);
        // The host goes away: the next choice fails and leaves the details as they were.
        server->stop();
        window->tabBarDidSelectItem(0);
        window->tabBarDidSelectItem(1);
        // Waits for a second signal: the end of a fetch is announced when it fails as well, and
        // the tab relies on that to show the failure text.
        QVERIFY(finished.wait(10000));
        QCOMPARE(window->indicatorText()->text(), text("GET_DETAIL_FAILED"));
        // The same object, not just equal content: a failed fetch must not replace or drop the
        // view already shown.
        QCOMPARE(window->detailView(), shown);
    }

    // The album request is made while the user looks at the tab: it gives up after 5 s of silence
    // (the tab then says so), and its deadline is within a few times that. Read from the request
    // as the window hands it to the client, so no case waits for a host that never answers.
    void theAlbumRequestGivesUpAfterFiveSeconds() {
        server->answer(albumPath(), VTScriptedAnswer::json("{\"db:attribute\":[]}"));
        // The observer and the checks below both take this lock before touching the list, so it
        // does not matter which thread the client calls the observer on.
        std::mutex mutex;
        QList<VTHttpRequest> seen;
        VTHttpClient::shared().setRequestObserver([&mutex, &seen](const VTHttpRequest& request) {
            std::lock_guard lock(mutex);
            if (request.url.path() == albumPath())
                seen.append(request);
        });
        VTDocumentWindowController* window = openRecordWindow();
        QVERIFY(window);
        QSignalSpy finished(window, &VTDocumentWindowController::detailFetchFinished);
        QTest::mouseClick(window->tabButton(1), Qt::LeftButton);
        const bool done = finished.wait();
        // Removed before the first check that could leave the function. The observer refers to the
        // local mutex and list, and would be left with dangling references if a failed QVERIFY
        // returned earlier.
        VTHttpClient::shared().setRequestObserver({});
        QVERIFY(done);
        std::lock_guard lock(mutex);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().timeoutMs, 5000);
        // The upper bound is 15000 ms, for an answer that keeps trickling in and so never reaches
        // the 5 s of silence.
        QVERIFY(seen.first().deadlineMs <= 3 * 5000);
    }

    void quickSecondChoiceSendsNoSecondRequest() {
        VTScriptedAnswer slow = VTScriptedAnswer::json("{\"db:attribute\":[]}");
        // Keeps the first fetch open for 300 ms, long enough for the three clicks below to fall
        // within it.
        slow.delayMs = 300;
        server->answer(albumPath(), slow);
        VTDocumentWindowController* window = openRecordWindow();
        QSignalSpy finished(window, &VTDocumentWindowController::detailFetchFinished);
        QTest::mouseClick(window->tabButton(1), Qt::LeftButton);
        QTest::mouseClick(window->tabButton(0), Qt::LeftButton);
        QCOMPARE(window->tabView()->currentIndex(), 0);
        QTest::mouseClick(window->tabButton(1), Qt::LeftButton);
        QCOMPARE(window->tabView()->currentIndex(), 1);
        QVERIFY(finished.wait());
        // One signal and one request for two choices of the tab: the second choice joins the fetch
        // already running instead of starting another.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(server->requestsFor(albumPath()).size(), 1);
        // Once the fetch ended, choosing the tab fetches again.
        window->tabBarDidSelectItem(1);
        QVERIFY(finished.wait());
        QCOMPARE(server->requestsFor(albumPath()).size(), 2);
    }

    void tabShortcuts() {
        VTDocumentWindowController* window = openRecordWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QSignalSpy finished(window, &VTDocumentWindowController::detailFetchFinished);
        QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(window->tabView()->currentIndex(), 1);
        QVERIFY(window->tabButton(1)->isChecked());
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(window->tabView()->currentIndex(), 0);
        QVERIFY(window->tabButton(0)->isChecked());
        // The shortcut to the second tab started a fetch. It is waited for so that it does not
        // outlast the test, and leaving the tab must not keep its end from being announced. No
        // answer is scripted, so only the signal counts here, not the outcome.
        QVERIFY(finished.wait());
    }

    void playAlbumPostsTheAlbumRequest() {
        VTDocumentWindowController* window = openRecordWindow();
        QList<QVariantMap> posted;
        const void* sender = nullptr;
        // The observer writes to local variables by reference, so it is removed right after the
        // call and before any check can return from the function.
        const auto token = VTNotificationBus::shared().addObserver(
            kPlaySpecialNotification, [&](const QString&, const void* from, const QVariantMap& info) {
                posted.append(info);
                sender = from;
            });
        window->playAlbum();
        VTNotificationBus::shared().removeObserver(token);
        // Checked without running the event loop: the request has to be posted within playAlbum()
        // itself.
        QCOMPARE(posted.size(), 1);
        QCOMPARE(sender, static_cast<const void*>(window));
        // The whole map is compared, so a missing key, a changed text or an additional key fails
        // the test. The values belong to 1003, the current song.
        const QVariantMap expected{
            {QStringLiteral("type"), QStringLiteral("album")},
            {QStringLiteral("aid"), QStringLiteral("1400001")},
            {QStringLiteral("title"), QStringLiteral("Album <b>1003")},
            {QStringLiteral("artist"), QStringLiteral("艺术家 : Artist 1003")},
            {QStringLiteral("typestring"), QStringLiteral("专辑")},
            {QStringLiteral("album_location"), QStringLiteral("http://127.0.0.1:9/subject/1400001")}};
        QCOMPARE(posted.first(), expected);
    }

    // A shortcut file opens only if it is a property list with a dictionary at the top and a
    // string under "sid". The other rows each break one of these conditions.
    void shortcutFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("opens");
        // Writes a dictionary of strings as a property list, with the keys in the order given.
        auto dict = [](const QList<std::pair<QString, QString>>& entries) {
            VTPropertyListWriter writer;
            writer.beginDict();
            for (const auto& [key, value] : entries) {
                writer.key(key);
                writer.string(value);
            }
            writer.endDict();
            return writer.finish();
        };
        QTest::newRow("with sid") << dict({{QStringLiteral("sid"), QStringLiteral("77")},
                                           {QStringLiteral("title"), QStringLiteral("Short")},
                                           {QStringLiteral("albumtitle"), QStringLiteral("Cut")}})
                                  << true;
        QTest::newRow("without sid") << dict({{QStringLiteral("title"), QStringLiteral("Short")}}) << false;
        // Written by hand because the helper above writes string values only. The number 77 must
        // be refused, not converted to "77".
        QTest::newRow("sid not a string")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>sid</key>"
                          "<integer>77</integer></dict></plist>")
            << false;
        QTest::newRow("an array") << QByteArray(
                                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")
                                  << false;
        QTest::newRow("not a property list") << QByteArray("sid=77") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    // A file that is refused must leave three traces together: no document, no window and one
    // alert. A file that opens gives one window and no alert.
    void shortcutFiles() {
        QFETCH(QByteArray, content);
        QFETCH(bool, opens);
        const QString path = writeFile(QStringLiteral("song.vtsong"), content);
        VTDocument* document = documents->openDocumentWithContentsOfURL(path);
        QCOMPARE(document != nullptr, opens);
        QCOMPARE(albumWindows().size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(albumWindows().first()->songTitle()->text(), QStringLiteral("Short"));
            QCOMPARE(albumWindows().first()->windowTitle(),
                     text("ALBUM_DOCUMENT_TITLE").arg(QStringLiteral("Cut")));
            QVERIFY((alerts.count() == 0));
        } else {
            QCOMPARE(alertTitles(), QStringList{text("OPEN_FILE_FAILED")});
        }
    }

    void recordFileNamingNoKnownSongFails() {
        // A ".vtsid" file holds nothing but a sid, and this one is not among the three songs
        // init() put in the store.
        const QString path = writeFile(QStringLiteral("other.vtsid"), "no-such-sid");
        QVERIFY(!documents->openDocumentWithContentsOfURL(path));
        QCOMPARE(alertTitles(), QStringList{text("OPEN_FILE_FAILED")});
        QVERIFY(albumWindows().isEmpty());
        // The content is a sid the store knows, so it must be the kind of file that is refused
        // here. It adds the second alert.
        QVERIFY(!documents->openDocumentWithContentsOfURL(writeFile(QStringLiteral("x.txt"), "1001")));
        QCOMPARE(alerts.count(), 2);
    }

    void playRecordFileAsksAndOpensNoWindow_data() {
        // The index of the button pressed in the question: 0 for yes, 1 for no, in the order of
        // the buttons checked below.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("imports");
        QTest::newRow("yes imports") << 0 << true;
        QTest::newRow("no does nothing") << 1 << false;
    }
    void playRecordFileAsksAndOpensNoWindow() {
        QFETCH(int, answer);
        QFETCH(bool, imports);
        VTPropertyListWriter writer;
        writer.beginArray();
        writer.beginDict();
        // Fills the text fields with "2" and the key's own name, such as "2title". The sid is
        // written separately, as 5005, which is not in the store yet, so finding it later proves
        // the import.
        for (const char* key : {"ssid", "aid", "albumtitle", "title", "url", "picture", "artist"}) {
            writer.key(QLatin1String(key));
            writer.string(QStringLiteral("2") + QLatin1String(key));
        }
        writer.key(QStringLiteral("sid"));
        writer.string(QStringLiteral("5005"));
        writer.key(QStringLiteral("date"));
        writer.date(QDateTime::currentDateTimeUtc());
        writer.key(QStringLiteral("rating_avg"));
        writer.real(3.5);
        writer.endDict();
        writer.endArray();
        const QString path = writeFile(QStringLiteral("mine.vtrecord"), writer.finish());
        alerts.press = answer;
        // Null for both answers: a play record is merged into the store and never becomes a
        // document, so even a successful import returns none.
        QVERIFY(!documents->openDocumentWithContentsOfURL(path));
        QCOMPARE(alertTitles().value(0), text("IMPORT_PLAY_RECORD"));
        QCOMPARE(alerts.calls().value(0).message, text("IMPORT_PLAY_RECORD_DETAIL"));
        QCOMPARE(alerts.calls().value(0).buttons, (QStringList{text("YES"), text("NO")}));
        QVERIFY(albumWindows().isEmpty());
        QVERIFY(documents->documents().isEmpty());
        if (imports) {
            // The second alert, which reports the success, is waited for, so the import may finish
            // after the call has returned. The store is looked at only after that.
            QTRY_COMPARE(alerts.count(), 2);
            QCOMPARE(alertTitles().value(1), text("SUCCESS_IMPORT"));
            QVERIFY(store->songWithSid(QStringLiteral("5005")));
        } else {
            // After "no" the question stays the only alert, and the store is unchanged.
            QCOMPARE(alerts.count(), 1);
            QVERIFY(!store->songWithSid(QStringLiteral("5005")));
        }
    }

    void historyListsOlderVersionsNewestFirst() {
        VTDocumentWindowController* window = openRecordWindow();
        QTest::mouseClick(window->revertButton(), Qt::LeftButton);
        VTRecordHistoryWindow* history = documents->openHistory();
        QVERIFY(history);
        QVERIFY(history->isVisible());
        QTreeWidget* list = history->list();
        // Three songs were heard and the current one, 1003, is not listed, which leaves two rows.
        QCOMPARE(list->topLevelItemCount(), 2);
        QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("Title 1002"));
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("Artist 1002"));
        QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("Title 1001"));
        QVERIFY(!list->topLevelItem(0)->text(0).isEmpty());
    }

    void olderVersionOpensReadOnly() {
        VTDocumentWindowController* window = openRecordWindow();
        window->revert();
        VTRecordHistoryWindow* history = documents->openHistory();
        // Index 1 is the older of the two versions, 1001; index 0 would be 1002.
        history->openVersionAt(1);
        QCOMPARE(documents->documents().size(), 2);
        VTDocument* version = documents->documents().last();
        QVERIFY(version->isOldVersion());
        VTDocumentWindowController* versionWindow = version->windowControllers().first();
        QCOMPARE(versionWindow->songTitle()->text(), QStringLiteral("Title 1001"));
        // An old version can be looked at but offers no way to go back from it, unlike the window
        // of the current record.
        QVERIFY(!versionWindow->revertButton()->isEnabled());
        // Nothing changed in the store.
        QCOMPARE(store->otherVersions().size(), 2);
        // The record file holds just the sid of the current song, so looking at an old version
        // must leave "1003" in it.
        QCOMPARE(store->recordFileContent().value_or(QByteArray()), QByteArray("1003"));
    }

    void restoreFromTheHistoryPlaysTheSongAgain() {
        VTDocumentWindowController* window = openRecordWindow();
        window->revert();
        VTRecordHistoryWindow* history = documents->openHistory();
        QCOMPARE(history->list()->topLevelItem(1)->text(1), QStringLiteral("Title 1001"));
        // The restore button acts on the list's current row, so the row is chosen before the
        // click.
        history->list()->setCurrentItem(history->list()->topLevelItem(1));
        QTest::mouseClick(history->restoreButton(), Qt::LeftButton);
        // The song's ssid goes along with its sid: for 1001 that is "ss01", as musicInfo() made
        // it.
        QCOMPARE(delegate.played, QStringList{QStringLiteral("1001/ss01")});
        QCOMPARE(window->songTitle()->text(), QStringLiteral("Title 1001"));
        QCOMPARE(store->recordFileContent().value_or(QByteArray()), QByteArray("1001"));
        // The song that was current stays in the history; the restored one left it.
        QList<QByteArray> contents;
        for (const VTRecordVersion& v : store->otherVersions())
            contents.append(v.content);
        // Before the restore 1003 was current, with 1002 and 1001 behind it. Now 1001 is current
        // and 1003 has taken its place at the front of the history, so the number of versions
        // stays at two.
        QCOMPARE(contents, (QList<QByteArray>{"1003", "1002"}));
        // The list follows the history.
        QTRY_COMPARE(history->list()->topLevelItem(0)->text(1), QStringLiteral("Title 1003"));
        QCOMPARE(history->list()->topLevelItemCount(), 2);
        QCOMPARE(history->list()->topLevelItem(1)->text(1), QStringLiteral("Title 1002"));
    }

    void failedRereadOnRestoreDoesNothing() {
        VTDocumentWindowController* window = openRecordWindow();
        // A version whose song is not in the store (an entry lost since): the record file held
        // an unknown sid when the next song started.
        qint64 ghost = -1;
        {
            // The inner block closes the file before the next song starts; until then "gone" might
            // still sit in the buffer, and the store would not find it in the file.
            QFile file(store->recordFileURL());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("gone");
        }
        // The start of a song turns what the record file held into an older version, which is how
        // the unknown sid gets into the history.
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("1002"))));
        for (const VTRecordVersion& v : store->otherVersions()) {
            if (v.content == "gone")
                ghost = v.identifier;
        }
        // Still -1 if no such version was made, in which case the rest would test nothing.
        QVERIFY(ghost >= 0);
        const QString before = window->songTitle()->text();
        // The restore reports success although the song cannot be found. What counts is that
        // nothing is played, the window keeps its song and no alert appears.
        QVERIFY(documents->restoreVersion(documents->documents().first(), ghost));
        QVERIFY(delegate.played.isEmpty());
        QCOMPARE(window->songTitle()->text(), before);
        QVERIFY((alerts.count() == 0));
    }

    // Goes through the widgets the keyboard can reach, so a control added to the window later is
    // checked without changing this test.
    void everyControlIsNamed() {
        VTDocumentWindowController* window = openRecordWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->focusPolicy() == Qt::NoFocus)
                continue;
            if (qobject_cast<QAbstractScrollArea*>(widget->parentWidget()))
                continue; // viewports
            // What a screen reader reads: a label's text unless it is given a name.
            const QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            // The class name is printed on failure, since a control without a name has little else
            // to be recognised by.
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                     widget->metaObject()->className());
        }
    }
};

// Needs the main function with a full QApplication, because the tests show real widgets and send
// them keys and clicks.
QTEST_MAIN(TestAlbumWindow)
#include "test_album_window.moc"
