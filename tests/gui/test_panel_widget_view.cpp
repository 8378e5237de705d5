// The panel window with the real panel controller on Qt's offscreen platform: the controls and
// their tags, the wheel, placement, opening and closing, the account line, the channel, share and
// special menus rendered from the controller's snapshot, and, with the real playback controller
// against a scripted service, the loading state, the network-error line, skipping and the volume's
// clamp.

#include "VTChannelCatalogueServer.h"
#include "VTFakeMediaPlayer.h"
#include "VTFakeNotifier.h"
#include "VTFakeRecorder.h"
#include "VTTestHome.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "gui/VTButton.h"
#include "gui/VTCoverControlView.h"
#include "gui/VTCoverSlide.h"
#include "gui/VTLoadingIndicator.h"
#include "gui/VTPanel.h"
#include "gui/VTPanelWidgetView.h"
#include "gui/VTPopUpButton.h"
#include "gui/VTVolumeSlideCell.h"
#include "panel/VTPanelWindowController.h"
#include "playback/VTControlCenter.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <mutex>
#include <thread>

namespace {
// Used both when the channel cache is written and as the popup menu controller's clock, so the two
// agree on the time and the real clock plays no part in these tests.
constexpr double kNow = 1000.0;
const QString kPlaylist = QStringLiteral("/j/mine/playlist");
using Catalogue = VTChannelCatalogueServer;

// Stands where the playback side would be. Each call becomes one string with its argument, so
// comparing the whole list catches a missing, doubled, reordered or wrong call in one check.
class RecordingDelegate : public VTPanelWindowDelegate {
public:
    QStringList calls;
    // The answer channelChangedTo gives. Set to false it plays a playback side that refuses the
    // change, while the request is still recorded.
    bool accept = true;
    void playOrPause() override { calls << QStringLiteral("playOrPause"); }
    void skip() override { calls << QStringLiteral("skip"); }
    void rateOrUnrate() override { calls << QStringLiteral("rateOrUnrate"); }
    void ban() override { calls << QStringLiteral("ban"); }
    // Two fixed decimals hide float rounding: 0.3f is slightly more than 0.3 but is recorded as
    // 0.30. A negative value is recorded as it came, unclamped.
    void volumeChange(float v) override { calls << QStringLiteral("volumeChange %1").arg(v, 0, 'f', 2); }
    bool channelChangedTo(const QString& channel) override {
        calls << QStringLiteral("channelChangedTo ") + channel;
        return accept;
    }
    void exitedSpecialMode() override { calls << QStringLiteral("exitedSpecialMode"); }
    void share(int kind) override { calls << QStringLiteral("share %1").arg(kind); }
};

// Encodes an 8 by 8 image of one colour in memory. The buffer writes straight into bytes, and has
// to be open for writing before save can use it.
QByteArray png(QColor colour) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds one song entry. With sid 101 the picture is base/cover101.png, the path the playback test
// scripts an answer for. The three-argument arg() fills the places in one pass, so a percent sign
// in a title is not expanded again. The title goes in unescaped, so pass none with quotes or
// backslashes.
QByteArray songJson(const QString& base, const QString& sid, const QString& title) {
    return QStringLiteral("{\"subtype\":\"\",\"title\":\"%1\",\"artist\":\"Artist\",\"albumtitle\":\"Album\","
                          "\"url\":\"%2/%3.mp3\",\"picture\":\"%2/cover%3.png\",\"like\":0,\"aid\":\"11\","
                          "\"sid\":\"%3\",\"ssid\":\"a1b2\",\"length\":200,\"album\":\"/subject/11/\"}")
        .arg(title, base, sid)
        .toUtf8();
}

// Searches depth first and returns the first match, or null. An action without the property reads
// as tag 0, so separators and submenu entries are left out; otherwise looking for the real tag 0,
// the exit item of the special menu, could return one of them.
QAction* actionWithTag(QMenu* menu, int tag) {
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->property("vtTag").toInt() == tag && !action->isSeparator() && !action->menu())
            return action;
        // A plain item has no submenu, so the call gets null and returns at once, which ends the
        // recursion.
        if (QAction* inner = actionWithTag(action->menu(), tag))
            return inner;
    }
    return nullptr;
}

// Clicks a menu item's rectangle in an open menu, as a person chooses it. False (with a failure)
// when the click could not be made or the menu was destroyed while it still handled the click.
bool clickItem(QMenu* menu, QAction* action) {
    // The action must belong to this very menu, not to a submenu, because actionGeometry below
    // gives a usable rectangle just for the menu's own items. A hidden menu has nothing to click.
    if (!menu || !action || !menu->isVisible() || !menu->actions().contains(action)) {
        qWarning("the item is not in the open menu");
        return false;
    }
    // True just while mouseClick runs. The destroyed handler copies it, so a deletion during the
    // click is told apart from a later one.
    bool clicking = true;
    bool destroyedInClick = false;
    const QMetaObject::Connection watch =
        QObject::connect(menu, &QObject::destroyed, [&] { destroyedInClick = clicking; });
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    clicking = false;
    // The handler holds references to this function's locals, so it has to be gone before the
    // return: a menu deleted later by the event loop would otherwise write to dead stack memory.
    QObject::disconnect(watch);
    if (destroyedInClick)
        qWarning("the menu was destroyed inside its own click");
    return !destroyedInClick;
}

// A wheel event at the widget's centre: a mouse wheel gives angles only (120 per notch), a touchpad
// pixels as well.
void wheel(QWidget* widget, QPoint pixels, QPoint angle) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so a caller can check the result at once and the event
    // may live on the stack.
    QApplication::sendEvent(widget, &event);
}
} // namespace

// QTest runs the private slots as tests, with init and cleanup around each test and each data row.
// Every run therefore gets a new server, controller and view, while the recording delegate is one
// object that init clears.
class TestPanelWidgetView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // The default locale is fixed before the translations are installed, so the language and
        // number format of the machine do not reach the compared texts.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        VTLocalized::installTranslations();
    }

    // The order matters: the home folder, server, configuration, settings and hooks are in place
    // before the controller is built, and the catalogue is on disk before the channel list is
    // updated.
    void init() {
        home_.reset();
        server_ = std::make_unique<VTChannelCatalogueServer>();
        VTConfig config = server_->config();
        // Requests to the music site go to the local server as well, which is also why the tests
        // can build expected addresses from baseUrl().
        config.musicSiteBase = server_->baseUrl();
        VTConfig::setCurrent(config);
        // The helper is shared by the whole process, so a login left by an earlier test would
        // carry over without this.
        VTAuthHelper::sharedHelper().logout();
        // Tests rely on these values: channel 1 is the one marked after switchToDefaultChannel,
        // and 0.5 is the volume to start from.
        VTSettings::shared().registerDefaults({{VTSettingKeys::kMusicQuality, 64},
                                               {VTSettingKeys::kVolume, 0.5},
                                               {VTSettingKeys::kChannel, 1}});
        opened_.clear();
        VTDesktopHooks hooks;
        // Records the address instead of starting a browser, and reports success. It captures this
        // object, and cleanup replaces it with empty hooks.
        hooks.urlOpener = [this](const QUrl& url) {
            opened_ << url.toString();
            return true;
        };
        VTDesktopHooks::install(hooks);
        writeCatalogue();
        delegate_.calls.clear();
        delegate_.accept = true;
        controller_ = std::make_unique<VTPanelWindowController>();
        controller_->popupMenuController()->setClock([] { return kNow; });
        controller_->setDelegate(&delegate_);
        view_ = std::make_unique<VTPanelWidgetView>(controller_.get(), false);
        // A fixed icon rectangle in place of a real tray: its left edge and bottom put the panel
        // at (100, 24).
        view_->setTrayGeometryProvider([] { return QRect(100, 0, 24, 24); });
        controller_->setView(view_.get());
        // Comes last, when the clock, delegate and view are set, so that the menus built from the
        // catalogue reach the view.
        controller_->popupMenuController()->updateChannelList();
    }

    // Takes things down in the reverse order of init: the view holds a plain pointer to the
    // controller, so it goes first, and the server goes after both of its users.
    void cleanup() {
        view_.reset();
        controller_.reset();
        server_.reset();
        VTDesktopHooks::install({});
    }

    // Ten controls, each by mouse and by keyboard, give twenty rows. The expected text is either a
    // delegate call or the name the test gives to one of the view's signals.
    void controlTags_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<QString>("expected");
        const std::pair<const char*, const char*> rows[] = {
            {"play", "playOrPause"},       {"skip", "skip"},
            {"rate", "rateOrUnrate"},      {"ban", "ban"},
            {"account", "preferences 1"},  {"quit", "quit"},
            {"settings", "preferences 0"}, {"record", "record browser"},
            {"album", "album window"},     {"cover", "album window"},
        };
        for (const auto& [control, expected] : rows) {
            QTest::addRow("%s, click", control)
                << QString::fromLatin1(control) << false << QString::fromLatin1(expected);
            QTest::addRow("%s, Space", control)
                << QString::fromLatin1(control) << true << QString::fromLatin1(expected);
        }
    }
    // Gathers the view's signals and the delegate's calls in one list and wants exactly one entry,
    // so a control that does its own job and also triggers another fails.
    void controlTags() {
        QFETCH(QString, control);
        QFETCH(bool, keyboard);
        QFETCH(QString, expected);
        VTPanel* p = view_->panel();
        QStringList events;
        connect(view_.get(), &VTPanelWidgetView::preferencesRequested, this,
                [&events](int index) { events << QStringLiteral("preferences %1").arg(index); });
        connect(view_.get(), &VTPanelWidgetView::quitRequested, this,
                [&events] { events << QStringLiteral("quit"); });
        connect(view_.get(), &VTPanelWidgetView::recordBrowserRequested, this,
                [&events] { events << QStringLiteral("record browser"); });
        connect(view_.get(), &VTPanelWidgetView::albumWindowRequested, this,
                [&events] { events << QStringLiteral("album window"); });
        // Nobody is logged in here, and then like and ban are disabled; a disabled button would
        // ignore both the click and the key.
        view_->setRateButtonEnabled(true);
        view_->setBanButtonEnabled(true);
        const QHash<QString, QWidget*> widgets = {
            {QStringLiteral("play"), p->playButton()},         {QStringLiteral("skip"), p->skipButton()},
            {QStringLiteral("rate"), p->rateButton()},         {QStringLiteral("ban"), p->banButton()},
            {QStringLiteral("account"), p->userButton()},      {QStringLiteral("quit"), p->quitButton()},
            {QStringLiteral("settings"), p->settingsButton()}, {QStringLiteral("record"), p->recordButton()},
            {QStringLiteral("album"), p->albumButton()},       {QStringLiteral("cover"), p->coverView()},
        };
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QWidget* widget = widgets.value(control);
        if (keyboard) {
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_Space);
        } else {
            QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        }
        // Signals come first and delegate calls after them, whatever their real order. That loses
        // nothing, as the list must hold a single entry.
        events += delegate_.calls;
        QCOMPARE(events, QStringList{expected});
        // The lambdas refer to the local list, while the view lives on until cleanup, so they are
        // cut off before the list goes away.
        disconnect(view_.get(), nullptr, this, nullptr);
    }

    void volumeSliderSendsTag4() {
        VTVolumeSlideCell* slider = view_->panel()->volumeSlider();
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(view_->panel()));
        // The x position comes from the slider's own knobX, so the click follows the knob geometry
        // instead of a fixed pixel.
        QTest::mouseClick(slider, Qt::LeftButton, {},
                          QPoint(static_cast<int>(VTVolumeSlideCell::knobX(0.25) + 16), 10));
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("volumeChange 0.25")});
        slider->setFocus();
        delegate_.calls.clear();
        // The key moves one step of 0.05 from where the click left the slider: 0.25 becomes 0.30.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("volumeChange 0.30")});
    }

    void placement_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("origin");
        const QSize panel(270, 480);
        Q_UNUSED(panel);
        // The plain case: the panel's left edge is the icon's, 100, and its top is the icon's
        // lower edge, 0 + 24.
        QTest::newRow("below the icon") << QRect(100, 0, 24, 24) << QRect(0, 0, 1280, 800) << QPoint(100, 24);
        // At x 1260 a panel 270 wide would end at 1530, past the screen's 1280, so it moves left
        // to 1280 - 270 = 1010.
        QTest::newRow("right edge") << QRect(1260, 0, 20, 24) << QRect(0, 0, 1280, 800) << QPoint(1010, 24);
        // The limit is the screen's left edge plus its width: 1280 + 1280 - 270 = 2290. Using the
        // width alone would give 1010, on the other screen.
        QTest::newRow("second screen, left edge not 0")
            << QRect(2500, 0, 24, 24) << QRect(1280, 0, 1280, 1024) << QPoint(2290, 24);
        // 1290 + 270 = 1560 is inside 2560, so the panel stays at the icon.
        QTest::newRow("second screen, icon at its left")
            << QRect(1290, 0, 24, 24) << QRect(1280, 0, 1280, 1024) << QPoint(1290, 24);
        // This screen ends at x 0, so the rightmost place is 0 - 270 = -270. Negative positions
        // are valid and must not be raised to 0.
        QTest::newRow("screen left of 0")
            << QRect(-30, 0, 24, 24) << QRect(-1024, 0, 1024, 768) << QPoint(-270, 24);
        // No room below, so the panel stands on top of the icon: 776 - 480 = 296. Merely pushing
        // it inside the screen would give 800 - 480 = 320 and cover the icon.
        QTest::newRow("tray at the bottom")
            << QRect(500, 776, 24, 24) << QRect(0, 0, 1280, 800) << QPoint(500, 296);
    }
    void placement() {
        QFETCH(QRect, icon);
        QFETCH(QRect, screen);
        QFETCH(QPoint, origin);
        // The placement is a static function of the icon, screen and panel size, so screens that
        // the test machine lacks can be tried without a window.
        QCOMPARE(VTPanelWidgetView::panelOriginBelowIcon(icon, screen, QSize(270, 480)), origin);
    }

    void placementAtPointer_data() {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("origin");
        // With enough room the panel's top left corner is the pointer itself.
        QTest::newRow("room") << QPoint(1400, 30) << QPoint(1400, 30);
        QTest::newRow("right edge") << QPoint(2550, 30) << QPoint(2290, 30);
        // Both directions are limited: x is 2560 - 270 = 2290 and y is 1024 - 480 = 544. Unlike
        // the icon case, the panel is pushed inside and not flipped above, which would give 520.
        QTest::newRow("bottom right") << QPoint(2550, 1000) << QPoint(2290, 544);
    }
    void placementAtPointer() {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, origin);
        QCOMPARE(
            VTPanelWidgetView::panelOriginAtPointer(pointer, QRect(1280, 0, 1280, 1024), QSize(270, 480)),
            origin);
    }

    void panelOpensBelowTheIcon() {
        controller_->togglePanel(true);
        VTPanel* p = view_->panel();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        // Checks that the shown window really uses the computed place, with the icon rectangle
        // that init provides.
        QCOMPARE(p->pos(), QPoint(100, 24));
    }

    // With two screens (the test_panel_screens run): the panel opens on the screen of the icon,
    // kept inside it, whichever screen is the primary one.
    void panelOpensOnTheIconsScreen() {
        // An ordinary run has one screen and skips this test; it needs a platform set up with two.
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (screens.size() < 2)
            QSKIP("needs two screens (test_panel_screens)");
        QScreen* second = screens.at(1);
        QVERIFY(second != QGuiApplication::primaryScreen());
        const QRect area = second->geometry();
        // Near the second screen's right edge, where the primary screen's edge would give another x.
        const QRect icon(area.right() - 30, area.top(), 24, 24);
        view_->setTrayGeometryProvider([icon] { return icon; });
        controller_->togglePanel(true);
        VTPanel* p = view_->panel();
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QCOMPARE(p->pos(), VTPanelWidgetView::panelOriginBelowIcon(icon, area, p->size()));
        // A check that does not lean on the placement function: whatever it computed, the whole
        // window must lie inside the second screen.
        QVERIFY(area.contains(p->geometry()));
    }

    void togglePanelWithoutSenderNeverCloses() {
        VTPanel* p = view_->panel();
        QSignalSpy open(view_.get(), &VTPanelWidgetView::panelOpenChanged);
        // False means a call without a sender: it opens a closed panel and leaves an open one
        // alone. With true the same call switches between open and closed.
        controller_->togglePanel(false);
        QVERIFY(p->isVisible());
        controller_->togglePanel(false);
        QVERIFY(p->isVisible());
        QVERIFY(controller_->hasActivePanel());
        controller_->togglePanel(true);
        QVERIFY(!p->isVisible());
        // Three calls so far but two signals: the second call found the panel open and changed
        // nothing, so it must not announce anything.
        QCOMPARE(open.count(), 2);
        QCOMPARE(open.at(0).first().toBool(), true);
        QCOMPARE(open.at(1).first().toBool(), false);
        controller_->togglePanel(true);
        QVERIFY(p->isVisible());
    }

    void closesWhenItLosesFocusOrOnEscape() {
        VTPanel* p = view_->panel();
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowActive(p));
        // A second window that takes the activation from the panel. It stays alive to the end of
        // the test, so the panel has to win the activation back for the Escape part.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        // Activation changes arrive through the event loop, so this waits, whereas the Escape key
        // below is delivered directly and its effect can be checked at once.
        QTRY_VERIFY(!controller_->hasActivePanel());
        QVERIFY(!p->isVisible());

        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowActive(p));
        QTest::keyClick(p, Qt::Key_Escape);
        QVERIFY(!controller_->hasActivePanel());
        QVERIFY(!p->isVisible());
    }

    // A touchpad's pixels count one point of volume each; a wheel notch is five.
    void wheelChangesVolume_data() {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("angle");
        QTest::addColumn<QString>("asked");
        // The event carries both values, and pixels win: 10 of them add 0.10, where the angle of
        // one notch would have given 0.55.
        QTest::newRow("touchpad 10 at 0.5") << 10 << 120 << QStringLiteral("volumeChange 0.60");
        // 0.5 - 0.80 = -0.30 is passed on as it is. The panel does not limit the request; keeping
        // the volume in range is the playback controller's work, tested in
        // playingSkippingAndVolume.
        QTest::newRow("touchpad -80 at 0.5") << -80 << -960 << QStringLiteral("volumeChange -0.30");
        QTest::newRow("one notch up at 0.5") << 0 << 120 << QStringLiteral("volumeChange 0.55");
        QTest::newRow("two notches down at 0.5") << 0 << -240 << QStringLiteral("volumeChange 0.40");
        // 24 of 120 is a fifth of a notch, so a fifth of 0.05, which is 0.01. Rounding to whole
        // notches would lose such small turns.
        QTest::newRow("a fifth of a notch (a fine wheel)") << 0 << 24 << QStringLiteral("volumeChange 0.51");
    }
    void wheelChangesVolume() {
        QFETCH(int, pixels);
        QFETCH(int, angle);
        QFETCH(QString, asked);
        // The starting point for the sums in the rows. The recording delegate stores no volume, so
        // the next widget in the loop starts from 0.5 again.
        VTSettings::shared().setValue(VTSettingKeys::kVolume, 0.5);
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(view_->panel()));
        // Over the cover, a button and the panel itself.
        for (QWidget* widget :
             {static_cast<QWidget*>(view_->panel()->coverView()),
              static_cast<QWidget*>(view_->panel()->playButton()),
              static_cast<QWidget*>(view_->panel()->volumeSlider()), static_cast<QWidget*>(view_->panel())}) {
            delegate_.calls.clear();
            wheel(widget, QPoint(0, pixels), QPoint(0, angle));
            // One entry exactly: a wheel event over a child must not be counted once by the child
            // and again by the panel.
            QCOMPARE(delegate_.calls, QStringList{asked});
        }
    }

    void accountLine() {
        VTPanel* p = view_->panel();
        // Makes the controller show the present account state, which init set to logged out.
        controller_->accountStateChanged();
        QVERIFY(p->nameLabel()->isHidden());
        QVERIFY(!p->rateButton()->isEnabled());
        QVERIFY(!p->banButton()->isEnabled());

        // Logged in: the name as plain text, like and ban enabled.
        server_->answerAccount("[]", "[]", "{\"name\":\"Ann & <b>Bo</b>\",\"user_id\":\"5\"}");
        // The call returns false here although the login succeeds: the name comes later from the
        // server, hence the wait on the next line.
        QVERIFY(!VTAuthHelper::sharedHelper().authWithDictionary(std::nullopt));
        QTRY_VERIFY(!p->nameLabel()->isHidden());
        // The accessible name and the tooltip carry the full name, while the visible text may be
        // shortened to fit, so for that just the beginning is compared.
        QCOMPARE(p->nameLabel()->accessibleName(), QStringLiteral("Ann & <b>Bo</b>"));
        QCOMPARE(p->nameLabel()->toolTip(), QStringLiteral("Ann & <b>Bo</b>"));
        QVERIFY(p->nameLabel()->text().startsWith(QStringLiteral("Ann &")));
        // As rich text the tags in the name would be rendered as bold instead of shown as typed.
        QCOMPARE(p->nameLabel()->textFormat(), Qt::PlainText);
        QVERIFY(p->rateButton()->isEnabled());
        QVERIFY(p->banButton()->isEnabled());

        const int width = p->sizeHint().width();
        // Two hundred wide letters cannot fit. The label must shorten them to an ellipsis
        // (U+2026), not ask for more room, or a long name would widen the whole panel.
        view_->setAccount(VTImageData(), QString(200, QLatin1Char('W')), false);
        QCOMPARE(p->sizeHint().width(), width);
        QVERIFY(p->nameLabel()->text().endsWith(QChar(0x2026)));

        VTAuthHelper::sharedHelper().logout();
        QTRY_VERIFY(p->nameLabel()->isHidden());
        // The text is cleared as well as hidden, so the old name cannot show up when the label is
        // next made visible.
        QCOMPARE(p->nameLabel()->text(), QString());
        QVERIFY(!p->rateButton()->isEnabled());
    }

    // The mark follows an accepted channel and stays while a change is refused (one still fading).
    // Chosen with the mouse: the new snapshot replaces the menu whose click is being handled.
    void channelMenuChangesChannel() {
        VTPanel* p = view_->panel();
        controller_->switchToDefaultChannel();
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        // The button may be locked while a channel is changing, and a disabled button would ignore
        // the click.
        p->subButton()->setEnabled(true);
        // The channel button pops the public menu up at its top-right corner.
        QMenu* menu = popUpFrom(p->subButton(), QStringLiteral("public"));
        QVERIFY(menu);
        QCOMPARE(menu->pos(), p->subButton()->mapToGlobal(p->subButton()->rect().topRight()));
        QVERIFY(actionWithTag(menu, 1)->isChecked());
        // The guarded pointer turns null when the menu is deleted, so it can be asked about later
        // where a plain pointer would dangle.
        const QPointer<QMenu> clicked = menu;
        QVERIFY(clickItem(menu, actionWithTag(menu, 7)));
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("channelChangedTo 7")});
        // The menu that handled the click is replaced, and goes at the next turn of the event loop.
        menu = view_->renderedMenu(QStringLiteral("public"));
        QVERIFY(menu != clicked);
        QTRY_VERIFY(clicked.isNull());
        QVERIFY(actionWithTag(menu, 7)->isChecked());
        QVERIFY(!actionWithTag(menu, 1)->isChecked());
        // The title is the catalogue's name for channel 7, as writeCatalogue stored it.
        QCOMPARE(p->subButton()->title(), QStringLiteral("摇滚"));
        // The main menu holds the public menu, with the path to the channel marked.
        QVERIFY(actionWithTag(view_->renderedMenu(QStringLiteral("main")), 7)->isChecked());

        // From here the same steps run with a refusal: the request for channel 1 is made, but the
        // mark, the current ID and the title all stay at 7.
        delegate_.accept = false;
        delegate_.calls.clear();
        p->subButton()->setEnabled(true);
        menu = popUpFrom(p->subButton(), QStringLiteral("public"));
        QVERIFY(menu);
        QVERIFY(clickItem(menu, actionWithTag(menu, 1)));
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("channelChangedTo 1")});
        // The menu is looked up once more, since the click may have replaced it even though the
        // channel did not change.
        menu = view_->renderedMenu(QStringLiteral("public"));
        QVERIFY(actionWithTag(menu, 7)->isChecked());
        QVERIFY(!actionWithTag(menu, 1)->isChecked());
        QCOMPARE(controller_->popupMenuController()->currentChannelID(), 7);
        QCOMPARE(p->subButton()->title(), QStringLiteral("摇滚"));
    }

    // The channel buttons show their whole titles: the first is as wide as its title asks.
    void channelButtonsFitTheirTitles() {
        VTPanel* p = view_->panel();
        controller_->switchToDefaultChannel();
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        for (VTPopUpButton* button : {p->mainButton(), p->subButton()}) {
            // An empty title has no width and would pass the next check without proving anything.
            QVERIFY(!button->title().isEmpty());
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->title()) <= button->titleWidth(),
                     qPrintable(button->title()));
        }
        QCOMPARE(p->mainButton()->title(), VTLocalized::text("CHANNEL_MENU_PUBLIC"));
        // QRect::right() is the last column inside the rectangle, so a greater left edge means the
        // buttons do not overlap, though they may touch.
        QVERIFY(p->subButton()->geometry().left() > p->mainButton()->geometry().right());
    }

    void shareMenuHasNineEntries() {
        QMenu* share = view_->renderedMenu(QStringLiteral("share"));
        QVERIFY(share);
        QList<int> tags;
        for (QAction* action : share->actions())
            if (!action->isSeparator())
                tags << action->property("vtTag").toInt();
        // The list is compared in menu order, so a swapped entry fails as well as a missing or
        // extra one.
        QCOMPARE(tags, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(view_->panel()));
        // The same menu object must come up: opening it does not render a new one, so share stays
        // valid for the click below.
        QCOMPARE(popUpFrom(view_->panel()->shareButton(), QStringLiteral("share")), share);
        QVERIFY(clickItem(share, actionWithTag(share, 4)));
        // The item's tag is handed to the delegate unchanged as the kind of share.
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("share 4")});
        QVERIFY(!share->isVisible());
    }

    void specialMode() {
        VTPanel* p = view_->panel();
        controller_->switchToDefaultChannel();
        controller_->toggleSpecialWithDictionary(QVariantMap{
            {QStringLiteral("title"), QStringLiteral("Album & Co")},
            {QStringLiteral("artist"), QStringLiteral("艺术家 : Someone")},
            {QStringLiteral("typestring"), QStringLiteral("专辑")},
            {QStringLiteral("album_location"), server_->baseUrl() + QStringLiteral("/subject/11/")}});
        QVERIFY(!p->albumPageButton()->isHidden());
        QVERIFY(!p->longMainButton()->isHidden());
        // The long button joins the type and the title with a colon and keeps the single
        // ampersand, unlike the menu text below.
        QCOMPARE(p->longMainButton()->title(), QStringLiteral("专辑:Album & Co"));
        QVERIFY(controller_->popupMenuController()->specialMode());
        QMenu* special = view_->renderedMenu(QStringLiteral("exitSpecial"));
        QVERIFY(special);
        QAction* name = actionWithTag(special, 1);
        // In a menu a single ampersand marks the shortcut letter and disappears, so it is doubled
        // to be shown as one.
        QCOMPARE(name->text(), QStringLiteral("名称 : Album && Co"));
        QVERIFY(!name->isEnabled());
        QVERIFY(!actionWithTag(special, 3)->isEnabled());

        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QTest::mouseClick(p->albumPageButton(), Qt::LeftButton);
        // The album button opens the address from the dictionary unchanged; the hook installed in
        // init caught it.
        QCOMPARE(opened_, QStringList{server_->baseUrl() + QStringLiteral("/subject/11/")});
        p->longMainButton()->setEnabled(true);
        QCOMPARE(popUpFrom(p->longMainButton(), QStringLiteral("exitSpecial")), special);
        // A click on the disabled name line chooses nothing.
        QTest::mouseClick(special, Qt::LeftButton, {}, special->actionGeometry(name).center());
        // The list being empty also shows that entering special mode and opening the album page
        // asked nothing of the delegate.
        QVERIFY(delegate_.calls.isEmpty());
        // Tag 0 is the item that leaves special mode.
        QVERIFY(clickItem(special, actionWithTag(special, 0)));
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("exitedSpecialMode")});

        // The click merely asked the delegate, and the recorder does nothing with it, so the test
        // ends the mode itself by passing no dictionary.
        controller_->toggleSpecialWithDictionary(std::nullopt);
        QVERIFY(p->albumPageButton()->isHidden());
    }

    void everyControlIsNamed() {
        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(view_->panel()));
        // The search goes through all levels below the panel. Widgets that take no focus are
        // passed over, as the keyboard cannot reach them.
        for (QWidget* widget : view_->panel()->findChildren<QWidget*>()) {
            if (widget->focusPolicy() == Qt::NoFocus)
                continue;
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
            // Reads as a condition: a popup button must also have a description, while other
            // widgets pass without one. The class name is printed to identify a failing widget.
            QVERIFY2(!widget->accessibleDescription().isEmpty() ||
                         qobject_cast<VTPopUpButton*>(widget) == nullptr,
                     widget->metaObject()->className());
        }
    }

    // The real playback controller: the first song leaves the loading state, skip shows the next
    // song's title, the wheel's volume is clamped.
    void playingSkippingAndVolume() {
        const QString base = server_->baseUrl();
        server_->answer(QStringLiteral("/cover101.png"),
                        {200, png(Qt::red), "image/png", {}, 0, false, -1, -1, 0});
        server_->answer(QStringLiteral("/cover102.png"),
                        {200, png(Qt::blue), "image/png", {}, 0, false, -1, -1, 0});
        // Both songs come in one reply and are expected in this order: the first on start, the
        // second after the skip.
        server_->answer(kPlaylist,
                        VTScriptedAnswer::json("{\"r\":0,\"song\":[" + songJson(base, "101", "Song One") +
                                               "," + songJson(base, "102", "Song Two") + "]}"));
        Playback playback(*controller_);
        VTPanel* p = view_->panel();
        // Checked before the start, so that the hidden indicator below is a real change and not
        // its initial state.
        QVERIFY(!p->loadingIndicator()->isHidden());
        playback.start();
        // The slide first holds the new title as pending and shows it later, when title() changes
        // too. The loading indicator must be gone already at the first stage.
        QTRY_COMPARE(p->coverView()->slide()->pendingTitle(), QStringLiteral("Song One"));
        QVERIFY(p->loadingIndicator()->isHidden());
        QVERIFY(p->messageLabel()->isHidden());
        QVERIFY(!p->coverView()->isHidden());
        QTRY_COMPARE(p->coverView()->slide()->title(), QStringLiteral("Song One"));

        controller_->togglePanel(true);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        QTest::mouseClick(p->skipButton(), Qt::LeftButton);
        QTRY_COMPARE(p->coverView()->slide()->title(), QStringLiteral("Song Two"));
        QVERIFY(p->loadingIndicator()->isHidden());

        VTSettings::shared().setValue(VTSettingKeys::kVolume, 0.5);
        // No pixels, so the angle counts: 240 is two notches, 0.10, and 0.5 becomes 0.6. The
        // setting and the slider must agree.
        wheel(p, QPoint(), QPoint(0, 240));
        QCOMPARE(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume), 0.6);
        QCOMPARE(p->volumeSlider()->volume(), 0.6);
        // 0.6 - 0.80 = -0.20 is limited to 0. QCOMPARE's tolerance for doubles is relative, so
        // against 0.0 the value has to be exactly zero.
        wheel(p, QPoint(0, -80), QPoint(0, -960));
        QCOMPARE(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume), 0.0);
        QCOMPARE(p->volumeSlider()->volume(), 0.0);
    }

    void networkErrorLine() {
        // Both the status and the body are unusable: an error 500 with text that is not JSON.
        server_->answer(kPlaylist, VTScriptedAnswer::json("oops", 500));
        Playback playback(*controller_);
        VTPanel* p = view_->panel();
        playback.start();
        // Allows 20 seconds, more than the default of QTRY_VERIFY, for the controller to give up
        // on the playlist and show the line.
        QTRY_VERIFY_WITH_TIMEOUT(!p->messageLabel()->isHidden(), 20000);
        QCOMPARE(p->messageLabel()->text(), VTLocalized::text("NETWORK_ERROR_INDICADTE_STRING"));
        QCOMPARE(p->messageLabel()->textFormat(), Qt::PlainText);
        QVERIFY(p->coverView()->isHidden());
        QVERIFY(p->loadingIndicator()->isHidden());
        // The channel buttons are unlocked, so another channel can be chosen.
        QVERIFY(p->subButton()->isEnabled() || p->longMainButton()->isEnabled());
    }

private:
    // Clicks a channel button and waits for the menu it pops up; null when another or none opens.
    QMenu* popUpFrom(QAbstractButton* button, const QString& identifier) {
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu* menu = view_->renderedMenu(identifier);
        // The click returns before the menu is necessarily on the screen, so its visibility is
        // awaited. If a different menu opened, this one stays hidden and the wait runs out, giving
        // null.
        if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }))
            return nullptr;
        return menu;
    }

    // The real playback controller with a fake media player, started as the start-up thread does.
    struct Playback {
        // Takes the recording delegate's place on the panel, so delegate_.calls receives nothing
        // while this object lives. It keeps a reference to the panel controller and must go before
        // it, which a local in a test does.
        explicit Playback(VTPanelWindowController& panel) : panel_(panel) {
            VTPlaybackTimings timings;
            // Very short fades, so that a skip or the exit does not hold up the test.
            timings.fadeIntervalMs = 5;
            timings.exitFadeStepMs = 1;
            // Handed to the playback controller for making its players; each one made is a fake,
            // so no real media is decoded.
            auto factory = [this](VTMediaItemPtr first) -> std::unique_ptr<VTMediaPlayer> {
                return std::make_unique<VTFakeMediaPlayer>(std::move(first), nullptr);
            };
            control = std::make_unique<VTControlCenter>(
                &panel, &notifier, &recorder, factory, nullptr, [] { return QString(); },
                [](const QString&) {}, timings);
            panel.setDelegate(control.get());
        }
        ~Playback() {
            // Playback is stopped while the panel still has its delegate; then the panel lets go
            // of it, before the members are destroyed and the pointer would dangle.
            control->stopForExit();
            panel_.setDelegate(nullptr);
        }
        void start() {
            // Runs the start on another thread and waits for it. The GUI thread is blocked in join
            // meanwhile, so the start must not wait for the GUI; its visible results come
            // afterwards through the event loop, which is why the tests poll for them.
            std::thread startup([this] { control->fireToPlayDefault(); });
            startup.join();
        }
        VTPanelWindowController& panel_;
        VTFakeNotifier notifier;
        VTFakeRecorder recorder;
        // Declared last and so destroyed first, because it holds plain pointers to the notifier
        // and recorder above.
        std::unique_ptr<VTControlCenter> control;
    };

    void writeCatalogue() {
        // Channels 1 and 7 share one public group: 1 is the default and 7 the one the menu test
        // changes to.
        const QVariantList publicList = {
            Catalogue::group(QStringLiteral("语言"), {Catalogue::channel(1, QStringLiteral("华语")),
                                                      Catalogue::channel(7, QStringLiteral("摇滚"))})};
        const QVariantList suggest = {Catalogue::group(
            QStringLiteral("心情"), {Catalogue::channel(1000121, QStringLiteral("工作学习"))})};
        // QVERIFY returns just from this helper, so after a failed write init goes on, with the
        // failure already recorded.
        QVERIFY(Catalogue::writeCache(home_.dataFolder(), publicList, suggest, kNow));
    }

    // Declared before the objects that use its folder, so it outlives them on destruction.
    VTTestHome home_;
    std::unique_ptr<VTChannelCatalogueServer> server_;
    // Comes before the controller, which keeps its address, so it is still there when the
    // controller is destroyed.
    RecordingDelegate delegate_;
    std::unique_ptr<VTPanelWindowController> controller_;
    std::unique_ptr<VTPanelWidgetView> view_;
    QStringList opened_;
};

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(TestPanelWidgetView)
#include "test_panel_widget_view.moc"
