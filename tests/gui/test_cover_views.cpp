// The panel's own views with real widgets on Qt's offscreen platform: the bit-rate bar's hit
// table, the upgrade alert, the selection following musicQuality, the volume knob, hover images,
// the cover cross-fade and the text fade, high-DPI pixmaps, the menu rendering and the web image
// loader against a local server.

#include "VTTestHome.h"
#include "VTTestServer.h"

#include "base/VTAlert.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "channels/VTMenu.h"
#include "gui/VTArtwork.h"
#include "gui/VTBitrateControlLayer.h"
#include "gui/VTButton.h"
#include "gui/VTCoverControlView.h"
#include "gui/VTCoverSlide.h"
#include "gui/VTMenuRenderer.h"
#include "gui/VTStatusItemView.h"
#include "gui/VTVolumeSlideCell.h"
#include "gui/VTWebImage.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace {
// Answers at once with a preset button index instead of opening a dialog, so code that asks a
// question runs to its end inside the simulated click. Each alert becomes one string, "title |
// message | button,button", which a test can read as soon as the click returns.
class RecordingAlerts : public VTAlertPresenter {
public:
    QStringList shown;
    // Index into the button list. A test that needs another answer sets it before clicking; init()
    // puts it back to 1, so one row's choice does not reach the next.
    int answer = 1; // "NO"
    int runModal(Style, const QString& title, const QString& message, const QStringList& buttons) override {
        shown << title + QStringLiteral(" | ") + message + QStringLiteral(" | ") +
                     buttons.join(QLatin1Char(','));
        return answer;
    }
};

// Encodes in memory: the buffer writes straight into the byte array, which then holds a complete
// PNG file to serve as a response body.
QByteArray pngOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every call makes separate image data with its own cacheKey(), while plain copies share it.
// crossFadeAndRestart relies on that to tell which cover is on show.
QImage solid(QColor colour, QSize size = QSize(300, 200)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}
} // namespace

// The settings, configuration and desktop hooks are shared by the whole process, so a test sets
// the values it depends on itself and leaves the common starting state to init().
class TestCoverViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every data row, not just once per function. The recorders are
    // emptied here because the object, and with it its members, lives through the whole run.
    void init() {
        home.reset();
        VTConfig config = VTConfig::compiledDefaults();
        config.webBase = QStringLiteral("http://127.0.0.1:9");
        VTConfig::setCurrent(config);
        alerts.shown.clear();
        alerts.answer = 1;
        opened.clear();
        VTDesktopHooks hooks;
        // This is a plain pointer to a member, and the opener below captures this, so the test
        // object has to outlive the installed hooks.
        hooks.alertPresenter = &alerts;
        // Only notes the address, so no browser starts during the tests.
        hooks.urlOpener = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        VTDesktopHooks::install(hooks);
    }
    // Installs an empty set after each row, so the pointer and the lambda from init() do not stay
    // in use between rows.
    void cleanup() { VTDesktopHooks::install({}); }

    // The table of hitPostion: which points of the cover view are the bar's, and for which rate.
    void barHitTable_data() {
        // The rows probe both sides of each edge. The three items are 72 wide: 64 lies right of 17
        // up to 88, 128 from 89, and 192 from 161 to 232, with y from 0 to 40. At 160.9 the rate
        // is still 128, so that edge falls at 161 and not at a rounded value, whereas 17.5 already
        // counts as right of 17.
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("rate"); // 0: not the bar's
        QTest::newRow("x 17 exactly") << QPointF(17, 10) << 0;
        QTest::newRow("just right of 17") << QPointF(17.5, 10) << 64;
        QTest::newRow("x 88") << QPointF(88, 20) << 64;
        QTest::newRow("x 89") << QPointF(89, 20) << 128;
        QTest::newRow("x 160") << QPointF(160.9, 0) << 128;
        QTest::newRow("x 161") << QPointF(161, 0) << 192;
        QTest::newRow("x 232, y 40") << QPointF(232, 40) << 192;
        QTest::newRow("x 233") << QPointF(233, 10) << 0;
        QTest::newRow("y 41") << QPointF(100, 41) << 0;
        QTest::newRow("below the bar, on the cover") << QPointF(100, 200) << 0;
        QTest::newRow("x 0") << QPointF(0, 0) << 0;
    }
    // Checks the same point twice: through the static lookup, and through hitPostion, which also
    // writes the setting. isPro has to be on, since without it a hit raises the upgrade alert and
    // leaves the rate alone.
    void barHitTable() {
        QFETCH(QPointF, point);
        QFETCH(int, rate);
        QCOMPARE(VTBitrateControlLayer::rateAtPoint(point), rate);
        VTSettings::shared().setValue(QStringLiteral("isPro"), true);
        // A known start value shows that a miss writes nothing: the setting must still be 64. In
        // the rows for rate 64 the value is there already, so the return value is what tells a
        // hit.
        VTSettings::shared().setValue(VTSettingKeys::kMusicQuality, 64);
        VTBitrateControlLayer bar;
        QCOMPARE(bar.hitPostion(point), rate != 0);
        QCOMPARE(VTSettings::shared().integerForKey(VTSettingKeys::kMusicQuality), rate == 0 ? 64 : rate);
    }

    // A click that the bar does not take goes to the cover view's action; one it takes does not.
    void clickGoesToBarOrAction_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<bool>("action");
        // The point lies within the bar's height, but x 17 is just outside its first item, so the
        // click must fall through to the action. The next row does the same for the lower edge,
        // one pixel past y 40.
        QTest::newRow("x 17 on the bar's strip") << QPoint(17, 10) << true;
        QTest::newRow("y 41") << QPoint(120, 41) << true;
        QTest::newRow("128 item") << QPoint(120, 10) << false;
        QTest::newRow("middle of the cover") << QPoint(125, 125) << true;
    }
    void clickGoesToBarOrAction() {
        QFETCH(QPoint, point);
        QFETCH(bool, action);
        VTSettings::shared().setValue(QStringLiteral("isPro"), true);
        VTCoverControlView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The button's clicked signal stands for the cover's action. It must stay silent when the
        // bar has used the click, or choosing a rate would trigger the action as well.
        QSignalSpy clicked(&view, &QAbstractButton::clicked);
        QTest::mouseClick(&view, Qt::LeftButton, {}, point);
        QCOMPARE(clicked.count(), action ? 1 : 0);
        // With isPro on, neither path may ask for an upgrade.
        QCOMPARE(alerts.shown.isEmpty(), true);
    }

    // All clicks are at y 20, so x alone picks the item: 40 is 64, 120 is 128 and 200 is 192. The
    // answer is the button index, 1 for NO and 0 for YES.
    void upgradeAlertWithoutPro_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("answer");
        QTest::newRow("64 while 64 is set, NO") << 40 << 1;
        QTest::newRow("192, NO") << 200 << 1;
        QTest::newRow("128, YES opens the upgrade page") << 120 << 0;
    }
    // Without isPro a hit on the bar asks first, even for the rate already set. The bar still
    // counts the click as its own, so the view does not emit clicked, and the rate stays 64
    // whichever button is chosen.
    void upgradeAlertWithoutPro() {
        QFETCH(int, x);
        QFETCH(int, answer);
        VTSettings::shared().setValue(QStringLiteral("isPro"), false);
        VTSettings::shared().setValue(VTSettingKeys::kMusicQuality, 64);
        alerts.answer = answer;
        VTCoverControlView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy clicked(&view, &QAbstractButton::clicked);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, 20));
        QCOMPARE(alerts.shown.size(), 1);
        // Accepts either the bare text key as the title or a text that mentions Pro, so the check
        // does not depend on one wording.
        QVERIFY(alerts.shown.first().startsWith(QStringLiteral("PRO_NEED_BUY_TITLE")) ||
                alerts.shown.first().contains(QLatin1String("Pro")));
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(VTSettings::shared().integerForKey(VTSettingKeys::kMusicQuality), 64);
        // Compares the whole list, so NO must open nothing and YES must open the page exactly
        // once.
        QCOMPARE(opened,
                 answer == 0 ? QStringList{QStringLiteral("http://127.0.0.1:9/upgrade")} : QStringList{});
    }

    void proClickOnCurrentRateChangesNothing() {
        VTSettings::shared().setValue(QStringLiteral("isPro"), true);
        VTSettings::shared().setValue(VTSettingKeys::kMusicQuality, 128);
        VTBitrateControlLayer bar;
        // Created after the settings are prepared, so those two writes are not counted.
        QSignalSpy changes(&VTSettings::shared(), &VTSettings::valueChanged);
        // x 120 is the 128 item, which is already set: the hit is reported as taken, but no change
        // signal may follow. The click at x 200 then shows that the same bar does write a
        // different rate.
        QVERIFY(bar.hitPostion(QPointF(120, 10)));
        QCOMPARE(changes.count(), 0);
        QVERIFY(bar.hitPostion(QPointF(200, 10)));
        QCOMPARE(VTSettings::shared().integerForKey(VTSettingKeys::kMusicQuality), 192);
        QVERIFY(alerts.shown.isEmpty());
    }

    // The index is the rate divided by 64, less one: 128 / 64 - 1 = 1.
    void selectionFollowsMusicQuality_data() {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("selected");
        QTest::newRow("64") << 64 << 0;
        QTest::newRow("128") << 128 << 1;
        QTest::newRow("192") << 192 << 2;
    }
    // The rate asked for is shown from the start, and every change after.
    void selectionFollowsMusicQuality() {
        QFETCH(int, quality);
        QFETCH(int, selected);
        // The start value always differs from the target, so each row is a real change: the row
        // for 64 starts at 192 (index 2), the others at 64 (index 0).
        const int before = quality == 64 ? 192 : 64;
        VTSettings::shared().setValue(VTSettingKeys::kMusicQuality, before);
        VTCoverControlView view; // never shown: the bar is hidden
        VTBitrateControlLayer* bar = view.bitratelayer();
        QCOMPARE(bar->selectedLayer(), before / 64 - 1);
        // Exactly one item may be raised; the other two must sit at offset 0.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bar->itemOffset(i), i == before / 64 - 1 ? VTBitrateControlLayer::kRaisedOffset : 0);
        // Written as the preferences do, from another thread.
        std::thread writer(
            [quality] { VTSettings::shared().setValue(VTSettingKeys::kMusicQuality, quality); });
        // After the join the setting is written, but the bar may hear of it only through this
        // thread's event loop. That is why the next check retries while events are processed
        // instead of comparing once.
        writer.join();
        QTRY_COMPARE(bar->selectedLayer(), selected);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(bar->itemOffset(i), i == selected ? VTBitrateControlLayer::kRaisedOffset : 0);
    }

    // The knob's left edge travels 176 from 21 to 197, so 0.5 gives 21 + 88 = 109.
    void volumeKnob_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("x");
        QTest::newRow("0") << 0.0 << 21.0;
        QTest::newRow("0.5") << 0.5 << 109.0;
        QTest::newRow("1") << 1.0 << 197.0;
    }
    void volumeKnob() {
        QFETCH(double, value);
        QFETCH(double, x);
        QCOMPARE(VTVolumeSlideCell::knobX(value), x);
        // A click where the knob's middle would stand asks for that value.
        VTVolumeSlideCell slider;
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy chosen(&slider, &VTVolumeSlideCell::volumeChosen);
        // Starts from a value other than the one to be clicked, so the click has to move the knob:
        // 0.0 before choosing 0.5, and 0.5 before choosing either end.
        slider.setVolume(value == 0.5 ? 0.0 : 0.5);
        QCOMPARE(chosen.count(), 0); // setVolume is silent
        // Adding 16 to the left edge gives the knob's middle: for 0.5 that is 109 + 16 = 125. The
        // sums are whole numbers, so the cast loses nothing.
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(static_cast<int>(x + 16), 10));
        // One click may report more than once, so only the last value is compared.
        QVERIFY(!chosen.isEmpty());
        QCOMPARE(chosen.last().first().toDouble(), value);
    }

    // A name is swapped for its "_mouseover" form only when the button is enabled and such an
    // image exists; otherwise the plain name must stay.
    void hoverImages_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("hovered");
        QTest::newRow("play") << QStringLiteral("play") << true << QStringLiteral("play_mouseover");
        QTest::newRow("disabled ban") << QStringLiteral("ban") << false << QStringLiteral("ban");
        QTest::newRow("no hover variant") << QStringLiteral("user") << true << QStringLiteral("user");
    }
    void hoverImages() {
        QFETCH(QString, image);
        QFETCH(bool, enabled);
        QFETCH(QString, hovered);
        VTButton button(image, 0);
        button.setFixedSize(32, 32);
        button.setEnabled(enabled);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        // The enter event is built and sent by hand, so the result does not depend on where the
        // real pointer is. It takes the local, scene and global positions, in that order.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(button.currentImageName(), hovered);
        // The image changing under the mouse keeps the hover state (play turns into pause).
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(button.currentImageName(), image);
    }

    // Runs one full fade, then interrupts a second one halfway to check what the third starts from
    // and how it ends.
    void crossFadeAndRestart() {
        VTCoverSlide slide;
        slide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slide));
        QSignalSpy finished(&slide, &VTCoverSlide::crossFadeFinished);
        const QImage red = solid(Qt::red);
        slide.setFrontCoverImage(red);
        QVERIFY(slide.isCrossFading());
        QVERIFY(finished.wait(5000));
        // Equal keys mean that the slide ends up holding the very image it was given, not a
        // redrawn copy from the last step of the fade.
        QCOMPARE(slide.frontCover().cacheKey(), red.cacheKey());
        QVERIFY(!slide.isCrossFading());

        // A cover arriving during a cross-fade starts a new one, which ends with the newest cover.
        const QImage green = solid(Qt::green);
        const QImage blue = solid(Qt::blue);
        slide.setFrontCoverImage(green);
        // Past the halfway point green has a clear share of the picture, which makes the blend
        // checked below easy to tell from plain red.
        QTRY_VERIFY(slide.crossFadeProgress() > 0.5);
        // Read before the next cover is set, because that call starts the progress again from 0.
        const qreal interrupted = slide.crossFadeProgress();
        slide.setFrontCoverImage(blue);
        QVERIFY(slide.isCrossFading());
        QVERIFY(slide.crossFadeProgress() < 0.05);
        // The new fade starts from the picture on show, red and green blended: no flash back to red.
        const QColor start = slide.frontCover().pixelColor(slide.frontCover().rect().center());
        // Pure red has no green part and pure green no red part, so both values above 40 can only
        // come from a mixture.
        QVERIFY2(start.red() > 40 && start.green() > 40, qPrintable(start.name()));
        // And from its beginning, not from where the interrupted one was.
        QTRY_VERIFY(slide.crossFadeProgress() > 0.0);
        // The progress has moved on from 0 by now, yet must still be below the point where the
        // green fade was cut off.
        QVERIFY2(slide.crossFadeProgress() < interrupted,
                 qPrintable(QString::number(slide.crossFadeProgress())));
        // Drops the signal of the red fade, so the count of 1 below belongs to the fade to blue
        // alone.
        finished.clear();
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(slide.frontCover().cacheKey(), blue.cacheKey());
    }

    // A null image must still run the fade to its end and leave a picture on show, so callers need
    // no special case for a song without a cover.
    void missingCoverShowsAlbumFail() {
        VTCoverSlide slide;
        QSignalSpy finished(&slide, &VTCoverSlide::crossFadeFinished);
        slide.setFrontCoverImage(QImage());
        QVERIFY(finished.wait(5000));
        QVERIFY(!slide.frontCover().isNull());
    }

    void textFadeChangesTextsOnce() {
        VTCoverSlide slide;
        QSignalSpy faded(&slide, &VTCoverSlide::textFadeFinished);
        slide.setTitle(QStringLiteral("One"), QStringLiteral("A"), QStringLiteral("X"));
        // A second song before the fade-out ended: the lines go straight to the newest texts.
        slide.setTitle(QStringLiteral("Two"), QStringLiteral("B"), QStringLiteral("Y"));
        // The fade-out is still running, so the lines keep their old text, which is empty here.
        // The new texts are taken over only once it ends.
        QCOMPARE(slide.title(), QString());
        QVERIFY(faded.wait(5000));
        // Two setTitle calls give a single finished signal: the second joins the running fade
        // instead of queuing another. The text must be "Two", without "One" being left behind.
        QCOMPARE(faded.count(), 1);
        QCOMPARE(slide.title(), QStringLiteral("Two"));
        QCOMPARE(slide.artist(), QStringLiteral("B"));
        QCOMPARE(slide.album(), QStringLiteral("Y"));
        QCOMPARE(slide.textOpacity(), 1.0);
    }

    // The fade must end first, since the title is replaced only on the way. The result keeps the
    // beginning and ends in U+2026, the ellipsis, so the text is cut on the right.
    void longTitleIsElided() {
        VTCoverSlide slide;
        QSignalSpy faded(&slide, &VTCoverSlide::textFadeFinished);
        const QString title =
            QStringLiteral("一首名字非常非常长的歌曲 <b>not bold</b> and a very long English tail");
        slide.setTitle(title, QString(), QString());
        QVERIFY(faded.wait(5000));
        QVERIFY(slide.elidedTitle().endsWith(QChar(0x2026)));
        QVERIFY(slide.elidedTitle().startsWith(QStringLiteral("一首")));
    }

    void artworkFollowsDevicePixelRatio_data() {
        QTest::addColumn<qreal>("dpr");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
        QTest::newRow("1.5x") << 1.5;
    }
    void artworkFollowsDevicePixelRatio() {
        QFETCH(qreal, dpr);
        const QPixmap pixmap = VTArtwork::pixmap(QStringLiteral("play"), QSize(32, 32), dpr);
        QVERIFY(!pixmap.isNull());
        QCOMPARE(pixmap.devicePixelRatio(), dpr);
        // The pixel size grows with the ratio while the layout size stays 32: at 1.5 the pixmap is
        // 48 pixels wide, and 48 / 1.5 = 32.
        QCOMPARE(pixmap.width(), qRound(32 * dpr));
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(32, 32));
    }

    // An open menu wins over the liked mark, so "-alt" is expected even when both are set. Dark
    // mode only puts "dark-" in front and does not change that order.
    void statusIcon_data() {
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("image");
        QTest::newRow("plain") << false << false << false << QStringLiteral("status-icon");
        QTest::newRow("open") << true << false << false << QStringLiteral("status-icon-alt");
        QTest::newRow("liked") << false << true << false << QStringLiteral("status-icon-mixed");
        QTest::newRow("open and liked") << true << true << false << QStringLiteral("status-icon-alt");
        QTest::newRow("dark") << false << false << true << QStringLiteral("dark-status-icon");
        QTest::newRow("dark liked") << false << true << true << QStringLiteral("dark-status-icon-mixed");
        QTest::newRow("dark open") << true << true << true << QStringLiteral("dark-status-icon-alt");
    }
    void statusIcon() {
        QFETCH(bool, highlighted);
        QFETCH(bool, mixed);
        QFETCH(bool, dark);
        QFETCH(QString, image);
        VTStatusItemView view;
        view.setHighlighted(highlighted);
        view.setMixed(mixed);
        view.setDark(dark);
        QCOMPARE(view.currentImage(), image);
        // Checks that artwork exists under the chosen name too, since a correct name without an
        // image would leave nothing to draw.
        QVERIFY2(VTArtwork::exists(image), qPrintable(image));
    }

    // Builds a small menu model, renders it to a QMenu, compares the actions one by one and then
    // chooses entries with the mouse. The actions are addressed by position, so the order in which
    // the items are added matters.
    void menuRendering() {
        VTMenuPtr menu = VTMenu::create(QStringLiteral("main"));
        VTMenuItemPtr group = VTMenuItem::create(QStringLiteral("Group & Co"));
        VTMenuItemPtr channel =
            VTMenuItem::create(QStringLiteral("<b>Rock</b>\tTab"), 7, VTMenuAction::ChangeChannel);
        channel->setIndentationLevel(1);
        channel->setState(VTMenuItemState::On);
        // A hidden item still becomes an action, only an invisible one. It counts towards the 5
        // and keeps the positions of model and rendered menu in step.
        VTMenuItemPtr hidden = VTMenuItem::create(QStringLiteral("Hidden"), -13, VTMenuAction::ChangeChannel);
        hidden->setHidden(true);
        VTMenuItemPtr holder = VTMenuItem::create(QStringLiteral("More"), 1000000);
        holder->setState(VTMenuItemState::Mixed);
        VTMenuPtr sub = VTMenu::create(QStringLiteral("more"));
        sub->addItem(VTMenuItem::create(QStringLiteral("Jazz"), 1000001, VTMenuAction::ChangeChannel));
        holder->setSubmenu(sub);
        for (const VTMenuItemPtr& item : {group, channel, VTMenuItem::separator(), hidden, holder})
            menu->addItem(item);

        QList<quint64> chosen;
        // The callback receives the item's id, not its tag; the tag travels separately in the
        // "vtTag" property.
        QMenu* rendered = VTMenuRenderer::render(menu, [&chosen](quint64 id) { chosen << id; });
        const QList<QAction*> actions = rendered->actions();
        QCOMPARE(actions.size(), 5);
        // QMenu reads a single ampersand as a shortcut marker, so it has to be doubled to be
        // displayed. This item was created without an action and must therefore be disabled.
        QCOMPARE(actions[0]->text(), QStringLiteral("Group && Co"));
        QVERIFY(!actions[0]->isEnabled());
        // One indentation level becomes four spaces. The tab turns into a space, because QMenu
        // would show the text after a tab in the shortcut column.
        QCOMPARE(actions[1]->text(), QStringLiteral("    <b>Rock</b> Tab"));
        QVERIFY(actions[1]->isEnabled());
        QVERIFY(actions[1]->isChecked());
        QCOMPARE(actions[1]->property("vtTag").toInt(), 7);
        QVERIFY(actions[2]->isSeparator());
        QVERIFY(!actions[3]->isVisible());
        QVERIFY(actions[4]->menu());
        QVERIFY(!actions[4]->icon().isNull()); // the mixed mark
        QCOMPARE(actions[4]->menu()->actions().size(), 1);
        // Chosen with the mouse: an item, then an item of the submenu its holder opens.
        rendered->popup(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(rendered));
        // popup() returns at once, unlike exec(), so the test can go on and click.
        // actionGeometry() is in the menu's own coordinates, which is what mouseClick expects.
        QTest::mouseClick(rendered, Qt::LeftButton, {}, rendered->actionGeometry(actions[1]).center());
        QCOMPARE(chosen, QList<quint64>{channel->itemId()});
        QVERIFY(!rendered->isVisible());
        rendered->popup(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(rendered));
        QMenu* submenu = actions[4]->menu();
        QTest::mouseClick(rendered, Qt::LeftButton, {}, rendered->actionGeometry(actions[4]).center());
        // The submenu may open with a delay, so its visibility is retried before anything in it is
        // clicked.
        QTRY_VERIFY(submenu->isVisible());
        QTest::mouseClick(submenu, Qt::LeftButton, {},
                          submenu->actionGeometry(submenu->actions().first()).center());
        // Two ids in all: clicking the holder only opens its submenu and must not report an id of
        // its own.
        QCOMPARE(chosen, (QList<quint64>{channel->itemId(), sub->itemAt(0)->itemId()}));
        delete rendered;
    }

    // Paths that begin with a slash are fetched from the local server; anything else is handed to
    // the loader unchanged, as in the "not http" row.
    void webImage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("image");
        QTest::newRow("png") << QStringLiteral("/cover.png") << true;
        QTest::newRow("not an image") << QStringLiteral("/text") << false;
        QTest::newRow("larger than the cap") << QStringLiteral("/huge") << false;
        QTest::newRow("too many pixels") << QStringLiteral("/wide.png") << false;
        QTest::newRow("404 without body") << QStringLiteral("/missing") << false;
        QTest::newRow("not http") << QStringLiteral("file:///etc/passwd") << false;
    }
    void webImage() {
        QFETCH(QString, path);
        QFETCH(bool, image);
        VTTestServer server;
        server.answer(QStringLiteral("/cover.png"),
                      {200, pngOf(QSize(40, 30), Qt::red), "image/png", {}, 0, false, -1, -1, 0});
        server.answer(QStringLiteral("/text"), {200, "hello", "text/plain", {}, 0, false, -1, -1, 0});
        server.answer(QStringLiteral("/huge"), {200,
                                                QByteArray(VTWebImage::kMaximumBodyBytes + 1024, 'x'),
                                                "image/png",
                                                {},
                                                0,
                                                false,
                                                -1,
                                                -1,
                                                0});
        // This is a real PNG, one pixel wider than the limit and one pixel high, so it is the
        // dimensions that must get it refused.
        server.answer(QStringLiteral("/wide.png"),
                      {200,
                       pngOf(QSize(VTWebImage::kMaximumDimension + 1, 1), Qt::red),
                       "image/png",
                       {},
                       0,
                       false,
                       -1,
                       -1,
                       0});
        const QString url = path.startsWith(QLatin1Char('/')) ? server.baseUrl() + path : path;
        bool called = false;
        bool onMain = false;
        QImage got;
        // The lambda writes to locals by reference, so the test has to stay in this function until
        // the callback has run; the wait below does that and keeps the event loop going.
        VTWebImage::AsyncLoadImageWithURLString(url, [&](const QImage& result) {
            called = true;
            onMain = QThread::currentThread() == qApp->thread();
            got = result;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 15000);
        QVERIFY(onMain);
        // Failure is not silent: the callback still runs, with a null image.
        QCOMPARE(!got.isNull(), image);
        if (image)
            QCOMPARE(got.size(), QSize(40, 30));
    }

    // A server that never answers: the load gives up after its time-out and still calls back.
    void webImageTimesOut() {
        VTTestServer server;
        VTScriptedAnswer silent;
        silent.neverAnswer = true;
        server.answer(QStringLiteral("/slow"), silent);
        bool called = false;
        // Starts as a real image, so a null one at the end can only have come from the callback.
        QImage got = solid(Qt::red);
        VTWebImage::AsyncLoadImageWithURLString(server.baseUrl() + QStringLiteral("/slow"),
                                                [&](const QImage& result) {
                                                    called = true;
                                                    got = result;
                                                });
        // The limit must stay above the loader's own time-out, or the test would give up first.
        QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
        QVERIFY(got.isNull());
        server.stop();
    }

    // The callback is skipped once its context object is gone.
    void webImageContextGone() {
        VTTestServer server;
        server.answer(QStringLiteral("/cover.png"),
                      {200, pngOf(QSize(4, 4), Qt::red), "image/png", {}, 300, false, -1, -1, 0});
        bool called = false;
        auto* context = new QObject;
        VTWebImage::AsyncLoadImageWithURLString(
            server.baseUrl() + QStringLiteral("/cover.png"), [&called](const QImage&) { called = true; },
            context);
        // Destroyed before control returns to the event loop, while the load is still under way.
        delete context;
        bool second = false;
        // A second load of the same address, without a context, serves as a marker: once it has
        // called back, the loader has had time to handle the first one too.
        VTWebImage::AsyncLoadImageWithURLString(server.baseUrl() + QStringLiteral("/cover.png"),
                                                [&second](const QImage&) { second = true; });
        QTRY_VERIFY_WITH_TIMEOUT(second, 15000);
        // Both requests must have reached the server, which shows that the first load was really
        // sent and only its callback was dropped.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestsFor(QStringLiteral("/cover.png")).size() == 2, 15000);
        // Lets callbacks that are already queued run before the flag is checked.
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

private:
    VTTestHome home;
    // The installed hooks point to this object between init() and cleanup().
    RecordingAlerts alerts;
    QStringList opened;
};

// Creates the application object before the test object, as widgets need a QApplication to exist
// first.
QTEST_MAIN(TestCoverViews)
#include "test_cover_views.moc"
