#pragma once
// What the playback controller asks of the desktop notification centre (VTNotificationCenter).
// Called on the main thread.

#include "base/VTExport.h"
#include "playback/VTPlayableItem.h"

#include <QString>

class VANTLE_EXPORT VTNotifier {
public:
    virtual ~VTNotifier() = default;
    virtual void notifyMusicPlaybackWithItem(const VTPlayableItemPtr& item) = 0;
    virtual void notifyBitrate() = 0;
    virtual void copylinkNotificationWithURLStr(const QString& url) = 0;
    virtual void clearNotifications() = 0;
    // Songs in a row could not be played: told at a desktop whatever the setting for song
    // notices says; nothing where no notices are shown.
    virtual void notifyPlaybackFailing() {}
};
