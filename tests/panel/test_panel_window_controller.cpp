// The panel's logic with a recording view and a recording playback delegate: default channel,
// channel choice, account state, loading and error state, special mode, controls and the panel's
// open state.

#include "VTChannelCatalogueServer.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"
#include "VTTestImages.h"

#include "account/VTAuthHelper.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "panel/VTHeadlessPanelView.h"
#include "panel/VTPanelView.h"
#include "panel/VTPanelWindowController.h"
#include "playback/VTPlayableItem.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {
// Puts the panel controller between two recorders, a view and a playback delegate that note each
// call as text, so tests can compare exact sequences of calls. For each test init clears the home,
// starts a local server, logs out, writes a cached catalogue and builds a panel whose clock stands
// at the catalogue's own time. newPanel empties both recorders after wiring them up, so what they
// hold afterwards comes from the test. Calls made on other threads reach the view through the main
// event loop, which is why those tests poll.
constexpr double kNow = 1000.0;
using Catalogue = VTChannelCatalogueServer;

// Records every call; notes a call that arrived off the main thread.
class RecordingView : public VTPanelView {
public:
    QStringList calls;
    // Never set back to false. The view serves all the tests, so one call on a wrong thread also
    // shows in later tests that check this.
    bool offMainThread = false;
    // The latest snapshot only. It is kept apart from the call list because the text there doesn't
    // tell what the menus contained.
    VTPopUpMenuSnapshot menus;
    VTImageData cover;

    // Every override goes through here, which makes the thread check cover the whole view
    // interface. The main thread is taken to be the one the application object belongs to.
    void note(const QString& call) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offMainThread = true;
        calls << call;
    }
    // Writes a flag as one digit, so setPlaying(true) is noted as "setPlaying(1)".
    static QString b(bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); }

    void setPlaying(bool p) override { note("setPlaying(" + b(p) + ")"); }
    void setRated(bool r) override { note("setRated(" + b(r) + ")"); }
    void setRateButtonEnabled(bool e) override { note("setRateButtonEnabled(" + b(e) + ")"); }
    void setBanButtonEnabled(bool e) override { note("setBanButtonEnabled(" + b(e) + ")"); }
    void setPlayingInfo(const QString& t, const QString& a, const QString& al) override {
        note("setPlayingInfo(" + t + "," + a + "," + al + ")");
    }
    void setAlbumImage(const VTImageData& image) override {
        cover = image;
        note(QStringLiteral("setAlbumImage"));
    }
    void setCoverHidden(bool h) override { note("setCoverHidden(" + b(h) + ")"); }
    // The picture is left out of the note. A shown account reads "setAccount(Ann,0)" and a hidden
    // one "setAccount(,1)".
    void setAccount(const VTImageData&, const QString& name, bool hidden) override {
        note("setAccount(" + name + "," + b(hidden) + ")");
    }
    void setLoadingIndicatorVisible(bool v) override { note("setLoadingIndicatorVisible(" + b(v) + ")"); }
    void setIndicateString(const QString& text, bool hidden) override {
        note("setIndicateString(" + text + "," + b(hidden) + ")");
    }
    void setChannelMenus(const VTPopUpMenuSnapshot& s) override {
        menus = s;
        note(QStringLiteral("setChannelMenus"));
    }
    void setSpecialMode(bool s) override { note("setSpecialMode(" + b(s) + ")"); }
    void setPanelOpen(bool o) override { note("setPanelOpen(" + b(o) + ")"); }
    void showPreferencesAtIndex(int i) override {
        note("showPreferencesAtIndex(" + QString::number(i) + ")");
    }
    void showRecordBrowser() override { note(QStringLiteral("showRecordBrowser")); }
    void showAlbumWindow() override { note(QStringLiteral("showAlbumWindow")); }
    void quitApplication() override { note(QStringLiteral("quitApplication")); }

    // The calls other than the channel menus, which arrive with every menu change.
    QStringList controls() const {
        // Works on a copy, so the full list in calls stays as it was.
        QStringList out = calls;
        out.removeAll(QStringLiteral("setChannelMenus"));
        return out;
    }
};

class RecordingDelegate : public VTPanelWindowDelegate {
public:
    QStringList calls;
    // The answer given to a channel change. Set to false, it plays the part of a playback side
    // that refuses.
    bool accept = true;
    // A start value that no test asks for, so a volume change that never arrived can't pass for a
    // real one. The lowest value asked for is -0.3.
    float volume = -1.0f;

    void playOrPause() override { calls << QStringLiteral("playOrPause"); }
    void skip() override { calls << QStringLiteral("skip"); }
    void rateOrUnrate() override { calls << QStringLiteral("rateOrUnrate"); }
    void ban() override { calls << QStringLiteral("ban"); }
    void volumeChange(float v) override {
        volume = v;
        calls << QStringLiteral("volumeChange");
    }
    bool channelChangedTo(const QString& channel) override {
        // Noted before the answer is given, so a refused change is in the list too.
        calls << QStringLiteral("channelChangedTo ") + channel;
        return accept;
    }
    void exitedSpecialMode() override { calls << QStringLiteral("exitedSpecialMode"); }
    void share(int kind) override { calls << QStringLiteral("share %1").arg(kind); }
};
} // namespace

class TestPanelWindowController : public QObject {
    Q_OBJECT

private:
    // A single object for the whole class. init resets it instead of building a new one.
    VTTestHome home_;
    std::unique_ptr<VTChannelCatalogueServer> server_;
    std::unique_ptr<VTPanelWindowController> panel_;
    // The panel holds plain pointers to this view and to the delegate. They outlive each panel
    // because cleanup destroys the panel first.
    RecordingView view_;
    RecordingDelegate delegate_;

    // Reads panel_ at each call, so it follows when newPanel replaces the panel. A reference kept
    // from before that would dangle.
    VTPopUpMenuController& menus() { return *panel_->popupMenuController(); }

    void writeCatalogue() {
        const QVariantList publicList = {
            Catalogue::group(QStringLiteral("语言"), {Catalogue::channel(1, QStringLiteral("华语")),
                                                      Catalogue::channel(5, QStringLiteral("九零")),
                                                      Catalogue::channel(7, QStringLiteral("摇滚"))})};
        const QVariantList suggest = {Catalogue::group(
            QStringLiteral("心情"), {Catalogue::channel(1000121, QStringLiteral("工作学习"))})};
        // Stamped with the time that the panel's clock returns, so the catalogue counts as new
        // until a test moves the clock.
        QVERIFY(Catalogue::writeCache(home_.dataFolder(), publicList, suggest, kNow));
    }

    // Builds and wires a panel in place of the current one. Tests that need a saved channel store
    // it first and then call this again, so the setting is there when the panel is made.
    void newPanel() {
        panel_ = std::make_unique<VTPanelWindowController>();
        // The clock goes in before the view and the delegate, so nothing the wiring sets off sees
        // another time.
        panel_->popupMenuController()->setClock([] { return kNow; });
        panel_->setDelegate(&delegate_);
        panel_->setView(&view_);
        // Emptied last, because setting the view may already have produced calls.
        view_.calls.clear();
        delegate_.calls.clear();
    }

    // Restores an account "Ann" with one recent channel; the panel sees it through the notification.
    void logIn() {
        // The scripted answer must be ready before the login asks for it. Channel 1000401 is in no
        // cached list, so finding it in a menu shows that the account's own channels arrived.
        server_->answerAccount("[]", "[{\"id\":1000401,\"name\":\"C\"}]");
        // The return value reports a failure, so an empty or false one means that the login went
        // through.
        QVERIFY(!VTAuthHelper::sharedHelper().authWithDictionary(std::nullopt));
    }

    VTPlayableItemPtr song(const QString& title) {
        const QVariantMap dict = {
            {QStringLiteral("subtype"), QString()},
            {QStringLiteral("title"), title},
            {QStringLiteral("artist"), QStringLiteral("Artist")},
            {QStringLiteral("albumtitle"), QStringLiteral("Album")},
            {QStringLiteral("url"), server_->baseUrl() + QStringLiteral("/song.mp3")},
            {QStringLiteral("picture"), server_->baseUrl() + QStringLiteral("/cover.jpg")},
            {QStringLiteral("like"), 0},
        };
        VTPlayableItemPtr item = VTPlayableItem::playableItemWithDictionary(dict);
        // A dictionary that gives no item is passed on as null, without a cover.
        if (item) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::green);
            // The cover is set by hand so that no test has to wait for a download. Its plain green
            // is what the view's picture is checked for.
            item->setCover(VTTestImages::encoded(image));
        }
        return item;
    }

private Q_SLOTS:
    void initTestCase() {
        // Runs once, before all tests. The locale is fixed ahead of the translations so that the
        // machine's own locale has no say.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        VTLocalized::installTranslations();
    }

    void init() {
        // The order matters: the home is emptied before the catalogue is written into it, the
        // server exists before its configuration is made current, and the logout comes before the
        // new panel so that it starts without an account.
        home_.reset();
        server_ = std::make_unique<VTChannelCatalogueServer>();
        VTConfig::setCurrent(server_->config());
        VTAuthHelper::sharedHelper().logout();
        writeCatalogue();
        newPanel();
        // The delegate is kept between tests, and one of them leaves this at false.
        delegate_.accept = true;
    }

    void cleanup() {
        // The panel goes before the logout, so it no longer reacts to it, and before the server,
        // which goes last.
        panel_.reset();
        VTAuthHelper::sharedHelper().logout();
        VTDesktopHooks::install({});
        server_.reset();
    }

    // A saved channel is used only if it can be played in the current account state. Channels 0,
    // -3 and 1000401 need the account, so logged out they fall back to 1, while the public channel
    // 7 is kept. The invalid QVariant stands for nothing saved.
    void defaultChannel_data() {
        QTest::addColumn<QVariant>("saved");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("channel");
        QTest::newRow("logged out, nothing saved") << QVariant() << false << "1";
        QTest::newRow("logged out, private channel") << QVariant(0) << false << "1";
        QTest::newRow("logged out, liked channel") << QVariant(-3) << false << "1";
        QTest::newRow("logged out, public channel") << QVariant(7) << false << "7";
        QTest::newRow("logged out, recent channel") << QVariant(1000401) << false << "1";
        QTest::newRow("logged in, private channel") << QVariant(0) << true << "0";
        QTest::newRow("logged in, recent channel") << QVariant(1000401) << true << "1000401";
    }

    void defaultChannel() {
        QFETCH(QVariant, saved);
        QFETCH(bool, loggedIn);
        QFETCH(QString, channel);
        VTSettings::shared().setValue(QStringLiteral("channel"), saved);
        // init has already built a panel, but before this row's channel was stored, so a new one
        // is needed.
        newPanel();
        if (loggedIn)
            logIn();
        // Drops what the login may have set off, so the list below holds only the effect of
        // playDefaultChannel.
        delegate_.calls.clear();

        panel_->playDefaultChannel();
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("channelChangedTo ") + channel});
        QCOMPARE(QString::number(menus().currentChannelID()), channel);
        QCOMPARE(menus().currentChannelMenuItem()->state(), VTMenuItemState::On);
        // Both buttons depend on the account and not on the channel: logged out with public
        // channel 7 they are still disabled.
        QCOMPARE(panel_->isBanButtonEnabled(), loggedIn);
        QCOMPARE(panel_->isRateButtonEnabled(), loggedIn);
        QVERIFY(menus().publicMenu());
    }

    void switchToDefaultChannelMarksWithoutPlaying() {
        VTSettings::shared().setValue(QStringLiteral("channel"), 0);
        newPanel();
        // Returns the channel as text and leaves the playing to the caller, so the delegate is not
        // asked. The saved 0 can't be used without an account, and the setting is rewritten to 1.
        QCOMPARE(panel_->switchToDefaultChannel(), QStringLiteral("1"));
        QVERIFY(delegate_.calls.isEmpty());
        QCOMPARE(menus().currentChannelID(), 1);
        QCOMPARE(menus().publicMenu()->itemWithTag(1)->state(), VTMenuItemState::On);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("channel")), 1);
    }

    void refusedChannelChangeLeavesTheMark() {
        panel_->playDefaultChannel();
        // The items are held as pointers, so the test can later check that the current item is
        // this very object and not just one with the same tag.
        const VTMenuItemPtr five = menus().publicMenu()->itemWithTag(5);
        const VTMenuItemPtr seven = menus().publicMenu()->itemWithTag(7);
        menus().changeChannelAction(five);
        QCOMPARE(menus().currentChannelID(), 5);

        // From here on the delegate refuses. It must still be asked, but the current channel, both
        // marks and the saved setting have to stay on 5.
        delegate_.accept = false;
        delegate_.calls.clear();
        menus().changeChannelAction(seven);
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("channelChangedTo 7")});
        QCOMPARE(menus().currentChannelID(), 5);
        QCOMPARE(menus().currentChannelMenuItem(), five);
        QCOMPARE(five->state(), VTMenuItemState::On);
        QCOMPARE(seven->state(), VTMenuItemState::Off);
        QCOMPARE(VTSettings::shared().integerForKey(QStringLiteral("channel")), 5);
    }

    void setRatedNeedsAnAccount() {
        panel_->setRated(true);
        QVERIFY(!view_.controls().contains(QStringLiteral("setRated(1)")));

        logIn();
        // The login itself writes to the view, so its calls are dropped before the one under test.
        view_.calls.clear();
        panel_->setRated(true);
        QCOMPARE(view_.controls(), QStringList{QStringLiteral("setRated(1)")});

        // The logout resets the like button and disables it again.
        VTAuthHelper::sharedHelper().logout();
        // Clears the calls made by the logout. After it setRated(true) must not reach the view at
        // all, not even as a reset to 0.
        view_.calls.clear();
        panel_->setRated(true);
        QVERIFY(view_.controls().isEmpty());
    }

    void accountStateFromAnotherThread() {
        // The whole login runs on the worker and is over after join(). Its effects on the view can
        // only arrive once the main thread handles events, which the polling below does.
        std::thread worker([this] { logIn(); });
        worker.join();
        QTRY_VERIFY(view_.calls.contains(QStringLiteral("setAccount(Ann,0)")));
        QVERIFY(!view_.offMainThread);
        // Not polled: the button states are expected to be there as soon as the account has been
        // shown.
        QVERIFY(view_.calls.contains(QStringLiteral("setRateButtonEnabled(1)")));
        QVERIFY(view_.calls.contains(QStringLiteral("setBanButtonEnabled(1)")));
        QVERIFY(menus().mainMenu()->itemWithTag(0)->isEnabled());
        // Polled by itself, because the recent channels come with a reload of the menus and may
        // arrive after the account. The null check covers a snapshot that has no such menu.
        QTRY_VERIFY(view_.menus.moreChannelMenu && view_.menus.moreChannelMenu->itemWithTag(1000401));

        view_.calls.clear();
        std::thread logout([] { VTAuthHelper::sharedHelper().logout(); });
        logout.join();
        // An empty name with the hidden flag set is the logged-out display.
        QTRY_VERIFY(view_.calls.contains(QStringLiteral("setAccount(,1)")));
        QVERIFY(view_.calls.contains(QStringLiteral("setRated(0)")));
        QVERIFY(view_.calls.contains(QStringLiteral("setRateButtonEnabled(0)")));
        QVERIFY(!view_.offMainThread);
        QVERIFY(!menus().mainMenu()->itemWithTag(0)->isEnabled());
    }

    // A logout on the main thread while the catalogue is due and its server never answers: the
    // event loop turns while the refresh waits, and the menus follow once it gives up.
    void logoutNeverWaitsOnTheCatalogue() {
        logIn();
        // Looks at the snapshot handed to the view, not at the controller's own menus, so it tells
        // what a user would see.
        const auto recentShown = [this] {
            return view_.menus.moreChannelMenu && view_.menus.moreChannelMenu->itemWithTag(1000401);
        };
        QTRY_VERIFY(recentShown());
        server_->answer(QStringLiteral("/channels/"), {200, {}, "application/json", {}, 0, true, -1, -1, 0});
        // Moves the clock far past the time stamp of the cache, so that the logout finds the
        // catalogue due for a refresh. It has to be set before the logout.
        menus().setClock([] { return kNow + 1.0e7; });
        bool turned = false;
        bool recentAtTurn = false;
        // A timer of 0 fires on the next turn of the event loop. It notes whether the recent
        // channel was still shown then, which tells a waiting refresh from one that blocked the
        // thread.
        QTimer::singleShot(0, this, [&] {
            turned = true;
            recentAtTurn = recentShown();
        });
        VTAuthHelper::sharedHelper().logout();
        // Checked without polling: the account's entry in the main menu is disabled by the time
        // logout returns, long before the catalogue is settled.
        QVERIFY(!menus().mainMenu()->itemWithTag(0)->isEnabled());
        QTRY_VERIFY(turned);
        // The turn came before the reload: the account's channels were still in the menu.
        QVERIFY(recentAtTurn);
        QVERIFY(server_->waitForRequests(QStringLiteral("/channels/"), 1));
        // The long limit leaves the refresh time to give up on a server that doesn't answer.
        QTRY_VERIFY_WITH_TIMEOUT(!recentShown(), 20000);
        QVERIFY(!view_.offMainThread);
    }

    // The service cannot be reached, or its songs cannot be played: each error has its own words.
    void loadingEndsWithTheNetworkErrorAndASongClearsIt_data() {
        QTest::addColumn<bool>("playback");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("network error") << false << QByteArray("NETWORK_ERROR_INDICADTE_STRING");
        QTest::newRow("songs that cannot be played") << true << QByteArray("PLAYBACK_ERROR_INDICATE_STRING");
    }
    void loadingEndsWithTheNetworkErrorAndASongClearsIt() {
        QFETCH(bool, playback);
        QFETCH(QByteArray, key);
        // A new panel is in the loading state from the start, so the test doesn't have to bring it
        // about.
        QVERIFY(panel_->isLoading());
        std::thread worker([this, playback] {
            if (playback)
                panel_->unlockUIWithPlaybackError();
            else
                panel_->unlockUIWithError(true);
        });
        worker.join();
        const QString message = VTLocalized::text(key.constData());
        // Makes sure that the message is real text. If the lookup gave back the key itself, the
        // comparison below would still match.
        QVERIFY(message != QLatin1String(key));
        // The order is part of the check: loading ends, the cover is hidden, then the message
        // appears. The final 0 means that it is not hidden.
        QTRY_COMPARE(view_.controls(), QStringList({QStringLiteral("setLoadingIndicatorVisible(0)"),
                                                    QStringLiteral("setCoverHidden(1)"),
                                                    "setIndicateString(" + message + ",0)"}));
        QVERIFY(!view_.offMainThread);
        QVERIFY(!panel_->isLoading());
        // True for both rows: the flag also covers songs that can't be played, in spite of its
        // name.
        QVERIFY(panel_->isShowingNetworkError());
        // An error must leave the channel buttons usable, so that the user can try another
        // channel.
        QVERIFY(menus().mainButton().enabled && menus().subButton().enabled);

        view_.calls.clear();
        const VTPlayableItemPtr item = song(QStringLiteral("Song"));
        QVERIFY(item);
        panel_->setPlayingItem(item);
        // The first song after an error undoes each step of it before it shows itself: the cover
        // comes back, and the message is emptied and hidden.
        QCOMPARE(view_.controls(),
                 QStringList({QStringLiteral("setLoadingIndicatorVisible(0)"),
                              QStringLiteral("setCoverHidden(0)"), QStringLiteral("setIndicateString(,1)"),
                              QStringLiteral("setPlayingInfo(Song,Artist,Album)"),
                              QStringLiteral("setAlbumImage")}));
        // Decodes the picture that the view received, since the call list only says that some
        // picture arrived.
        QCOMPARE(VTTestImages::decoded(view_.cover).pixelColor(0, 0), QColor(Qt::green));
        QVERIFY(!panel_->isShowingNetworkError());

        // The loading state is over: the next song only shows itself.
        view_.calls.clear();
        panel_->setPlayingItem(song(QStringLiteral("Next")));
        QCOMPARE(view_.controls(), QStringList({QStringLiteral("setPlayingInfo(Next,Artist,Album)"),
                                                QStringLiteral("setAlbumImage")}));
    }

    void playingStateReachesTheView() {
        std::thread worker([this] { panel_->setPlaying(true); });
        worker.join();
        QTRY_COMPARE(view_.controls(), QStringList{QStringLiteral("setPlaying(1)")});
        QVERIFY(!view_.offMainThread);
    }

    void specialMode() {
        QStringList opened;
        // Collects the addresses in place of opening a browser. cleanup removes the hook, which
        // refers to the local list.
        VTDesktopHooks::install({.urlOpener = [&](const QUrl& url) {
            opened << url.toString();
            return true;
        }});
        panel_->playDefaultChannel();
        panel_->toggleSpecialWithDictionary(
            QVariantMap{{"title", "Abbey Road"},
                        {"artist", "艺术家 : The Beatles"},
                        {"typestring", "专辑"},
                        {"album_location", "https://music.example.org/subject/1/"}});
        QCOMPARE(panel_->openURL(), QStringLiteral("https://music.example.org/subject/1/"));
        QVERIFY(menus().specialMode());
        QVERIFY(view_.calls.contains(QStringLiteral("setSpecialMode(1)")));
        // In special mode the sub button opens the menu for leaving it instead of its usual one.
        QCOMPARE(menus().popUpMenu(VTPopUpMenuController::kSubButtonTag), menus().exitSpecialMenu());

        panel_->specialAction(VTPopUpMenuController::kExitSpecialAlbumPageTag);
        QCOMPARE(opened, QStringList{QStringLiteral("https://music.example.org/subject/1/")});
        delegate_.calls.clear();
        // Choosing "back" only tells the delegate. The panel stays in special mode until
        // toggleSpecialWithDictionary is called without a dictionary.
        panel_->performMenuItem(
            menus().exitSpecialMenu()->itemWithTag(VTPopUpMenuController::kExitSpecialBackTag));
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("exitedSpecialMode")});
        // A tag without an action. The list must still hold the one call from before.
        panel_->specialAction(3);
        QCOMPARE(delegate_.calls.size(), 1);

        panel_->toggleSpecialWithDictionary(std::nullopt);
        QVERIFY(panel_->openURL().isEmpty());
        QVERIFY(!menus().specialMode());
        // The address was emptied when special mode ended, so the same action now opens nothing
        // and the count stays at 1.
        panel_->specialAction(VTPopUpMenuController::kExitSpecialAlbumPageTag);
        QCOMPARE(opened.size(), 1);

        // An album address that is not a web address is never handed to the browser.
        panel_->toggleSpecialWithDictionary(QVariantMap{{"album_location", "file:///etc/passwd"}});
        panel_->specialAction(VTPopUpMenuController::kExitSpecialAlbumPageTag);
        QCOMPARE(opened.size(), 1);
    }

    // A row names at most one call, to the delegate or to the view. The preference tags don't
    // follow the panel order: 5 opens index 1 and 7 opens index 0. Quitting makes two view calls
    // and has a test of its own.
    void controlAction_data() {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("delegateCall");
        QTest::addColumn<QString>("viewCall");
        QTest::newRow("0 play or pause") << 0 << "playOrPause" << QString();
        QTest::newRow("1 skip") << 1 << "skip" << QString();
        QTest::newRow("2 rate") << 2 << "rateOrUnrate" << QString();
        QTest::newRow("3 ban") << 3 << "ban" << QString();
        QTest::newRow("4 volume") << 4 << "volumeChange" << QString();
        QTest::newRow("5 account preferences") << 5 << QString() << "showPreferencesAtIndex(1)";
        QTest::newRow("7 general preferences") << 7 << QString() << "showPreferencesAtIndex(0)";
        QTest::newRow("9 record browser") << 9 << QString() << "showRecordBrowser";
        QTest::newRow("8 nothing") << 8 << QString() << QString();
        QTest::newRow("-1 nothing") << -1 << QString() << QString();
    }

    void controlAction() {
        QFETCH(int, tag);
        QFETCH(QString, delegateCall);
        QFETCH(QString, viewCall);
        // The volume is passed with every tag, but only tag 4 may use it.
        panel_->controlAction(tag, 0.25);
        // Both lists are compared in full, so a tag that also did something on the other side
        // would fail.
        QCOMPARE(delegate_.calls, delegateCall.isEmpty() ? QStringList() : QStringList{delegateCall});
        QCOMPARE(view_.controls(), viewCall.isEmpty() ? QStringList() : QStringList{viewCall});
        if (tag == 4)
            QCOMPARE(delegate_.volume, 0.25f);
    }

    void quitClosesThePanelFirst() {
        // A new panel is closed, so it has to be opened first. Otherwise there would be nothing to
        // close before quitting.
        panel_->togglePanel(true);
        view_.calls.clear();
        panel_->controlAction(VTPanelWindowController::kControlQuit);
        // The closing has to reach the view before the application is told to quit.
        QCOMPARE(view_.controls(),
                 QStringList({QStringLiteral("setPanelOpen(0)"), QStringLiteral("quitApplication")}));
        QVERIFY(!panel_->hasActivePanel());
    }

    void shareAndMenuItems() {
        // Menu choices come in by item ID. The ID leads to the item, and its tag of 9 becomes the
        // kind of sharing.
        panel_->performMenuItemWithId(menus().shareMenu()->itemWithTag(9)->itemId());
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("share 9")});
        panel_->shareAction(3);
        QCOMPARE(delegate_.calls.last(), QStringLiteral("share 3"));
        panel_->playDefaultChannel();
        delegate_.calls.clear();
        // This ID comes from the snapshot in the view and not from the controller's menu, so it
        // shows that the copy keeps IDs the controller can find again.
        panel_->performMenuItemWithId(view_.menus.publicMenu->itemWithTag(7)->itemId());
        QCOMPARE(delegate_.calls, QStringList{QStringLiteral("channelChangedTo 7")});
        QCOMPARE(menus().currentChannelID(), 7);
    }

    // The volume asked for is the saved one plus a hundredth of the scroll distance: 0.5 + 10/100
    // = 0.6, and 0.5 - 80/100 = -0.3. The panel doesn't limit the result, so the delegate has to
    // expect values below 0 and above 1.
    void mouseScroll_data() {
        QTest::addColumn<double>("volume");
        QTest::addColumn<double>("deltaY");
        QTest::addColumn<float>("asked");
        QTest::newRow("up 10 from 0.5") << 0.5 << 10.0 << 0.6f;
        QTest::newRow("down 80 from 0.5") << 0.5 << -80.0 << -0.3f;
        QTest::newRow("up 5 from 1.0") << 1.0 << 5.0 << 1.05f;
    }

    void mouseScroll() {
        QFETCH(double, volume);
        QFETCH(double, deltaY);
        QFETCH(float, asked);
        // The starting point is read from the settings and not from the delegate, so storing it is
        // enough.
        VTSettings::shared().setValue(QStringLiteral("volume"), volume);
        panel_->mouseScroll(deltaY);
        // Float arithmetic may miss the exact value, so a tiny difference is allowed.
        QVERIFY2(qAbs(delegate_.volume - asked) < 1e-6f, qPrintable(QString::number(delegate_.volume)));
    }

    // The argument tells whether there is a sender. Six requests give four view calls: open,
    // nothing as it is already open, close, open, close on losing the focus, and nothing as it is
    // already closed.
    void togglePanel() {
        // Without a sender it only opens.
        panel_->togglePanel(false);
        QVERIFY(panel_->hasActivePanel());
        panel_->togglePanel(false);
        QVERIFY(panel_->hasActivePanel());
        panel_->togglePanel(true);
        QVERIFY(!panel_->hasActivePanel());
        panel_->togglePanel(true);
        QVERIFY(panel_->hasActivePanel());
        panel_->panelDidResignKey();
        QVERIFY(!panel_->hasActivePanel());
        panel_->panelDidResignKey();
        QCOMPARE(view_.controls(),
                 QStringList({"setPanelOpen(1)", "setPanelOpen(0)", "setPanelOpen(1)", "setPanelOpen(0)"}));
    }

    void showAlbumWindow() {
        panel_->showAlbumWindow();
        QCOMPARE(view_.controls(), QStringList{QStringLiteral("showAlbumWindow")});
    }

    void headlessViewWritesSongAndErrorLines() {
        VTHeadlessPanelView headless;
        // Set up before the first write, since only output made while it exists can be in its
        // text.
        VTStreamCapture capture(VTStreamCapture::StandardOutput);
        headless.setPlayingInfo(QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"));
        // Text that arrives hidden while no error is on show writes nothing, not even "Error
        // cleared".
        headless.setIndicateString(QStringLiteral("hidden"), true);
        headless.setIndicateString(QStringLiteral("No network"), false);
        // The play state has no line of its own in this view.
        headless.setPlaying(true);
        // The error goes once; hiding what is already hidden says nothing.
        headless.setIndicateString(QString(), true);
        headless.setIndicateString(QString(), true);
        QCOMPARE(capture.text(), QByteArray("Playing: Title - Artist <Album>\nError: No network\n"
                                            "Error cleared\n"));
    }

    // Outside text stays one line that reads as it is stored: line breaks, terminal escapes and
    // the bidirectional formatting characters (which would make the terminal show the rest of the
    // line reordered) are written as escapes, in the song line and the error line alike.
    void headlessLinesEscapeWhatATerminalWouldObey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("shown");
        // Printed as it is, this title would put a second, false "Playing:" line into the output.
        QTest::newRow("line break") << QStringLiteral("a\nPlaying: forged")
                                    << QByteArray("a\\nPlaying: forged");
        // The escape character has a short form, \e, while the bell is written as \x and two hex
        // digits. The printable characters between them stay as they are.
        QTest::newRow("terminal escape") << QStringLiteral("a\x1b]0;t\x07") << QByteArray("a\\e]0;t\\x07");
        QTest::newRow("right-to-left override")
            << QStringLiteral("a\u202Egpm.exe") << QByteArray("a\\u202Egpm.exe");
        QTest::newRow("left-to-right embedding") << QStringLiteral("\u202Aa") << QByteArray("\\u202Aa");
        QTest::newRow("pop directional formatting") << QStringLiteral("a\u202C") << QByteArray("a\\u202C");
        QTest::newRow("first strong isolate")
            << QStringLiteral("\u2068a\u2069") << QByteArray("\\u2068a\\u2069");
        QTest::newRow("left-to-right isolate") << QStringLiteral("\u2066a") << QByteArray("\\u2066a");
        QTest::newRow("right-to-left mark") << QStringLiteral("a\u200F") << QByteArray("a\\u200F");
        QTest::newRow("left-to-right mark") << QStringLiteral("a\u200E") << QByteArray("a\\u200E");
        QTest::newRow("Arabic letter mark") << QStringLiteral("a\u061C") << QByteArray("a\\u061C");
        // The counter-example: escaping applies to control and formatting characters, not to
        // everything outside ASCII.
        QTest::newRow("Chinese stays") << QStringLiteral("晚风") << QStringLiteral("晚风").toUtf8();
    }
    void headlessLinesEscapeWhatATerminalWouldObey() {
        QFETCH(QString, text);
        QFETCH(QByteArray, shown);
        VTHeadlessPanelView headless;
        VTStreamCapture capture(VTStreamCapture::StandardOutput);
        // The same text goes into all three fields, so one that skipped the escaping would show in
        // the comparison.
        headless.setPlayingInfo(text, text, text);
        headless.setIndicateString(text, false);
        // The only real line breaks in the expected output are the two that end the lines.
        QCOMPARE(capture.text(),
                 "Playing: " + shown + " - " + shown + " <" + shown + ">\nError: " + shown + "\n");
    }
};

// A core application is enough, because both views in these tests work without widgets.
QTEST_GUILESS_MAIN(TestPanelWindowController)
#include "test_panel_window_controller.moc"
