#pragma once
// Sits between the playback controller and the panel: forwards every call to the panel and
// publishes what plays (playing or not, the song) to the MPRIS service, so desktop players and
// `playerctl` follow the songs exactly as the panel shows them.
//
// The controller calls setPlaying, setRated, setPlayingItem and unlockUIWithError on the main
// thread, where the MPRIS service lives; switchToDefaultChannel and playDefaultChannel come from
// the start-up thread and are only forwarded.
//
// It also tells, once, when the loading state ends: the first song shows (its cover came, which is
// asked for after its audio), or loading failed; whatever the first song does not need can start
// then. (setPlaying(true) does not count: the controller calls it as soon as the player is told
// to play, before the audio is asked for.)

#include "base/VTExport.h"
#include "playback/VTPanelInterface.h"

#include <atomic>
#include <functional>

class VTMprisService;

class VANTLE_EXPORT VTPanelStatePublisher : public VTPanelInterface {
public:
    // Neither is owned; mpris may be null (no session bus).
    VTPanelStatePublisher(VTPanelInterface* panel, VTMprisService* mpris);

    VTPanelInterface* panel() const { return panel_; }

    // Called once, on the thread of the call that ended the loading state (setPlayingItem or
    // unlockUIWithError). Set before the controller starts.
    void setLoadingEndedHandler(std::function<void()> handler) { loadingEnded_ = std::move(handler); }

    void setPlaying(bool playing) override;
    void setRated(bool rated) override;
    void setPlayingItem(const VTPlayableItemPtr& item) override;
    void unlockUIWithError(bool error) override;
    void unlockUIWithPlaybackError() override;
    void toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) override;
    QString switchToDefaultChannel() override;
    void playDefaultChannel() override;
    void invokeChannelWithCid(int cid, const QString& title, bool play) override;
    void togglePanel(bool fromSender) override;

private:
    void noteLoadingEnded();

    VTPanelInterface* const panel_;
    VTMprisService* const mpris_;
    std::function<void()> loadingEnded_;
    std::atomic<bool> loading_{true};
};
