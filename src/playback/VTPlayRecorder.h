#pragma once
// What the playback controller asks of the play record store (VTPlayRecordHandler).

#include "base/VTExport.h"
#include "playback/VTPlayableItem.h"

class VANTLE_EXPORT VTPlayRecorder {
public:
    virtual ~VTPlayRecorder() = default;
    // Records a song that starts playing. Called on the main thread.
    virtual void addRecordWithItem(const VTPlayableItemPtr& item) = 0;
};

// What the record store asks of its delegate, the playback controller.
class VANTLE_EXPORT VTPlayRecordHandlerDelegate {
public:
    virtual ~VTPlayRecordHandlerDelegate() = default;
    virtual void playSongWithSid(const QString& sid, const QString& ssid) = 0;
};
