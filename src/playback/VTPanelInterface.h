#pragma once
// What the playback controller asks of the panel window controller.
//
// The controller calls these on the main thread: calls that arise on completion threads (the cover
// callback's pushes, unlockUIWithError) are queued to the main thread by the controller.
// switchToDefaultChannel and playDefaultChannel are called from the start-up thread.

#include "base/VTExport.h"
#include "playback/VTPlayableItem.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class VANTLE_EXPORT VTPanelInterface {
public:
    virtual ~VTPanelInterface() = default;
    virtual void setPlaying(bool playing) = 0;
    virtual void setRated(bool rated) = 0;
    virtual void setPlayingItem(const VTPlayableItemPtr& item) = 0;
    virtual void unlockUIWithError(bool error) = 0;
    // As unlockUIWithError(true), for songs that cannot be played (the service answers, their
    // audio does not load) rather than a service that cannot be reached.
    virtual void unlockUIWithPlaybackError() { unlockUIWithError(true); }
    // With a dictionary ("title", "artist", "typestring", "album_location") enters special mode;
    // with nullopt leaves it.
    virtual void toggleSpecialWithDictionary(const std::optional<QVariantMap>& dict) = 0;
    // Selects the default channel without playing it; returns its identifier as decimal text.
    virtual QString switchToDefaultChannel() = 0;
    virtual void playDefaultChannel() = 0;
    virtual void invokeChannelWithCid(int cid, const QString& title, bool play) = 0;
    // With no sender, only opens.
    virtual void togglePanel(bool fromSender) = 0;
};
