#pragma once
// The panel window's controller: what the panel shows and what its controls do.
//
// Forwards every user action to its delegate (the playback controller) and takes the state to show
// from it (VTPanelInterface). Owns the channel menu controller, whose delegate it is, and observes
// "accountstatechanged" to show the account and rebuild the channel menu.
//
// Threads: calls arrive on the main thread, the start-up thread, the HTTP completion context and
// the thread that applied an account change. The controller's own state is atomic or locked; the
// view is only ever called on the main thread, each operation's changes queued there as one turn
// of the event loop (or run at once when the caller is the main thread). Channel menu work and the
// delegate run on the caller's thread.

#include "base/VTExport.h"
#include "channels/VTPopUpMenuController.h"
#include "channels/VTPopUpMenuControllerDelegate.h"
#include "playback/VTPanelInterface.h"
#include "playback/VTPanelWindowDelegate.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VTPanelView;

class VANTLE_EXPORT VTPanelWindowController : public QObject,
                                              public VTPanelInterface,
                                              public VTPopUpMenuControllerDelegate {
    Q_OBJECT
public:
    // Tags of the panel's controls (controlAction).
    enum ControlTag {
        kControlPlayPause = 0,
        kControlSkip = 1,
        kControlRate = 2,
        kControlBan = 3,
        kControlVolume = 4,
        kControlAccountPreferences = 5,
        kControlQuit = 6,
        kControlGeneralPreferences = 7,
        kControlRecordBrowser = 9,
    };

    // The process-wide instance, created on first use; its view is headless until setView.
    static VTPanelWindowController& sharedWindowController();

    // A controller of its own (tests); it observes the account like the shared one.
    explicit VTPanelWindowController(QObject* parent = nullptr);
    ~VTPanelWindowController() override;

    VTPopUpMenuController* popupMenuController() const { return popupMenuController_; }

    // Not owned; null shows nothing. Set on the main thread; the view then gets the whole state.
    void setView(VTPanelView* view);
    VTPanelView* view() const;

    VTPanelWindowDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(VTPanelWindowDelegate* delegate) { delegate_.store(delegate); }

    // The album page while a special playlist plays; empty otherwise.
    QString openURL() const;

    bool hasActivePanel() const { return hasActivePanel_.load(); }
    // Opens or closes the panel; setting the current value does nothing.
    void setHasActivePanel(bool active);

    bool isRateButtonEnabled() const { return rateEnabled_.load(); }
    bool isBanButtonEnabled() const { return banEnabled_.load(); }
    bool isLoading() const { return loading_.load(); }
    bool isShowingNetworkError() const { return networkError_.load(); }

    // VTPanelInterface.
    void setPlaying(bool playing) override;
    // Nothing while the like button is disabled (no account).
    void setRated(bool rated) override;
    void setPlayingItem(const VTPlayableItemPtr& item) override;
    void unlockUIWithError(bool error) override;
    void unlockUIWithPlaybackError() override;
    void toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) override;
    QString switchToDefaultChannel() override;
    void playDefaultChannel() override;
    void invokeChannelWithCid(int cid, const QString& title, bool play) override;
    void togglePanel(bool fromSender) override;

    // VTPopUpMenuControllerDelegate: asks the delegate to play the item's channel and, when it
    // accepts, marks the item current.
    void channelChangeActionWithSender(const VTMenuItemPtr& sender) override;

    // Actions of the panel's controls. `value` is the volume slider's value for tag 4.
    void controlAction(int tag, double value = 0.0);
    void specialAction(int tag);
    void shareAction(int tag);
    void showAlbumWindow();
    // A scroll-wheel event's vertical distance: the volume changes by deltaY / 100.
    void mouseScroll(double deltaY);
    // The panel stopped being the key window (the user clicked elsewhere): it closes.
    void panelDidResignKey();
    // What choosing an entry of a rendered channel, exit-special or share menu does.
    void performMenuItem(const VTMenuItemPtr& item);
    void performMenuItemWithId(quint64 itemId);

    // The account changed: show it and rebuild the channel menu (blocks while the catalogue loads).
    void accountStateChanged();

    // The default channel's item: the current one when usable, else public channel 1.
    VTMenuItemPtr prepareCurrentMenuItem();

private:
    // The error line with the text of `key`, or (error false) none.
    void showError(bool error, const char* key);
    // Runs `update` with the view on the main thread: at once there, else queued.
    void updateView(std::function<void(VTPanelView&)> update);
    void pushWholeState();

    VTPopUpMenuController* popupMenuController_;
    std::atomic<VTPanelWindowDelegate*> delegate_{nullptr};
    std::atomic<VTPanelView*> view_{nullptr};
    std::unique_ptr<VTPanelView> ownedView_;
    quint64 accountObserver_ = 0;

    mutable std::mutex mutex_;
    QString openURL_;

    std::atomic<bool> hasActivePanel_{false};
    std::atomic<bool> rateEnabled_{false};
    std::atomic<bool> banEnabled_{false};
    std::atomic<bool> loading_{true};
    std::atomic<bool> networkError_{false};
    std::atomic<const char*> errorKey_{"NETWORK_ERROR_INDICADTE_STRING"}; // the error's text
    std::atomic<bool> playing_{false};
    std::atomic<bool> rated_{false};
    std::atomic<bool> special_{false};
};
