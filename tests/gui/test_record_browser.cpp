// The record browser over a real record store: order, filter, the double-click rule and live
// refresh, driven with QTest mouse and key events.

#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "gui/VTRecordAppearance.h"
#include "gui/VTSearchCollectionView.h"
#include "gui/VTSearchItemView.h"
#include "gui/VTSearchPanelController.h"
#include "gui/VTSearchSongModel.h"
#include "record/VTPlayRecordHandler.h"

#include "VTTestHome.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Builds one record in the store's dictionary form. The ssid is "s" plus the last three characters
// of the sid, so sid 300 gets ssid s300; doubleClickRule expects exactly these two in the posted
// start, 300gs300g0. Change the scheme here and those expectations must change with it.
QVariantMap element(const QString& sid, const QString& title, const QString& artist, const QString& album,
                    const QDateTime& date) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("s") + sid.right(3)},
            {QStringLiteral("aid"), QStringLiteral("9") + sid},
            {QStringLiteral("title"), title},
            {QStringLiteral("albumtitle"), album},
            {QStringLiteral("artist"), artist},
            // Nothing listens there: covers fail at once and show "albumfail".
            {QStringLiteral("picture"), QStringLiteral("http://127.0.0.1:9/") + sid + QStringLiteral(".jpg")},
            {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/subject/") + sid},
            {QStringLiteral("rating_avg"), 4.0},
            {QStringLiteral("date"), date}};
}

// A fixed UTC moment, so the order of the records does not depend on the clock or time zone of the
// machine.
const QDateTime kBase = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// One notification as the observer received it. The sender is kept only to compare its address and
// is not dereferenced.
struct Posted {
    const void* sender;
    QVariantMap userInfo;
};

} // namespace

class TestRecordBrowser : public QObject {
    Q_OBJECT

private:
    // The browser is given a raw pointer to the store, and the store works in the home's folder.
    // Members are destroyed in reverse order, so this order of declaration takes the browser down
    // first and the home last, even without cleanup().
    std::unique_ptr<VTTestHome> home;
    std::unique_ptr<VTPlayRecordHandler> store;
    std::unique_ptr<VTSearchPanelController> browser;
    QList<Posted> posted;
    VTNotificationBus::Token token = 0;

    VTSearchCollectionView* grid() const { return browser->collectionview(); }
    VTSearchSongModel* model() const { return browser->arrayController(); }

    // Three songs, played (by date) in the order 100, 300, 200.
    void fill() {
        // The dates are 12:00, 14:00 and 13:00 in the order of adding. Newest first is therefore
        // 200, 300, 100, which is neither the order of adding nor its reverse, so a browser that
        // ignored the dates would fail.
        QVERIFY(store->addRecordWithDict(element(QStringLiteral("100"), QStringLiteral("Morning Tide"),
                                                 QStringLiteral("Lin"), QStringLiteral("Coast"), kBase)));
        QVERIFY(store->addRecordWithDict(element(QStringLiteral("200"), QStringLiteral("夜空"),
                                                 QStringLiteral("Wang Fei"), QStringLiteral("Blue Hours"),
                                                 kBase.addSecs(7200))));
        QVERIFY(store->addRecordWithDict(element(QStringLiteral("300"), QStringLiteral("Harbour Lights"),
                                                 QStringLiteral("The Quays"), QStringLiteral("Night Lines"),
                                                 kBase.addSecs(3600))));
        QVERIFY(store->save());
    }

    // Returns only once the window is exposed and the model has loaded, so tests can use item
    // rectangles and rows at once. The spy is made before showWindow(), or a load that ends while
    // the window is being exposed would go unseen.
    void openBrowser() {
        browser = std::make_unique<VTSearchPanelController>(store.get());
        QSignalSpy loaded(model(), &VTSearchSongModel::loaded);
        browser->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(browser.get()));
        // wait() looks for a new signal and ignores earlier ones. Without the isEmpty() test, a
        // load that had already finished would make this time out.
        QVERIFY(!loaded.isEmpty() || loaded.wait());
    }

    // Reads the rows in model order, so a comparison with this list checks the order as well as
    // the content.
    QStringList shownSids() const {
        QStringList sids;
        for (int row = 0; row < model()->rowCount(); ++row)
            sids.append(model()->index(row).data(VTSearchSongModel::SidRole).toString());
        return sids;
    }

    // visualRect() gives viewport coordinates, which is why the mouse events below go to
    // grid()->viewport() and not to the grid itself.
    QPoint centreOf(int row) const { return grid()->visualRect(model()->index(row)).center(); }

    // The model must hold at least one row, and the window must leave more than 40 pixels free to
    // the right of the last item.
    QPoint emptySpot() const {
        // Right of the last item of the only row: inside the viewport, on no item.
        const QRect last = grid()->visualRect(model()->index(model()->rowCount() - 1));
        return QPoint(last.right() + 40, last.center().y());
    }

private Q_SLOTS:
    void initTestCase() { VTLocalized::installTranslations(); }

    // Each test gets its own home, store and browser, so records added by one test do not reach
    // the next. The folder must exist before the store is made on it, and the store must be filled
    // before the browser opens for the first load to show three songs.
    void init() {
        home = std::make_unique<VTTestHome>();
        QDir().mkpath(home->dataFolder());
        store = std::make_unique<VTPlayRecordHandler>(home->dataFolder());
        posted.clear();
        // The bus is shared by the whole process and outlives the test. The token is kept so that
        // cleanup() can remove the observer; one left behind would append every later play to the
        // list a second time.
        token = VTNotificationBus::shared().addObserver(
            kPlaySpecialNotification, [this](const QString&, const void* sender, const QVariantMap& info) {
                posted.append({sender, info});
            });
        fill();
        openBrowser();
    }

    // Takes things down against the order of init(): first the observer, then the browser while
    // its store still exists, then the store while its folder still exists.
    void cleanup() {
        VTNotificationBus::shared().removeObserver(token);
        browser.reset();
        store.reset();
        home.reset();
    }

    void mostRecentlyPlayedComesFirst() {
        QCOMPARE(shownSids(),
                 (QStringList{QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("100")}));
        QCOMPARE(model()->index(0).data(Qt::DisplayRole).toString(), QStringLiteral("夜空"));
    }

    // Each row is typed into the filter over the three songs of fill(); the second column lists
    // the sids that must stay, newest first.
    void filterNarrowsAsOneTypes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("sids");
        QTest::newRow("title, any case") << QStringLiteral("HARB") << QStringList{QStringLiteral("300")};
        QTest::newRow("artist") << QStringLiteral("wang") << QStringList{QStringLiteral("200")};
        QTest::newRow("album") << QStringLiteral("coast") << QStringList{QStringLiteral("100")};
        QTest::newRow("chinese title") << QStringLiteral("夜") << QStringList{QStringLiteral("200")};
        // The letter is found in a different field for each song: "Wang Fei" for 200, whose title
        // has no Latin letters, "Night Lines" for 300 and "Morning Tide" for 100. The result must
        // still come in date order.
        QTest::newRow("several, newest first")
            << QStringLiteral("n")
            << QStringList{QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("100")};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
        // The id and the cover address are not searched.
        QTest::newRow("not the sid") << QStringLiteral("300") << QStringList{};
    }
    void filterNarrowsAsOneTypes() {
        QFETCH(QString, typed);
        QFETCH(QStringList, sids);
        // QTest types ASCII only; other texts arrive as an input method would commit them.
        bool ascii = true;
        for (const QChar c : typed)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii)
            QTest::keyClicks(browser->filterField(), typed);
        else
            browser->filterField()->insert(typed);
        // Compared without waiting for a signal, so the filter has to be applied by the time the
        // typing returns.
        QCOMPARE(shownSids(), sids);
        // Clearing the field must bring back all three songs, which shows that the filter hides
        // rows and does not drop them.
        browser->filterField()->clear();
        QCOMPARE(shownSids().size(), 3);
    }

    // "starts" lists the start values posted, in order, and "selected" is the sid left selected,
    // empty for none. A start is sid, ssid and 0 joined by "g".
    void doubleClickRule_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<QString>("selected");
        QTest::newRow("double click on an item plays it")
            << QStringLiteral("double") << QStringList{QStringLiteral("300gs300g0")} << QStringLiteral("300");
        QTest::newRow("single click only selects")
            << QStringLiteral("single") << QStringList{} << QStringLiteral("300");
        // The third click arrives after the double click has already played the song and must not
        // post a second start.
        QTest::newRow("triple click plays once")
            << QStringLiteral("triple") << QStringList{QStringLiteral("300gs300g0")} << QStringLiteral("300");
        QTest::newRow("double click on empty space posts nothing")
            << QStringLiteral("empty") << QStringList{} << QString();
        // Both the earlier selection and the play have to be absent here: pressing on empty space
        // clears the selection, so there is no item left to play.
        QTest::newRow("double click on empty space after a selection posts nothing")
            << QStringLiteral("select, then empty") << QStringList{} << QString();
        QTest::newRow("return on the selected item plays it")
            << QStringLiteral("return") << QStringList{QStringLiteral("300gs300g0")} << QStringLiteral("300");
    }
    void doubleClickRule() {
        QFETCH(QString, gesture);
        QFETCH(QStringList, starts);
        QFETCH(QString, selected);
        QWidget* viewport = grid()->viewport();
        const QPoint item = centreOf(1); // sid 300
        if (gesture == QLatin1String("double")) {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, item);
        } else if (gesture == QLatin1String("single")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, item);
        } else if (gesture == QLatin1String("triple")) {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, item);
            QTest::mouseClick(viewport, Qt::LeftButton, {}, item);
        } else if (gesture == QLatin1String("empty")) {
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, emptySpot());
        } else if (gesture == QLatin1String("select, then empty")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, item);
            QTest::mouseDClick(viewport, Qt::LeftButton, {}, emptySpot());
        } else if (gesture == QLatin1String("return")) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, item);
            // Keys go to the grid, not to its viewport as the mouse events do. The click before it
            // makes the selection that Return acts on.
            QTest::keyClick(grid(), Qt::Key_Return);
        }
        QStringList seen;
        for (const Posted& p : std::as_const(posted)) {
            QCOMPARE(p.userInfo.value(QStringLiteral("type")).toString(), QStringLiteral("song"));
            // Besides "type" and "start" nothing else may be in the dictionary.
            QCOMPARE(p.userInfo.size(), 2);
            QCOMPARE(p.sender, static_cast<const void*>(grid()));
            seen.append(p.userInfo.value(QStringLiteral("start")).toString());
        }
        QCOMPARE(seen, starts);
        const auto item_ = grid()->selectedItem();
        // With nothing selected the item is null and an empty string stands in for the sid,
        // matching the empty column of the data rows.
        QCOMPARE(item_ ? item_->sid() : QString(), selected);
    }

    void songsThatStartAppearFirst() {
        // The spy has to exist before the record is added, or the refresh could pass unnoticed.
        QSignalSpy loaded(model(), &VTSearchSongModel::loaded);
        // Select one song: the selection follows it through the refresh.
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centreOf(2)); // sid 100
        // No date is passed, yet the song must be shown ahead of those dated from kBase.
        store->addRecordWithMusicInfo({{QStringLiteral("sid"), QStringLiteral("400")},
                                       {QStringLiteral("ssid"), QStringLiteral("ab12")},
                                       {QStringLiteral("title"), QStringLiteral("Just Started")},
                                       {QStringLiteral("artist"), QStringLiteral("Now")},
                                       {QStringLiteral("albumtitle"), QStringLiteral("Live")}});
        QVERIFY(loaded.wait());
        // value(0) gives an empty string for an empty list, so a failed refresh shows up as a
        // failed comparison and not as an index out of range.
        QCOMPARE(shownSids().value(0), QStringLiteral("400"));
        QCOMPARE(shownSids().size(), 4);
        // The new order is 400, 200, 300, 100, so sid 100 has moved from row 2 to row 3. A
        // selection kept by row number would now be on 300.
        const auto selected = grid()->selectedItem();
        QVERIFY(selected);
        QCOMPARE(selected->sid(), QStringLiteral("100"));
    }

    void importedSongsAppearWhileFiltered() {
        QTest::keyClicks(browser->filterField(), QStringLiteral("imported"));
        // None of the three songs contains the word, so any row seen later must come from the
        // import.
        QCOMPARE(model()->rowCount(), 0);
        QSignalSpy loaded(model(), &VTSearchSongModel::loaded);
        // An import merges on the service queue and saves there.
        QThread* importer = QThread::create([this] {
            store->addRecordWithDict(element(QStringLiteral("500"), QStringLiteral("Imported One"),
                                             QStringLiteral("Far"), QStringLiteral("Away"),
                                             kBase.addDays(-3)));
            store->save();
        });
        importer->start();
        // Waiting on the spy runs the main thread's event loop, so a refresh queued from the
        // importer's thread can be delivered. Blocking in importer->wait() first would hold it up.
        QVERIFY(loaded.wait());
        importer->wait();
        // QThread::create() leaves the thread object to the caller, and it may be deleted only
        // after the thread has finished.
        delete importer;
        // The store now holds four songs, but the reload must keep the typed filter and show just
        // the imported one.
        QCOMPARE(shownSids(), QStringList{QStringLiteral("500")});
    }

    void selectionColourIsTheLightGreen() {
        QCOMPARE(VTSearchItemView::selectionColor(), QColor::fromRgbF(0.75f, 1.0f, 0.75f, 1.0f));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, centreOf(0));
        // The image is read at the coordinates of visualRect(), which name the same pixels when
        // the device pixel ratio is 1. Colours are compared through rgb(), at eight bits a
        // channel, because 0.75 has no exact eight-bit value.
        const QImage shot = grid()->viewport()->grab().toImage();
        const QRect rect = grid()->visualRect(model()->index(0));
        // A corner of the selected item, away from cover and texts.
        QCOMPARE(shot.pixelColor(rect.topLeft() + QPoint(2, 2)).rgb(),
                 VTSearchItemView::selectionColor().rgb());
        // The unselected neighbour must differ, or a viewport painted green all over would pass.
        const QRect other = grid()->visualRect(model()->index(1));
        QVERIFY(shot.pixelColor(other.topLeft() + QPoint(2, 2)).rgb() !=
                VTSearchItemView::selectionColor().rgb());
    }

    // A dark desktop preference darkens the window while it is open, and light brings it back.
    void followsTheDesktopsDarkPreference() {
        // The light colour is remembered first, so the way back is checked against the exact
        // colour and not just for being bright. No event loop runs between the calls, so setDark()
        // must have changed the palettes when it returns.
        const QColor light = browser->palette().color(QPalette::Window);
        VTRecordAppearance::setDark(true);
        QVERIFY(browser->palette().color(QPalette::Window).lightness() < 128);
        QVERIFY(grid()->palette().color(QPalette::Text).lightness() > 128);
        VTRecordAppearance::setDark(false);
        QCOMPARE(browser->palette().color(QPalette::Window), light);
    }

    void everyControlIsNamed() {
        // Checks every visible child that can take focus, at any depth, so a control added later
        // without an accessible name fails here.
        for (QWidget* widget : browser->findChildren<QWidget*>()) {
            if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(browser.get()))
                continue;
            // The grid's viewport and the children of the filter field are inner parts of controls
            // that are checked themselves.
            if (widget == grid()->viewport() || widget->parentWidget() == browser->filterField())
                continue;
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
        }
    }
};

// The widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestRecordBrowser)
#include "test_record_browser.moc"
