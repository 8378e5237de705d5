/*
 * Keeps the panel's state in atomics and one locked string, and passes changes to the view through
 * updateView. The playback side calls the VTPanelInterface methods; user actions enter through
 * controlAction, performMenuItem and mouseScroll and go on to the delegate, the menu controller or
 * the view. A channel choice ends in channelChangeActionWithSender, which marks the item current
 * after the delegate has accepted it. Account notices lead to accountStateChanged, which switches
 * the like and ban buttons and reloads the channel list. Because the state is held here, setView
 * can replay it to a view attached later.
 */
#include "panel/VTPanelWindowController.h"

#include "account/VTAuthHelper.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "panel/VTHeadlessPanelView.h"
#include "service/VTJson.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace {
VTImageData accountPicture() {
    // An account whose picture could not be loaded shows the generic one.
    const VTImageData icon = VTAuthHelper::sharedHelper().userIcon();
    return icon.isNull() ? VTAuthHelper::genericUserIcon() : icon;
}

bool onMainThread() {
    // Without an application object every thread counts as the main one, so updateView runs its
    // change at once instead of queueing it for an event loop that does not exist.
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
} // namespace

VTPanelWindowController& VTPanelWindowController::sharedWindowController() {
    // Never destroyed: the playback controller and background threads use it until the end.
    static VTPanelWindowController* instance = [] {
        auto* controller = new VTPanelWindowController;
        // ownedView_ keeps the headless view alive while view_ is just the pointer in use. It is
        // stored directly, not through setView, so no state is pushed while the static is still
        // being initialised. setView later replaces view_ alone.
        controller->ownedView_ = std::make_unique<VTHeadlessPanelView>();
        controller->view_.store(controller->ownedView_.get());
        return controller;
    }();
    return *instance;
}

// The menu controller is created as a child, so moveToThread takes it along. Qt cannot move an
// object that has a parent, hence the test for one.
VTPanelWindowController::VTPanelWindowController(QObject* parent)
    : QObject(parent), popupMenuController_(new VTPopUpMenuController(this)) {
    // Queued view updates run on the main thread, whichever thread created the controller.
    if (QCoreApplication* app = QCoreApplication::instance(); app && !parent && thread() != app->thread())
        moveToThread(app->thread());

    popupMenuController_->setDelegate(this);
    popupMenuController_->setMenuActionTarget(this);
    // The direct connection takes the snapshot on the thread that emitted the change, at that
    // moment; the view then gets this snapshot on the main thread and does not read the live
    // menus.
    connect(
        popupMenuController_, &VTPopUpMenuController::changed, this,
        [this] {
            const VTPopUpMenuSnapshot menus = popupMenuController_->snapshot();
            updateView([menus](VTPanelView& view) { view.setChannelMenus(menus); });
        },
        Qt::DirectConnection);

    // The callback holds a bare this, so the id is kept for the destructor to remove the observer.
    accountObserver_ = VTNotificationBus::shared().addObserver(
        VTAuthHelper::AccountStateChangedNotification,
        [this](const QString&, const void*, const QVariantMap&) { accountStateChanged(); });
}

VTPanelWindowController::~VTPanelWindowController() {
    // Both callbacks use this and must be cut off first: the menu controller is a child that the
    // QObject base deletes only after this class's own members are gone.
    VTNotificationBus::shared().removeObserver(accountObserver_);
    popupMenuController_->disconnect(this);
}

void VTPanelWindowController::updateView(std::function<void(VTPanelView&)> update) {
    // The update may run after the caller has returned, so it must capture values, not references
    // to locals. view_ is read when it runs: an update queued before setView reaches the new view,
    // and one that finds null does nothing. On the main thread it runs at once, possibly ahead of
    // updates other threads queued earlier.
    auto run = [this, update = std::move(update)] {
        if (VTPanelView* v = view_.load())
            update(*v);
    };
    if (onMainThread())
        run();
    else
        QMetaObject::invokeMethod(this, std::move(run), Qt::QueuedConnection);
}

void VTPanelWindowController::setView(VTPanelView* view) {
    // Stored before the push, so the replayed state reaches the new view and not the old one.
    view_.store(view);
    pushWholeState();
}

VTPanelView* VTPanelWindowController::view() const {
    return view_.load();
}

void VTPanelWindowController::pushWholeState() {
    const bool loggedIn = VTAuthHelper::sharedHelper().isLoggedIn();
    const QString name = VTAuthHelper::sharedHelper().username().value_or(QString());
    const VTImageData icon = loggedIn ? accountPicture() : VTAuthHelper::genericUserIcon();
    const VTPopUpMenuSnapshot menus = popupMenuController_->snapshot();
    // Copied into locals because [=] would capture this for a member and read it only when the
    // queued update runs; this way the view gets the values as they were at the call.
    const bool playing = playing_, rated = rated_, rateEnabled = rateEnabled_, banEnabled = banEnabled_;
    const bool loading = loading_, error = networkError_, special = special_, open = hasActivePanel_;
    const QString errorText = VTLocalized::text(errorKey_.load());
    updateView([=](VTPanelView& view) {
        view.setAccount(icon, name, !loggedIn);
        view.setPlaying(playing);
        view.setRated(rated);
        view.setRateButtonEnabled(rateEnabled);
        view.setBanButtonEnabled(banEnabled);
        view.setLoadingIndicatorVisible(loading);
        view.setCoverHidden(error);
        // The last argument means hidden, the opposite of error: without an error the view gets an
        // empty text and true.
        view.setIndicateString(error ? errorText : QString(), !error);
        view.setChannelMenus(menus);
        view.setSpecialMode(special);
        view.setPanelOpen(open);
    });
}

QString VTPanelWindowController::openURL() const {
    std::lock_guard lock(mutex_);
    return openURL_;
}

void VTPanelWindowController::setHasActivePanel(bool active) {
    // exchange sets the value and returns the old one in one atomic step, so when two threads
    // close the panel together only one of them sends the view call.
    if (hasActivePanel_.exchange(active) == active)
        return;
    updateView([active](VTPanelView& view) { view.setPanelOpen(active); });
}

void VTPanelWindowController::togglePanel(bool fromSender) {
    // A call without a sender (the start-up, a link) only opens.
    if (!fromSender && hasActivePanel_)
        return;
    // Reached with a sender, or without one while the panel is closed; in the second case the flip
    // can only open it.
    setHasActivePanel(!hasActivePanel_);
}

void VTPanelWindowController::panelDidResignKey() {
    setHasActivePanel(false);
}

void VTPanelWindowController::setPlaying(bool playing) {
    playing_ = playing;
    updateView([playing](VTPanelView& view) { view.setPlaying(playing); });
}

void VTPanelWindowController::setRated(bool rated) {
    // A value that arrives while the button is disabled is dropped, not remembered for when it is
    // enabled again.
    if (!rateEnabled_)
        return;
    rated_ = rated;
    updateView([rated](VTPanelView& view) { view.setRated(rated); });
}

void VTPanelWindowController::setPlayingItem(const VTPlayableItemPtr& item) {
    // A null item leaves the shown song, the loading indicator and the error as they are.
    if (!item)
        return;
    // A later song also leaves a network error shown at start, so the cover comes back.
    if (loading_ || networkError_)
        unlockUIWithError(false);
    const QVariantMap& info = item->musicInfo();
    const QString title = VTJson::textOf(info.value(QStringLiteral("title")));
    const QString artist = VTJson::textOf(info.value(QStringLiteral("artist")));
    const QString album = VTJson::textOf(info.value(QStringLiteral("albumtitle")));
    updateView([=](VTPanelView& view) { view.setPlayingInfo(title, artist, album); });
    QPointer<VTPanelWindowController> self(this);
    // Asked for after the texts are sent, so the cover follows them even if the callback runs
    // immediately. The callback may also come late or on another thread: self turns null once the
    // controller is destroyed, and updateView brings the image to the main thread.
    item->prepareCoverWithCallbackBlock([self](const VTImageData& cover) {
        if (self)
            self->updateView([cover](VTPanelView& view) { view.setAlbumImage(cover); });
    });
}

void VTPanelWindowController::unlockUIWithError(bool error) {
    showError(error, "NETWORK_ERROR_INDICADTE_STRING");
}

// Shares networkError_ and the message line with the network error; only the key differs, so
// unlockUIWithError(false) clears either one.
void VTPanelWindowController::unlockUIWithPlaybackError() {
    showError(true, "PLAYBACK_ERROR_INDICATE_STRING");
}

void VTPanelWindowController::showError(bool error, const char* key) {
    // Loading ends with an error as well as with a song, and the channel button is unlocked in
    // both cases, so the user can choose another channel after a failure.
    loading_ = false;
    networkError_ = error;
    // Only the pointer is kept and pushWholeState looks the text up again later, so the key must
    // live as long as the controller; both callers pass string literals.
    errorKey_ = key;
    popupMenuController_->unlockChannelMenuButton();
    const QString message = error ? VTLocalized::text(key) : QString();
    updateView([error, message](VTPanelView& view) {
        view.setLoadingIndicatorVisible(false);
        view.setCoverHidden(error);
        view.setIndicateString(message, !error);
    });
}

void VTPanelWindowController::toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) {
    if (dict) {
        {
            // The lock covers the string alone and is released before the menu controller is
            // called: the mutex is not recursive, so code called from there that asked for
            // openURL() would otherwise deadlock.
            std::lock_guard lock(mutex_);
            openURL_ = VTJson::textOf(dict->value(QStringLiteral("album_location")));
        }
        special_ = true;
        popupMenuController_->enterSpecialPlayingModeWithTitle(
            VTJson::textOf(dict->value(QStringLiteral("title"))),
            VTJson::textOf(dict->value(QStringLiteral("artist"))),
            VTJson::textOf(dict->value(QStringLiteral("typestring"))));
    } else {
        {
            std::lock_guard lock(mutex_);
            openURL_.clear();
        }
        // Cleared after the address, and like entering the mode it is finished by the menu
        // controller's call and then the view's setSpecialMode below.
        special_ = false;
        popupMenuController_->exitSepecialPlayingMode();
    }
    const bool special = dict.has_value();
    updateView([special](VTPanelView& view) { view.setSpecialMode(special); });
}

void VTPanelWindowController::accountStateChanged() {
    const VTAuthHelper& helper = VTAuthHelper::sharedHelper();
    // The name decides between the two branches: present means an account to show, absent means
    // logged out.
    const std::optional<QString> name = helper.username();
    if (name) {
        const VTImageData icon = accountPicture();
        // Set before the view hears of it, because setRated ignores calls while this flag is
        // false.
        rateEnabled_ = true;
        banEnabled_ = true;
        updateView([icon, name](VTPanelView& view) {
            view.setAccount(icon, *name, false);
            view.setRateButtonEnabled(true);
            view.setBanButtonEnabled(true);
        });
        popupMenuController_->setPrivateChannelEnabled(true);
    } else {
        rateEnabled_ = false;
        banEnabled_ = false;
        // Written directly: setRated would return early now that rateEnabled_ is false, and the
        // old song's like would stay shown.
        rated_ = false;
        updateView([](VTPanelView& view) {
            view.setAccount(VTAuthHelper::genericUserIcon(), QString(), true);
            view.setRated(false);
            view.setRateButtonEnabled(false);
            view.setBanButtonEnabled(false);
        });
        popupMenuController_->setPrivateChannelEnabled(false);
    }
    // A logout is announced on the main thread, and a catalogue refresh may wait seconds on the
    // network: there the reload goes to the service queue. A login's notice comes on the thread
    // that made the request, which may wait.
    if (onMainThread())
        popupMenuController_->updateChannelListInBackground();
    else
        popupMenuController_->updateChannelList();
}

void VTPanelWindowController::channelChangeActionWithSender(const VTMenuItemPtr& sender) {
    VTPanelWindowDelegate* d = delegate();
    if (!sender || !d)
        return;
    // The channel goes to the delegate as text, tag 1 as "1". When it refuses, the marked item and
    // the ban button stay as they were.
    if (!d->channelChangedTo(QString::number(sender->tag())))
        return;
    const bool loggedIn = VTAuthHelper::sharedHelper().isLoggedIn();
    // Taken from the login state after each accepted change, so a channel change without an
    // account leaves the ban button disabled.
    banEnabled_ = loggedIn;
    updateView([loggedIn](VTPanelView& view) { view.setBanButtonEnabled(loggedIn); });
    popupMenuController_->updateChannelMenuWithSender(sender);
}

VTMenuItemPtr VTPanelWindowController::prepareCurrentMenuItem() {
    // Without a public menu the list is loaded here first, on the caller's thread, so this call
    // may block; the lookups below need the menus.
    if (!popupMenuController_->publicMenu())
        popupMenuController_->updateChannelList();
    VTMenuItemPtr item = popupMenuController_->currentChannelMenuItem();
    // Logged out, a current item with tag 0 or -3 is given up for the default channel below, while
    // one with tag 5 is kept.
    if (!VTAuthHelper::sharedHelper().isLoggedIn()) {
        popupMenuController_->setPrivateChannelEnabled(false);
        rateEnabled_ = false;
        banEnabled_ = false;
        updateView([](VTPanelView& view) {
            view.setRateButtonEnabled(false);
            view.setBanButtonEnabled(false);
        });
        // The account-only channels cannot play without an account.
        if (item && item->tag() <= 0)
            item = nullptr;
    }
    if (!item)
        if (const VTMenuPtr publicMenu = popupMenuController_->publicMenu())
            item = publicMenu->itemWithTag(VTPopUpMenuController::kDefaultChannelTag);
    // A catalogue without channel 1 still starts the default channel.
    if (!item)
        item = VTMenuItem::create(VTLocalized::text("PANEL_DEFAULT_CHANNEL_NAME"),
                                  VTPopUpMenuController::kDefaultChannelTag, VTMenuAction::ChangeChannel,
                                  popupMenuController_);
    // The order is the current item, then the public default channel, then an item made on the
    // spot. switchToDefaultChannel relies on getting one, as it reads the tag without a null test.
    return item;
}

void VTPanelWindowController::playDefaultChannel() {
    // Takes the same path as a user's choice, so the delegate can refuse it, and without a
    // delegate nothing is played or marked.
    channelChangeActionWithSender(prepareCurrentMenuItem());
}

QString VTPanelWindowController::switchToDefaultChannel() {
    // Unlike playDefaultChannel this does not ask the delegate through channelChangedTo: it marks
    // the item, sets the ban button and returns the channel id as text, "1" for tag 1, for the
    // caller to use.
    const VTMenuItemPtr item = prepareCurrentMenuItem();
    popupMenuController_->updateChannelMenuWithSender(item);
    const bool loggedIn = VTAuthHelper::sharedHelper().isLoggedIn();
    banEnabled_ = loggedIn;
    updateView([loggedIn](VTPanelView& view) { view.setBanButtonEnabled(loggedIn); });
    return QString::number(item->tag());
}

void VTPanelWindowController::invokeChannelWithCid(int cid, const QString& title, bool play) {
    popupMenuController_->invokeChannelWith(cid, title, play);
}

void VTPanelWindowController::controlAction(int tag, double value) {
    // Loaded once, so the null test and the call use the same pointer even if setDelegate runs in
    // between.
    VTPanelWindowDelegate* d = delegate();
    switch (tag) {
    case kControlPlayPause:
        if (d)
            d->playOrPause();
        break;
    case kControlSkip:
        if (d)
            d->skip();
        break;
    case kControlRate:
        if (d)
            d->rateOrUnrate();
        break;
    case kControlBan:
        if (d)
            d->ban();
        break;
    case kControlVolume:
        if (d)
            d->volumeChange(static_cast<float>(value));
        break;
    case kControlAccountPreferences:
        updateView([](VTPanelView& view) { view.showPreferencesAtIndex(1); });
        break;
    case kControlQuit:
        // The panel is closed first, so the view is told to close before it is asked to quit.
        setHasActivePanel(false);
        updateView([](VTPanelView& view) { view.quitApplication(); });
        break;
    case kControlGeneralPreferences:
        updateView([](VTPanelView& view) { view.showPreferencesAtIndex(0); });
        break;
    case kControlRecordBrowser:
        updateView([](VTPanelView& view) { view.showRecordBrowser(); });
        break;
    // Tags without a control, such as the unused 8, do nothing.
    default:
        break;
    }
}

void VTPanelWindowController::specialAction(int tag) {
    if (tag == VTPopUpMenuController::kExitSpecialAlbumPageTag) {
        // A copy taken under the lock, so a special playlist that ends meanwhile cannot change the
        // address being opened. It is empty outside special mode, and then nothing opens.
        const QString url = openURL();
        if (url.isEmpty())
            return;
        auto open = [url] { VTUrlOpener::openURL(QUrl(url)); };
        if (onMainThread())
            open();
        else
            QMetaObject::invokeMethod(this, open, Qt::QueuedConnection);
    } else if (tag == VTPopUpMenuController::kExitSpecialBackTag) {
        // Only tells the delegate; special_ and the stored address change when
        // toggleSpecialWithDictionary is called without a dictionary.
        if (VTPanelWindowDelegate* d = delegate())
            d->exitedSpecialMode();
    }
}

void VTPanelWindowController::shareAction(int tag) {
    if (VTPanelWindowDelegate* d = delegate())
        d->share(tag);
}

void VTPanelWindowController::showAlbumWindow() {
    updateView([](VTPanelView& view) { view.showAlbumWindow(); });
}

void VTPanelWindowController::mouseScroll(double deltaY) {
    // Starts from the stored volume: with 0.5 stored, a deltaY of 10 asks for 0.6 and one of -20
    // for 0.3.
    const double volume = VTSettings::shared().doubleForKey(VTSettingKeys::kVolume) + deltaY / 100.0;
    if (VTPanelWindowDelegate* d = delegate())
        d->volumeChange(static_cast<float>(volume));
}

void VTPanelWindowController::performMenuItem(const VTMenuItemPtr& item) {
    if (!item)
        return;
    // The action kind picks the handler, and the tag then has its meaning only within that kind.
    // Channel items go through the menu controller, not straight to channelChangeActionWithSender.
    switch (item->action()) {
    case VTMenuAction::ChangeChannel:
        popupMenuController_->changeChannelAction(item);
        break;
    case VTMenuAction::Special:
        specialAction(item->tag());
        break;
    case VTMenuAction::Share:
        shareAction(item->tag());
        break;
    case VTMenuAction::None:
        break;
    }
}

void VTPanelWindowController::performMenuItemWithId(quint64 itemId) {
    // If the lookup gives null, for instance for an id whose item is gone, performMenuItem ignores
    // it.
    performMenuItem(popupMenuController_->itemWithId(itemId));
}
