#pragma once
// The playback controller: owns the media player and decides what plays.
//
// It asks the playlist fetcher (which it creates and owns) for songs of the current channel, plays
// the items one after another, reports every end, skip, like, unlike and ban through the fetcher,
// fades around pauses, holds the idle-sleep inhibition while music plays, and pushes each new song
// to the panel, the notification centre and the play record. It is the delegate of the fetcher,
// of every item it plays, and (wired by the caller) of the panel and the record store.
//
// Every change of song goes through pauseType: a request that needs the current song to stop
// first claims it with a compare-and-swap from kPauseTypeNone, starts a fade-out, and the switch
// happens when the player reports that it stopped. A second such request while one is under way
// is ignored.
//
// Threads: user actions, fade pulses and the rate observer run on the main thread; fetcher answers
// and cover callbacks on the HTTP completion context; "playspecial" on its poster's thread;
// fireToPlayDefault on the start-up thread. There is no lock around the state machine; pauseType
// is the guard. Fade timers always live on the main thread (a fade that begins elsewhere starts
// its timer through a queued call), and every call into the panel, the notifier and the recorder
// that arises off the main thread is queued to it, except switchToDefaultChannel and
// playDefaultChannel, which fireToPlayDefault calls on its own thread. The media player is called
// from the thread the action runs on.
//
// The owner must destroy the controller on the main thread; answers still in flight then call
// nobody.

#include "base/VTExport.h"
#include "playback/VTFadeTimer.h"
#include "playback/VTIdleInhibitor.h"
#include "playback/VTMediaPlayer.h"
#include "playback/VTNotifier.h"
#include "playback/VTPanelInterface.h"
#include "playback/VTPanelWindowDelegate.h"
#include "playback/VTPlayRecorder.h"
#include "playback/VTPlayableItem.h"
#include "playback/VTPlaybackObserver.h"
#include "playback/VTPlaybackTimings.h"
#include "playback/VTPlaylistFetcher.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

class VTPlaylistRecovery;

class VANTLE_EXPORT VTControlCenter : public VTPanelWindowDelegate,
                                      public VTPlaylistFetcherDeleate,
                                      public VTPlayRecordHandlerDelegate,
                                      public VTPlayableItemDelegate {
public:
    // pauseType: why a pause is under way, i.e. what happens once the player has stopped.
    static constexpr std::int32_t kPauseTypeNone = 0;    // nothing pending
    static constexpr std::int32_t kPauseTypeUser = 1;    // stay paused
    static constexpr std::int32_t kPauseTypeSwitch = 2;  // waitingItem, else the next item
    static constexpr std::int32_t kPauseTypeRestart = 3; // a fresh playlist (channel or bit rate)
    static constexpr std::int32_t kPauseTypeDrop = 4;    // drop the item, then the next
    static constexpr std::int32_t kPauseTypeExit = 5;    // nothing may start any more

    // Fade pulse types.
    static const QString kTimerPulseTypePlay;
    static const QString kTimerPulseTypePause;

    // The link that launched the process (empty when none), and the link service that opens one.
    using LaunchLinkProvider = std::function<QString()>;
    using LinkOpener = std::function<void(const QString& link)>;

    // Collaborators are not owned and must outlive the controller; idleInhibitor may be null.
    // Reads playerVolume from the setting "volume" and starts observing "playspecial". The
    // timings go to the fades, the fetcher and the items it builds.
    VTControlCenter(VTPanelInterface* panel, VTNotifier* notificationCenter, VTPlayRecorder* recordHandler,
                    VTMediaPlayerFactory playerFactory, VTIdleInhibitor* idleInhibitor,
                    LaunchLinkProvider openedURLString, LinkOpener openVantleLink,
                    VTPlaybackTimings timings = {});
    ~VTControlCenter() override;
    VTControlCenter(const VTControlCenter&) = delete;
    VTControlCenter& operator=(const VTControlCenter&) = delete;

    // VTPanelWindowDelegate.
    void playOrPause() override;
    void skip() override;
    void rateOrUnrate() override;
    void ban() override;
    void volumeChange(float volume) override;
    bool channelChangedTo(const QString& channel) override;
    void exitedSpecialMode() override;
    void share(int kind) override;
    // Performs share target `index` with the link (or album page) `shareItem`. Main thread.
    void share(int index, const QString& shareItem, const VTParams& sharedict);

    // VTPlaylistFetcherDeleate.
    void fetchPlaylistWithDictionary(const VTParams& dict, const std::optional<QString>& startAttribute,
                                     int errorThreshould) override;
    void fetchPlaylistSucessWithStartSong(const VTPlayableItemPtr& item) override;

    // VTPlayRecordHandlerDelegate.
    void playSongWithSid(const QString& sid, const QString& ssid) override;

    // VTPlayableItemDelegate.
    void playableItem(VTPlayableItem* item, int logStateChanged) override;

    // Start-up: the launch link if there is one, else the default channel (start-up thread).
    void fireToPlayDefault();
    // Puts the item (or, with none, the next of the playlist) into the player.
    void startToPlay(VTPlayableItemPtr item);
    void play();
    void pause();
    void replay();
    // Fades out synchronously (up to about a second) and stops everything; nothing starts after.
    void stopForExit();
    // The setting musicQuality changed: restart the playlist at the new bit rate.
    void qualityChanged();

    // Reactions to player events.
    void playableItemDidPlay(const VTPlayableItemPtr& item);
    void playableItemWillPause(const VTPlayableItemPtr& item);
    void playableItemDidPause(const VTPlayableItemPtr& item);
    void playableItemDidEnd(const VTPlayableItemPtr& item);

    // The network came back (the connectivity watcher): while the five tries are used up, the
    // next attempt comes as soon as its spacing allows.
    void networkDidComeBack();
    // The machine woke from sleep: a song whose stream stands still is replaced by a fresh
    // playlist, and a recovery attempt comes soon.
    void systemDidWake();
    // Whether the program is asking for a playlist again by itself after five failed tries.
    bool isRecovering() const;

    // Seconds of the player's position; setCurrentTime seeks to the nearest whole second.
    float currentTime() const;
    void setCurrentTime(float seconds);

    VTPlayableItemPtr playingItem() const;
    VTPlayableItemPtr waitingItem() const;
    VTPanelInterface* vantlePanel() const { return vantlePanel_; }
    // The observer of song starts and stops (not owned; null for none). Set on the main thread
    // before playback starts, or cleared before the observer goes away.
    void setPlaybackObserver(VTPlaybackObserver* observer) { observer_.store(observer); }

    // State, for the shell and for tests.
    QString channel() const;
    std::int32_t pauseType() const { return pauseType_.load(); }
    bool canPlaySpecial() const { return canPlaySpecial_.load(); }
    float playerVolume() const { return playerVolume_.load(); }
    bool hasFadeTimer() const { return fade_.isRunning(); }
    std::uint32_t idleSleepAssertionID() const { return idleSleepAssertionID_.load(); }
    VTPlaylistFetcher& fetcher() { return *fetcher_; }
    VTMediaPlayer* musicPlayer() const { return musicPlayer_.load(); }

private:
    // Cover callbacks hold this shared while they run; the destructor takes it exclusively.
    struct Life {
        std::shared_mutex mutex;
        bool alive = true;
    };

    void playSpecialNotification(const QVariantMap& userInfo);
    void rateDidChange(float rate);
    void timerPulse();
    void onMain(std::function<void()> work) { fade_.onMain(std::move(work)); }

    bool claimPause(std::int32_t pauseType);
    // Back to kPauseTypeNone by compare-and-swap from `from`, the value the caller's path saw.
    void resetPauseTypeFrom(std::int32_t from);
    // startToPlay that ends with the reset of the pause it completes (none from outside).
    void startToPlay(VTPlayableItemPtr item, std::int32_t completing);
    void takeIdleAssertion();
    void releaseIdleAssertion();
    float rate() const;
    std::optional<QString> sidOf(const VTPlayableItemPtr& item) const;
    void setChannel(const QString& channel);
    void setPlayingItem(const VTPlayableItemPtr& item);
    void setWaitingItem(const VTPlayableItemPtr& item);
    VTPlayableItemPtr takeWaitingItem();
    void pushPlayingItem();
    // Songs that failed to load in this channel are not loaded again when a playlist lists them
    // once more; a run of failures backs off as failed playlist requests do, and shows the error
    // after kLoadFailuresShown.
    static QString songKey(const VTPlayableItemPtr& item);
    bool hasFailedBefore(const VTPlayableItemPtr& item) const;
    void forgetFailedSongs();
    VTPlayableItemPtr nextUnfailedItem(bool* skippedFailed);
    void loadFailed(const VTPlayableItemPtr& failed);
    // Tells the observer (on the main thread) that the playing song starts or stops.
    void reportStart(const VTPlayableItemPtr& item);
    void reportStop(VTSongStop how);

    VTPanelInterface* const vantlePanel_;
    VTNotifier* const notificationCenter_;
    VTPlayRecorder* const recordHandler_;
    VTIdleInhibitor* const idleInhibitor_;
    const VTMediaPlayerFactory playerFactory_;
    const LaunchLinkProvider openedURLString_;
    const LinkOpener openVantleLink_;

    const VTPlaybackTimings timings_;
    std::unique_ptr<VTPlaylistRecovery> recovery_; // main thread
    VTFadeTimer fade_;                             // also the way onto the main thread
    std::shared_ptr<Life> life_;
    std::unique_ptr<VTPlaylistFetcher> fetcher_;

    std::mutex playerMutex_; // creation of the player
    std::unique_ptr<VTMediaPlayer> ownedPlayer_;
    std::atomic<VTMediaPlayer*> musicPlayer_{nullptr};

    mutable std::mutex stateMutex_; // channel and the two items
    QString channel_;
    VTPlayableItemPtr playingItem_;
    VTPlayableItemPtr waitingItem_;

    QStringList failedSongs_;                 // under stateMutex_: keys of songs that failed, oldest first
    std::atomic<int> loadFailures_{0};        // in a row, with no song that loaded since
    std::atomic<std::uint64_t> loadRetry_{0}; // the latest plan to try the next song

    std::atomic<bool> canPlaySpecial_{false};
    std::atomic<std::int32_t> pauseType_{kPauseTypeNone};
    std::atomic<float> playerVolume_{1.0f};
    std::atomic<std::uint32_t> idleSleepAssertionID_{0};
    std::mutex assertionMutex_;

    std::uint64_t playSpecialToken_ = 0;
    std::atomic<VTPlaybackObserver*> observer_{nullptr};
};
