#pragma once
// Sits between the playback controller and the panel: forwards every call to the panel and
// publishes what plays (playing or not, the song) to the MPRIS service, so desktop players and
// `playerctl` follow the songs exactly as the panel shows them.
//
// The controller calls setPlaying, setRated, setPlayingItem and unlockUIWithError on the main
// thread, where the MPRIS service lives; switchToDefaultChannel and playDefaultChannel come from
// the start-up thread and are only forwarded.

#include "playback/VTPanelInterface.h"

class VTMprisService;

class VTPanelStatePublisher : public VTPanelInterface {
public:
    // Neither is owned; mpris may be null (no session bus).
    VTPanelStatePublisher(VTPanelInterface* panel, VTMprisService* mpris);

    VTPanelInterface* panel() const { return panel_; }

    void setPlaying(bool playing) override;
    void setRated(bool rated) override;
    void setPlayingItem(const VTPlayableItemPtr& item) override;
    void unlockUIWithError(bool error) override;
    void toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) override;
    QString switchToDefaultChannel() override;
    void playDefaultChannel() override;
    void invokeChannelWithCid(int cid, const QString& title, bool play) override;
    void togglePanel(bool fromSender) override;

private:
    VTPanelInterface* const panel_;
    VTMprisService* const mpris_;
};
