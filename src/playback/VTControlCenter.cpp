#include "playback/VTControlCenter.h"

#include "playback/VTPlaySpecialRequest.h"
#include "playback/VTPlaylistRecovery.h"
#include "playback/VTShareComposer.h"

#include "base/VTAlert.h"
#include "base/VTChannelIDs.h"
#include "base/VTConfig.h"
#include "base/VTDiagnostics.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTNotificationBus.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

const QString VTControlCenter::kTimerPulseTypePlay = QStringLiteral("kTimerPulseTypePlay");
const QString VTControlCenter::kTimerPulseTypePause = QStringLiteral("kTimerPulseTypePause");

namespace {

constexpr float kFadeStep = 0.08f;
// Failed loads in a row after which the error shows, and how many failed songs are remembered.
constexpr int kLoadFailuresShown = 3;
constexpr qsizetype kFailedSongsKept = 200;
constexpr float kExitFadeStep = 0.1f;
const QString kLogObject = QStringLiteral("VTControlCenter");

float clampedVolume(double volume) {
    if (!std::isfinite(volume))
        return 1.0f;
    return static_cast<float>(std::clamp(volume, 0.0, 1.0));
}

} // namespace

VTControlCenter::VTControlCenter(VTPanelInterface* panel, VTNotifier* notificationCenter,
                                 VTPlayRecorder* recordHandler, VTMediaPlayerFactory playerFactory,
                                 VTIdleInhibitor* idleInhibitor, LaunchLinkProvider openedURLString,
                                 LinkOpener openVantleLink, VTPlaybackTimings timings)
    : vantlePanel_(panel), notificationCenter_(notificationCenter), recordHandler_(recordHandler),
      idleInhibitor_(idleInhibitor), playerFactory_(std::move(playerFactory)),
      openedURLString_(std::move(openedURLString)), openVantleLink_(std::move(openVantleLink)),
      timings_(timings), fade_(timings.fadeIntervalMs, [this] { timerPulse(); }),
      life_(std::make_shared<Life>()), fetcher_(std::make_unique<VTPlaylistFetcher>(timings)),
      channel_(QString::number(VTChannelIDs::kDefault)) {
    fetcher_->setDelegate(this);
    VTPlaylistRecovery::Timing recovery;
    const int step = std::max(1, timings.recoveryStepMs);
    recovery.probeIntervalMs = step;
    recovery.slowProbeIntervalMs = 6 * step;
    recovery.slowAfterMs = 120 * step;
    recovery.minSpacingMs = step;
    recovery.onlineDelayMs = step / 5;
    recovery_ = std::make_unique<VTPlaylistRecovery>(
        recovery,
        [step](std::function<void(bool)> done) {
            // The cheap question: whether the web host answers at all (any status will do).
            VTHttpRequest request;
            request.url = QUrl(VTConfig::current().webBase + QStringLiteral("/"));
            request.method = "HEAD";
            request.timeoutMs = step;
            request.allowCache = false;
            request.maxBodyBytes = VTHttpRequest::kNoticeBytes;
            if (!VTHttpClient::isFetchableUrl(request.url))
                return done(false);
            VTHttpClient::shared().send(request, [done = std::move(done)](const VTHttpResponse& response) {
                done(response.hasData);
            });
        },
        [this] {
            // One attempt: a new playlist of the channel, as the user's Next would ask for.
            if (playingItem() || pauseType_.load() == kPauseTypeExit)
                return recovery_->stop();
            VTErrorLog::logStateWith(
                kLogObject, QStringLiteral("recover"),
                QStringLiteral("asking for a playlist again, attempt %1").arg(recovery_->attempts()));
            fetcher_->fetchPlaylistFromChannel(channel(), VTPlaylistFetcher::kFetchPlaylistTypeNew,
                                               std::nullopt, std::nullopt);
        });
    playerVolume_.store(clampedVolume(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume)));
    playSpecialToken_ = VTNotificationBus::shared().addObserver(
        kPlaySpecialNotification, [this](const QString&, const void*, const QVariantMap& userInfo) {
            playSpecialNotification(userInfo);
        });
}

VTControlCenter::~VTControlCenter() {
    VTNotificationBus::shared().removeObserver(playSpecialToken_);
    recovery_->stop(); // no attempt after this; answers still in flight may call stop() again
    {
        std::unique_lock lock(life_->mutex);
        life_->alive = false;
    }
    // Waits for an answer being handled (which may still use the fetcher); none reaches this
    // controller afterwards.
    fetcher_->shutdown();
    if (VTMediaPlayer* player = musicPlayer_.load())
        player->setRateObserver({});
    fade_.stop();
    std::lock_guard lock(stateMutex_);
    for (const VTPlayableItemPtr& item : {playingItem_, waitingItem_})
        if (item && item->delegate() == this)
            item->setDelegate(nullptr);
    releaseIdleAssertion();
}

// ---- helpers

bool VTControlCenter::claimPause(std::int32_t pauseType) {
    std::int32_t expected = kPauseTypeNone;
    return pauseType_.compare_exchange_strong(expected, pauseType);
}

void VTControlCenter::resetPauseTypeFrom(std::int32_t from) {
    // Only the value this path saw or set is undone: a claim made meanwhile on another thread
    // (a skip, a start song) stands, and its pause completes. The exit is final: nothing that
    // happens while it fades may open the way to a new song.
    if (from != kPauseTypeExit && from != kPauseTypeNone)
        pauseType_.compare_exchange_strong(from, kPauseTypeNone);
}

float VTControlCenter::rate() const {
    VTMediaPlayer* player = musicPlayer_.load();
    return player ? player->rate() : 0.0f;
}

std::optional<QString> VTControlCenter::sidOf(const VTPlayableItemPtr& item) const {
    if (!item)
        return std::nullopt;
    const auto it = item->musicInfo().constFind(QStringLiteral("sid"));
    if (it == item->musicInfo().constEnd())
        return std::nullopt;
    return VTJson::textOf(*it);
}

QString VTControlCenter::channel() const {
    std::lock_guard lock(stateMutex_);
    return channel_;
}

void VTControlCenter::setChannel(const QString& channel) {
    std::lock_guard lock(stateMutex_);
    channel_ = channel;
}

VTPlayableItemPtr VTControlCenter::playingItem() const {
    std::lock_guard lock(stateMutex_);
    return playingItem_;
}

void VTControlCenter::setPlayingItem(const VTPlayableItemPtr& item) {
    std::lock_guard lock(stateMutex_);
    playingItem_ = item;
}

VTPlayableItemPtr VTControlCenter::waitingItem() const {
    std::lock_guard lock(stateMutex_);
    return waitingItem_;
}

void VTControlCenter::setWaitingItem(const VTPlayableItemPtr& item) {
    std::lock_guard lock(stateMutex_);
    waitingItem_ = item;
}

VTPlayableItemPtr VTControlCenter::takeWaitingItem() {
    std::lock_guard lock(stateMutex_);
    return std::exchange(waitingItem_, nullptr);
}

void VTControlCenter::takeIdleAssertion() {
    if (!idleInhibitor_)
        return;
    std::lock_guard lock(assertionMutex_);
    // One inhibition at a time: a song that follows another without a pause must not leak one.
    if (const std::uint32_t held = idleSleepAssertionID_.exchange(0))
        idleInhibitor_->releaseAssertion(held);
    idleSleepAssertionID_.store(idleInhibitor_->createAssertion(QStringLiteral("Vantle playing")));
}

void VTControlCenter::releaseIdleAssertion() {
    std::lock_guard lock(assertionMutex_);
    const std::uint32_t held = idleSleepAssertionID_.exchange(0);
    if (held && idleInhibitor_)
        idleInhibitor_->releaseAssertion(held);
}

// ---- fades

void VTControlCenter::timerPulse() {
    VTMediaPlayer* player = musicPlayer_.load();
    if (!fade_.hasTimer() || !player) {
        fade_.stop();
        return;
    }
    const float target = playerVolume_.load();
    const float volume = player->volume();
    if (fade_.pulseType() == kTimerPulseTypePlay) {
        const float difference = target - volume;
        if (std::fabs(difference) < kFadeStep) {
            fade_.stop();
            player->setVolume(target);
        } else {
            player->setVolume(clampedVolume(volume + (difference > 0 ? kFadeStep : -kFadeStep)));
        }
    } else {
        if (volume > 0 && player->rate() > 0) {
            player->setVolume(clampedVolume(volume - kFadeStep));
        } else {
            // The rate drops to 0; the rate observer turns that into playableItemDidPause.
            fade_.stop();
            player->pause();
        }
    }
}

// ---- playing

void VTControlCenter::startToPlay(VTPlayableItemPtr item) {
    startToPlay(std::move(item), kPauseTypeNone);
}

void VTControlCenter::startToPlay(VTPlayableItemPtr item, std::int32_t completing) {
    if (pauseType_.load() == kPauseTypeExit)
        return;
    VTErrorLog::logStateWith(
        kLogObject, QStringLiteral("startToPlay:"),
        QStringLiteral("start to play %1").arg(item ? item->title() : QStringLiteral("(null)")));
    if (item) {
        item->setDelegate(this);
        setPlayingItem(item);
    } else {
        bool skippedFailed = false;
        item = nextUnfailedItem(&skippedFailed);
        setPlayingItem(item);
        if (item) {
            item->setDelegate(this);
        } else if (skippedFailed) {
            // The playlist held only songs that failed already: asking at once for another that
            // may list them again would be a storm; this counts as one more failed load.
            loadFailed(nullptr);
        } else {
            fetcher_->fetchPlaylistFromChannel(channel(), VTPlaylistFetcher::kFetchPlaylistTypeNew,
                                               std::nullopt, std::nullopt);
        }
    }

    if (item) {
        if (VTMediaPlayer* player = musicPlayer_.load())
            player->replaceCurrentItem(item);
        play();
        reportStart(item);
        // Asked on the main thread, behind the work play() queued there for the player, so the
        // song's audio is requested before its cover.
        std::weak_ptr<Life> life = life_;
        onMain([this, life, item] {
            item->prepareCoverWithCallbackBlock([this, life](const VTImageData&) {
                const std::shared_ptr<Life> alive = life.lock();
                if (!alive)
                    return;
                std::shared_lock lock(alive->mutex);
                if (alive->alive)
                    pushPlayingItem();
            });
        });
    }
    resetPauseTypeFrom(completing);
}

void VTControlCenter::pushPlayingItem() {
    // The item playing when the cover arrives, which need not be the one that asked for it.
    const VTPlayableItemPtr item = playingItem();
    if (!item)
        return;
    onMain([this, item] {
        if (vantlePanel_) {
            vantlePanel_->setRated(item->like());
            vantlePanel_->setPlayingItem(item);
        }
        if (notificationCenter_)
            notificationCenter_->notifyMusicPlaybackWithItem(item);
        if (recordHandler_)
            recordHandler_->addRecordWithItem(item);
    });
}

QString VTControlCenter::songKey(const VTPlayableItemPtr& item) {
    if (!item)
        return {};
    const QVariantMap& info = item->musicInfo();
    const auto sid = info.constFind(QStringLiteral("sid"));
    if (sid != info.constEnd())
        return QStringLiteral("sid:") + VTJson::textOf(*sid);
    return QStringLiteral("url:") + info.value(QStringLiteral("musicLocation")).toString();
}

bool VTControlCenter::hasFailedBefore(const VTPlayableItemPtr& item) const {
    const QString key = songKey(item);
    std::lock_guard lock(stateMutex_);
    return failedSongs_.contains(key);
}

void VTControlCenter::forgetFailedSongs() {
    {
        std::lock_guard lock(stateMutex_);
        failedSongs_.clear();
    }
    loadFailures_.store(0);
}

VTPlayableItemPtr VTControlCenter::nextUnfailedItem(bool* skippedFailed) {
    for (;;) {
        VTPlayableItemPtr item = fetcher_->getOnePlayableItem();
        if (!item || !hasFailedBefore(item))
            return item;
        *skippedFailed = true;
        VTErrorLog::logStateWith(item->title(), QStringLiteral("startToPlay:"),
                                 QStringLiteral("skipped: it failed to load before"));
    }
}

void VTControlCenter::loadFailed(const VTPlayableItemPtr& failed) {
    if (failed) {
        const QString key = songKey(failed);
        std::lock_guard lock(stateMutex_);
        if (!failedSongs_.contains(key))
            failedSongs_.append(key);
        while (failedSongs_.size() > kFailedSongsKept)
            failedSongs_.removeFirst();
        // No longer the song that plays: its cover, when it comes, shows and records nothing.
        if (playingItem_ == failed)
            playingItem_ = nullptr;
    }
    const int failures = ++loadFailures_;
    if (failures == kLoadFailuresShown) {
        VTErrorLog::logErrorWith(kLogObject, QStringLiteral("playableItem:logStateChanged:"),
                                 QStringLiteral("%1 songs in a row could not be played").arg(failures));
        onMain([this] {
            if (vantlePanel_)
                vantlePanel_->unlockUIWithPlaybackError();
            if (notificationCenter_)
                notificationCenter_->notifyPlaybackFailing();
        });
    }
    // Spaced as the playlist request's tries, and never longer apart than the recovery's beat, so
    // a playable song plays soon after the service lists one.
    const int delay = std::min(timings_.retryBaseMs << std::min(failures - 1, 8),
                               std::max(timings_.retryBaseMs, timings_.recoveryStepMs));
    const std::uint64_t retry = ++loadRetry_;
    onMain([this, retry, delay] {
        QTimer::singleShot(std::max(0, delay), fade_.mainContext(), [this, retry] {
            // Anything that started meanwhile (a skip, a channel, a start song) or a later
            // failure's own plan wins.
            if (retry != loadRetry_.load() || playingItem() || pauseType_.load() != kPauseTypeNone)
                return;
            startToPlay(nullptr);
        });
    });
}

void VTControlCenter::reportStart(const VTPlayableItemPtr& item) {
    if (observer_.load())
        onMain([this, item] {
            if (VTPlaybackObserver* observer = observer_.load())
                observer->songDidStart(item);
        });
}

void VTControlCenter::reportStop(VTSongStop how) {
    const VTPlayableItemPtr item = playingItem();
    if (!item || !observer_.load())
        return;
    const double length = item->musicInfo().value(QStringLiteral("length")).toDouble() / 1000.0;
    const double played = how == VTSongStop::Ended ? std::max<double>(length, item->floatDuration())
                                                   : static_cast<double>(currentTime());
    const bool fading = fade_.isRunning() && fade_.pulseType() == kTimerPulseTypePlay;
    onMain([this, item, played, how, fading] {
        if (VTPlaybackObserver* observer = observer_.load())
            observer->songDidStop(item, played, how, fading);
    });
}

void VTControlCenter::play() {
    const VTPlayableItemPtr item = playingItem();
    // Nothing to play: neither the button nor the idle inhibition may claim that music plays.
    if (!item)
        return;
    VTMediaPlayer* player = musicPlayer_.load();
    if (!player) {
        std::lock_guard lock(playerMutex_);
        player = musicPlayer_.load();
        if (!player && playerFactory_) {
            ownedPlayer_ = playerFactory_(item);
            player = ownedPlayer_.get();
            if (player)
                player->setRateObserver([this](float newRate) { rateDidChange(newRate); });
            musicPlayer_.store(player);
        }
        if (!player)
            return;
    }
    if (const VTMediaItemPtr current = player->currentItem();
        current && current->status() == VTMediaItem::StatusFailed)
        return;

    if (item->playState() == ItemPlayState::waitToPlay) {
        const float volume = playerVolume_.load();
        VTDiagnostics::writeLine(QByteArray("player volume : ") + QByteArray::number(volume, 'f', 6));
        item->setPlayState(ItemPlayState::playing);
        player->setVolume(volume);
    } else {
        // A resume: the fade-in starts from where the fade-out left the volume.
        item->setPlayState(ItemPlayState::replaying);
    }

    if (player->rate() == 0.0f) {
        fade_.begin(kTimerPulseTypePlay, [player] { player->play(); });
        takeIdleAssertion();
    }
    playableItemDidPlay(item);
}

void VTControlCenter::pause() {
    // Released first: when the player already stands still, the next song may start (and take
    // its own inhibition) inside playableItemDidPause below.
    releaseIdleAssertion();
    if (rate() != 0.0f) {
        const VTPlayableItemPtr item = playingItem();
        fade_.begin(kTimerPulseTypePause, [this, item] { playableItemWillPause(item); });
    } else {
        playableItemDidPause(playingItem());
    }
}

void VTControlCenter::replay() {
    VTMediaPlayer* player = musicPlayer_.load();
    if (!player)
        return;
    player->pause();
    player->seekToTime(0);
    player->play();
}

void VTControlCenter::rateDidChange(float newRate) {
    VTMediaPlayer* player = musicPlayer_.load();
    if (!player)
        return;
    const auto current = std::dynamic_pointer_cast<VTPlayableItem>(player->currentItem());
    if (newRate == 1.0f) {
        // Reports arrive queued: one that comes while a pause fades out is from before the pause
        // was asked for, and must neither cancel the pause nor show the pause button.
        const std::int32_t pending = pauseType_.load();
        if (pending != kPauseTypeNone && pending != kPauseTypeExit)
            return;
        playableItemDidPlay(current);
        return;
    }
    const VTPlayableItemPtr item = playingItem();
    const float duration = item ? item->floatDuration() : 0.0f;
    if (duration > 5.0f && duration - currentTime() < 1.0f)
        playableItemDidEnd(current);
    else
        playableItemDidPause(current);
}

// ---- player events

void VTControlCenter::playableItemDidPlay(const VTPlayableItemPtr&) {
    onMain([this] {
        if (vantlePanel_)
            vantlePanel_->setPlaying(true);
    });
    // A resume ends a user's pause; a switch or restart under way is completed by its own path.
    resetPauseTypeFrom(kPauseTypeUser);
}

void VTControlCenter::playableItemWillPause(const VTPlayableItemPtr&) {
    onMain([this] {
        if (vantlePanel_)
            vantlePanel_->setPlaying(false);
    });
}

void VTControlCenter::playableItemDidPause(const VTPlayableItemPtr&) {
    onMain([this] {
        if (vantlePanel_)
            vantlePanel_->setPlaying(false);
    });
    fade_.invalidate();
    // startToPlay resets the pause it completes; the other values end here.
    const std::int32_t pending = pauseType_.load();
    switch (pending) {
    case kPauseTypeDrop:
        setPlayingItem(nullptr);
        startToPlay(nullptr, pending);
        break;
    case kPauseTypeRestart:
        startToPlay(nullptr, pending);
        break;
    case kPauseTypeSwitch:
        startToPlay(takeWaitingItem(), pending);
        break;
    default:
        resetPauseTypeFrom(pending);
        break;
    }
}

void VTControlCenter::playableItemDidEnd(const VTPlayableItemPtr& item) {
    onMain([this] {
        if (vantlePanel_)
            vantlePanel_->setPlaying(false);
    });
    fade_.invalidate();
    const std::int32_t pending = pauseType_.load();
    if (item && item == playingItem())
        reportStop(VTSongStop::Ended);
    if (item && item == playingItem() && item->playState() != ItemPlayState::playing_and_will_replay) {
        fetcher_->fetchPlaylistFromChannel(channel(), VTPlaylistFetcher::kFetchPlaylistTypeEnd, sidOf(item),
                                           std::nullopt);
        setPlayingItem(nullptr);
        // A start song waiting for this song's fade plays next rather than staying behind.
        startToPlay(pending == kPauseTypeSwitch ? takeWaitingItem() : nullptr, pending);
        return;
    }
    if (item && item == playingItem()) {
        replay();
        reportStart(item);
    }
    resetPauseTypeFrom(pending);
}

void VTControlCenter::playableItem(VTPlayableItem* rawItem, int status) {
    VTErrorLog::logStateWith(rawItem->title(), QStringLiteral("playableItem:logStateChanged:"),
                             QStringLiteral("load status changed to %1").arg(status));
    const VTPlayableItemPtr item = rawItem->weak_from_this().lock();
    if (status == VTMediaItem::StatusFailed) {
        // A waiting start song plays at once; otherwise the failed song and the rest of its
        // playlist are abandoned, and a new playlist follows after a backoff.
        if (item && item != playingItem())
            return; // an item that no longer plays
        fetcher_->clearPlaylist();
        if (VTPlayableItemPtr waiting = takeWaitingItem())
            return startToPlay(waiting);
        loadFailed(item);
    } else if (status == VTMediaItem::StatusReadyToPlay && item) {
        if (item == playingItem())
            loadFailures_.store(0);
        if (item->cover().isNull())
            item->prepareCoverWithCallbackBlock([item](const VTImageData& cover) {
                if (!cover.isNull())
                    item->setCover(cover);
            });
        if (item == playingItem() && item->playState() != ItemPlayState::playing)
            if (VTMediaPlayer* player = musicPlayer_.load())
                player->play();
    }
}

// ---- user actions

void VTControlCenter::playOrPause() {
    if (rate() > 0) {
        if (!claimPause(kPauseTypeUser))
            return;
        pause();
    } else {
        play();
    }
}

void VTControlCenter::skip() {
    if (!claimPause(kPauseTypeSwitch))
        return;
    reportStop(VTSongStop::Skipped);
    recovery_->stop();
    fetcher_->fetchPlaylistFromChannel(channel(), VTPlaylistFetcher::kFetchPlaylistTypeSkip,
                                       sidOf(playingItem()), std::nullopt);
    pause();
}

void VTControlCenter::ban() {
    if (!claimPause(kPauseTypeSwitch))
        return;
    reportStop(VTSongStop::Banned);
    recovery_->stop();
    fetcher_->fetchPlaylistFromChannel(channel(), VTPlaylistFetcher::kFetchPlaylistTypeBye,
                                       sidOf(playingItem()), std::nullopt);
    pause();
}

void VTControlCenter::rateOrUnrate() {
    VTMediaPlayer* player = musicPlayer_.load();
    const VTPlayableItemPtr item = playingItem();
    if (!player || !player->currentItem() || !item)
        return;
    const bool liked = item->like();
    fetcher_->fetchPlaylistFromChannel(channel(),
                                       liked ? VTPlaylistFetcher::kFetchPlaylistTypeUnrate
                                             : VTPlaylistFetcher::kFetchPlaylistTypeRate,
                                       sidOf(item), std::nullopt);
    onMain([this, liked] {
        if (vantlePanel_)
            vantlePanel_->setRated(!liked);
    });
    item->setLike(!liked);
}

bool VTControlCenter::channelChangedTo(const QString& channel) {
    // Choosing the current channel again is a change too: it restarts with a fresh playlist.
    if (!claimPause(kPauseTypeRestart))
        return false;
    // The user chose: their request gets its own tries, and the error comes back if they fail.
    recovery_->stop();
    reportStop(VTSongStop::Skipped);
    setChannel(channel);
    forgetFailedSongs();
    fetcher_->clearPlaylist();
    if (rate() != 0.0f) {
        pause();
    } else {
        resetPauseTypeFrom(kPauseTypeRestart);
        startToPlay(nullptr);
    }
    return true;
}

void VTControlCenter::volumeChange(float volume) {
    const float clamped = clampedVolume(volume);
    // Stored as the decimal the user set (0.3, not the float's 0.30000001).
    VTSettings::shared().setValue(VTSettingKeys::kVolume, QString::number(clamped, 'g', 6).toDouble());
    // While paused or fading only the setting changes; the fade keeps its target.
    VTMediaPlayer* player = musicPlayer_.load();
    if (player && player->rate() != 0.0f && !fade_.isRunning()) {
        player->setVolume(clamped);
        playerVolume_.store(clamped);
    }
}

void VTControlCenter::exitedSpecialMode() {
    onMain([this] {
        if (vantlePanel_)
            vantlePanel_->toggleSpecialWithDictionary(std::nullopt);
    });
    skip();
}

void VTControlCenter::share(int kind) {
    const VTPlayableItemPtr item = playingItem();
    if (!item)
        return;
    std::weak_ptr<Life> life = life_;
    VTShareComposer::share(kind, item->musicInfo(), [this, life](const QString& link) {
        // Main thread, like the destructor: a controller that is gone shows nothing.
        const std::shared_ptr<Life> alive = life.lock();
        if (alive && alive->alive)
            notificationCenter_->copylinkNotificationWithURLStr(link);
    });
}

void VTControlCenter::share(int index, const QString& shareItem, const VTParams& sharedict) {
    VTShareComposer::share(index, shareItem, sharedict, [this](const QString& link) {
        notificationCenter_->copylinkNotificationWithURLStr(link);
    });
}

void VTControlCenter::qualityChanged() {
    if (!playingItem() || !claimPause(kPauseTypeRestart))
        return;
    reportStop(VTSongStop::Skipped);
    fetcher_->clearPlaylist();
    pause();
    onMain([this] {
        if (notificationCenter_)
            notificationCenter_->notifyBitrate();
    });
}

void VTControlCenter::playSongWithSid(const QString& sid, const QString& ssid) {
    const QString current = channel();
    fetcher_->fetchPlaylistFromChannel(current, VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt,
                                       QStringLiteral("%1g%2g%3").arg(sid, ssid, current));
}

// ---- fetcher answers

void VTControlCenter::fetchPlaylistWithDictionary(const VTParams& dict,
                                                  const std::optional<QString>& startAttribute,
                                                  int errorThreshould) {
    // While a song plays a failed request is dropped.
    if (playingItem())
        return;
    if (pauseType_.load() == kPauseTypeExit)
        return;
    // A recovery attempt that failed: the next one follows its backoff, no five tries of its own.
    if (recovery_->isActive())
        return recovery_->attemptFailed(fetcher_->lastFailureWasAnswered());
    if (errorThreshould > 4) {
        onMain([this] {
            if (vantlePanel_)
                vantlePanel_->unlockUIWithError(true);
        });
        // The error stays shown until a playlist arrives; meanwhile the program asks again by
        // itself, with a backoff, sooner when the network comes back.
        recovery_->start();
        return;
    }
    // The tries are spaced (0.5, 1, 2, 4 s), so a station that is back within seconds is reached.
    const int delay = timings_.retryBaseMs << std::min(std::max(errorThreshould, 1) - 1, 8);
    VTErrorLog::logStateWith(kLogObject, QStringLiteral("fetchPlaylistWithDictionary:"),
                             QStringLiteral("the playlist request failed %1 times; again in %2 ms")
                                 .arg(errorThreshould)
                                 .arg(delay));
    onMain([this, dict, startAttribute, errorThreshould, delay] {
        QTimer::singleShot(std::max(0, delay), fade_.mainContext(),
                           [this, dict, startAttribute, errorThreshould] {
                               if (playingItem() || pauseType_.load() == kPauseTypeExit)
                                   return;
                               fetcher_->fetchPlaylistWithDictionary(dict, startAttribute, errorThreshould);
                           });
    });
}

void VTControlCenter::fetchPlaylistSucessWithStartSong(const VTPlayableItemPtr& item) {
    recovery_->stop();
    if (item) {
        if (!playingItem()) {
            startToPlay(item);
        } else if (claimPause(kPauseTypeSwitch)) {
            setWaitingItem(item);
            pause();
        }
    } else if (!playingItem()) {
        // The next song of the queue that has not failed to load before.
        bool skippedFailed = false;
        if (VTPlayableItemPtr next = nextUnfailedItem(&skippedFailed))
            startToPlay(next);
        else if (skippedFailed)
            loadFailed(nullptr);
        else
            startToPlay(nullptr);
    }
    canPlaySpecial_.store(true);
}

// ---- start-up and special requests

void VTControlCenter::fireToPlayDefault() {
    const QString link = openedURLString_ ? openedURLString_() : QString();
    if (!link.isEmpty()) {
        if (vantlePanel_)
            setChannel(vantlePanel_->switchToDefaultChannel());
        canPlaySpecial_.store(true);
        if (openVantleLink_)
            openVantleLink_(link);
    } else if (vantlePanel_) {
        vantlePanel_->playDefaultChannel();
    }
}

void VTControlCenter::playSpecialNotification(const QVariantMap& userInfo) {
    if (!canPlaySpecial_.load())
        return;
    const std::optional<VTPlaySpecialRequest> request = VTPlaySpecialRequest::fromUserInfo(userInfo);
    if (!request)
        return;
    using Kind = VTPlaySpecialRequest::Kind;
    switch (request->kind) {
    case Kind::Song: {
        const QString current = channel();
        fetcher_->fetchPlaylistFromChannel(current, VTPlaylistFetcher::kFetchPlaylistTypeNew, std::nullopt,
                                           request->id + current);
        break;
    }
    case Kind::Album:
        fetcher_->fetchSongsWithAlbum(request->id, [this, special = request->special](bool success) {
            if (success) {
                setWaitingItem(nullptr);
                skip();
                if (special)
                    onMain([this, special] {
                        if (vantlePanel_)
                            vantlePanel_->toggleSpecialWithDictionary(special);
                    });
                return;
            }
            // Queued, never waited for: this runs on the completion context.
            fade_.mainContext()->post([this] {
                VTAlert::run(VTAlert::Style::Critical, VTLocalized::text("PLAY_ALBUM_FAILED"),
                             VTLocalized::text("PLAY_ALBUM_FAILED_DETAIL"), {QStringLiteral("OK")});
                if (vantlePanel_)
                    vantlePanel_->playDefaultChannel();
            });
        });
        break;
    case Kind::Musician:
    case Kind::Soundtrack: {
        const bool musician = request->kind == Kind::Musician;
        auto done = [this, musician](bool success) {
            if (!success) {
                // What plays goes on. With nothing playing (a link that launched the program, or
                // a station that was down) the default channel starts, so that a failed request
                // never leaves silence without a word.
                VTErrorLog::logErrorWith(
                    kLogObject, QStringLiteral("playSpecialNotification:"),
                    QStringLiteral("the %1 playlist could not be fetched")
                        .arg(musician ? QStringLiteral("musician") : QStringLiteral("soundtrack")));
                if (!playingItem())
                    onMain([this] {
                        if (vantlePanel_ && !playingItem())
                            vantlePanel_->playDefaultChannel();
                    });
                return;
            }
            setWaitingItem(nullptr);
            skip();
            const int cid = musician ? VTChannelIDs::kPrivate : VTChannelIDs::kSoundtrack;
            const QString title = VTLocalized::text(musician ? "PRIVATE_MHZ" : "SOUNDTRACK_MHZ");
            onMain([this, cid, title] {
                if (vantlePanel_)
                    vantlePanel_->invokeChannelWithCid(cid, title, false);
            });
        };
        if (musician)
            fetcher_->fetchSongsWithMusician(request->id, done);
        else
            fetcher_->fetchSongsWithSoundtrackID(request->id, done);
        break;
    }
    case Kind::Channel:
        onMain([this, cid = request->cid, title = request->title] {
            if (vantlePanel_)
                vantlePanel_->invokeChannelWithCid(cid, title, true);
        });
        break;
    }
}

// ---- exit and position

void VTControlCenter::stopForExit() {
    if (pauseType_.load() != kPauseTypeExit)
        reportStop(VTSongStop::Interrupted);
    pauseType_.store(kPauseTypeExit);
    recovery_->stop();
    if (VTMediaPlayer* player = musicPlayer_.load()) {
        fade_.supersede();
        onMain([this] { fade_.stop(); });
        // Synchronous, so the sound has died away before the process ends (about a second).
        for (int step = 0; step < 20 && player->volume() > 0; ++step) {
            player->setVolume(clampedVolume(player->volume() - kExitFadeStep));
            QThread::msleep(static_cast<unsigned long>(std::max(0, timings_.exitFadeStepMs)));
        }
        player->setRateObserver({});
    }
    releaseIdleAssertion();
    onMain([this] {
        if (notificationCenter_)
            notificationCenter_->clearNotifications();
    });
}

void VTControlCenter::networkDidComeBack() {
    if (recovery_->isActive())
        VTErrorLog::logStateWith(kLogObject, QStringLiteral("networkDidComeBack"),
                                 QStringLiteral("the network is back; asking again soon"));
    recovery_->networkOnline();
}

bool VTControlCenter::isRecovering() const {
    return recovery_->isActive();
}

void VTControlCenter::systemDidWake() {
    if (recovery_->isActive())
        return recovery_->networkOnline();
    // Only a song that was playing: a user's pause stays a pause.
    const VTPlayableItemPtr item = playingItem();
    if (!item || rate() <= 0.0f || pauseType_.load() != kPauseTypeNone)
        return;
    const double before = currentTime();
    onMain([this, item, before] {
        QTimer::singleShot(std::max(0, timings_.wakeCheckMs), fade_.mainContext(), [this, item, before] {
            if (item != playingItem() || rate() <= 0.0f || currentTime() > before + 0.1)
                return; // it plays on, or something else happened meanwhile
            if (!claimPause(kPauseTypeRestart))
                return;
            VTErrorLog::logErrorWith(
                kLogObject, QStringLiteral("systemDidWake"),
                QStringLiteral("the stream stands still after sleep; a fresh playlist follows"));
            fetcher_->clearPlaylist();
            pause();
        });
    });
}

float VTControlCenter::currentTime() const {
    VTMediaPlayer* player = musicPlayer_.load();
    return player ? static_cast<float>(player->currentTime()) : 0.0f;
}

void VTControlCenter::setCurrentTime(float seconds) {
    if (VTMediaPlayer* player = musicPlayer_.load())
        player->seekToTime(std::round(static_cast<double>(seconds)));
}
