#pragma once
// What the playback controller asks of the play record store (VTPlayRecordHandler).

#include "playback/VTPlayableItem.h"

class VTPlayRecorder {
public:
    virtual ~VTPlayRecorder() = default;
    // Records a song that starts playing. Called on the main thread.
    virtual void addRecordWithItem(const VTPlayableItemPtr& item) = 0;
};

// What the record store asks of its delegate, the playback controller.
class VTPlayRecordHandlerDelegate {
public:
    virtual ~VTPlayRecordHandlerDelegate() = default;
    virtual void playSongWithSid(const QString& sid, const QString& ssid) = 0;
};
