#pragma once
// What the panel, the global shortcuts and the media keys ask of the playback controller.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTPanelWindowDelegate {
public:
    virtual ~VTPanelWindowDelegate() = default;
    virtual void playOrPause() = 0;
    virtual void skip() = 0;
    virtual void rateOrUnrate() = 0;
    virtual void ban() = 0;
    virtual void volumeChange(float volume) = 0;
    // True when the controller took the change; false when another pause is under way.
    virtual bool channelChangedTo(const QString& channel) = 0;
    virtual void exitedSpecialMode() = 0;
    virtual void share(int kind) = 0;
};
