/*
 * Relays the controller's calls to the panel and mirrors the playing state and the track to the
 * MPRIS service when there is one. A new item or either unlock call also ends the loading state,
 * which an atomic flag lets happen only once.
 */
#include "app/VTPanelStatePublisher.h"

#include "platform/dbus/VTMprisService.h"

VTPanelStatePublisher::VTPanelStatePublisher(VTPanelInterface* panel, VTMprisService* mpris)
    : panel_(panel), mpris_(mpris) {}

void VTPanelStatePublisher::noteLoadingEnded() {
    // The exchange comes first, so of several calls, even on different threads, one sees true and
    // runs the handler. It clears the flag even with no handler set; one set afterwards would not
    // run.
    if (loading_.exchange(false) && loadingEnded_)
        loadingEnded_();
}

void VTPanelStatePublisher::setPlaying(bool playing) {
    panel_->setPlaying(playing);
    if (mpris_)
        mpris_->setPlaying(playing);
}

void VTPanelStatePublisher::setRated(bool rated) {
    panel_->setRated(rated);
}

void VTPanelStatePublisher::setPlayingItem(const VTPlayableItemPtr& item) {
    panel_->setPlayingItem(item);
    if (mpris_) {
        if (item)
            mpris_->setTrack(VTMprisService::trackFromMusicInfo(item->musicInfo()));
        else
            mpris_->clearTrack();
    }
    // Comes last so that the handler finds the panel and the MPRIS track already updated.
    noteLoadingEnded();
}

void VTPanelStatePublisher::unlockUIWithError(bool error) {
    panel_->unlockUIWithError(error);
    noteLoadingEnded();
}

void VTPanelStatePublisher::unlockUIWithPlaybackError() {
    panel_->unlockUIWithPlaybackError();
    noteLoadingEnded();
}

void VTPanelStatePublisher::toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) {
    panel_->toggleSpecialWithDictionary(dict);
}

QString VTPanelStatePublisher::switchToDefaultChannel() {
    return panel_->switchToDefaultChannel();
}

void VTPanelStatePublisher::playDefaultChannel() {
    panel_->playDefaultChannel();
}

void VTPanelStatePublisher::invokeChannelWithCid(int cid, const QString& title, bool play) {
    panel_->invokeChannelWithCid(cid, title, play);
}

void VTPanelStatePublisher::togglePanel(bool fromSender) {
    panel_->togglePanel(fromSender);
}
