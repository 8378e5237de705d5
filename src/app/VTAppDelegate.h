#pragma once
// The application's delegate: the start-up and exit sequences, the settings the shell follows,
// the global shortcuts and the media keys, and the main menu's actions.
//
// This is where the program is wired: the delegate builds the playback controller with its
// collaborators (panel, notification centre, play record, media player factory, idle inhibitor)
// and the media key listener (the MPRIS service), all from the backends main() hands in. Nothing
// else constructs its own collaborators.
//
// Threads: everything runs on the main thread except startPlayInBackground, which runs once on its
// own thread created at start-up. Settings observers are queued to the main thread whichever
// thread wrote the setting.

#include "app/VTMediaKeyForwarder.h"
#include "base/VTExport.h"
#include "base/VTImageData.h"
#include "notify/VTNotificationBackend.h"
#include "playback/VTMediaPlayer.h"
#include "playback/VTPlaybackTimings.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class VTApp;
class VTControlCenter;
class VTScrobbler;
class VTIdleInhibitor;
class VTMprisService;
class VTNotificationCenter;
class VTPanelStatePublisher;
class VTShortcutBinder;

class VANTLE_EXPORT VTAppDelegate : public QObject {
    Q_OBJECT
public:
    // The desktop backends, made by main() for the mode the process runs in.
    struct Backends {
        VTShortcutBinder* shortcutBinder = nullptr;                 // required; not owned
        VTMediaPlayerFactory mediaPlayerFactory;                    // required
        VTIdleInhibitor* idleInhibitor = nullptr;                   // may be null; not owned
        std::unique_ptr<VTNotificationBackend> notificationBackend; // may be null
        QDBusConnection bus = QDBusConnection::sessionBus();        // for the MPRIS service
        // Sets the application's icon; a null image restores its own. Empty when headless.
        std::function<void(const VTImageData& icon)> setApplicationIcon;
        // Shows (true) or hides the main menu and taskbar presence. Empty when headless.
        std::function<void(bool regular)> setRegularApplication;
        // Opens the preference window on a tab (0 general, 1 account). Empty: not available.
        std::function<void(int index)> showPreferenceWindow;
        // The playback controller's fades and time-outs (tests shorten them).
        VTPlaybackTimings playbackTimings;
        // Started at login (--autostart): nothing opens by itself at start.
        bool autostarted = false;
    };

    VTAppDelegate(VTApp& app, Backends backends, QObject* parent = nullptr);
    ~VTAppDelegate() override;

    // The start-up sequence; call once, on the main thread, before the event loop runs.
    void applicationDidFinishLaunching();
    // The exit sequence; runs once (later calls do nothing).
    void applicationWillTerminate();

    // Reactions to showDockIcon, displayAlbumCoverOnDock, enableLogFile, useMediaKey and
    // musicQuality; other keys are ignored.
    void observeValueForKeyPath(const QString& keyPath, const QVariant& newValue);
    // Applies showDockIcon; `change` is absent at start-up.
    void handleDockIconDisplayWithChange(const std::optional<QVariant>& change);
    // The start-up thread's work: restore the account, start playing, fetch the service notice.
    void startPlayInBackground();

    // The registered defaults (and the media key listener when useMediaKey is 1).
    void makeDefaultPreference();
    void redirectConsoleLogToDocumentFolder();

    // Runs the action of one global shortcut, named by its settings key; other names do nothing.
    void keyShortcuts(const QString& name);

    // Main menu actions.
    void showPreference();
    // The preference window on a tab: 0 general, 1 account.
    void showPreferenceAtIndex(int index);
    // Tag 1 imports a play record file; any other tag exports one.
    void importOrExport(int tag);
    // Tag 0 usage, 1 extensions, 2 report; other tags do nothing.
    void showHelp(int tag);
    // The help page of a tag on the program's web site; empty for other tags.
    static QUrl helpURLForTag(int tag);

    VTControlCenter* center() const { return center_.get(); }
    VTScrobbler* scrobbler() const { return scrobbler_.get(); }
    VTMprisService* mediakeyTap() const { return mediakeyTap_.get(); }

    // Waits up to timeoutMs for the start-up thread; false when it is still running.
    bool waitForStartThread(int timeoutMs);

    // Runs `work` once on the main thread when the start-up's loading state has ended (the first
    // song shows, or loading failed), and at the latest latestMs after the call: what the first
    // song does not need (helper processes, system bus clients) stays out of its way. Call before
    // applicationDidFinishLaunching; nothing runs after the exit sequence.
    void afterFirstSong(std::function<void()> work, int latestMs);

private:
    void applyApplicationIcon(const VTImageData& cover);
    void setMediaKeysListening(bool listening);
    void runAfterFirstSong();

    VTApp& app_;
    Backends backends_;
    VTMediaKeyForwarder mediaKeyForwarder_;
    std::unique_ptr<VTMprisService> mediakeyTap_;
    std::unique_ptr<VTNotificationCenter> notificationCenter_;
    std::unique_ptr<VTPanelStatePublisher> panelPublisher_;
    std::unique_ptr<VTControlCenter> center_;
    std::unique_ptr<VTScrobbler> scrobbler_; // while the configuration names a service
    QThread* startThread_ = nullptr;
    std::vector<std::function<void()>> afterFirstSong_;
    bool launched_ = false;
    bool terminated_ = false;
};
