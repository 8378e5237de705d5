#pragma once
// What the channel menu asks of the panel window controller: play the chosen channel.

#include "base/VTExport.h"
#include "channels/VTMenuItem.h"

class VANTLE_EXPORT VTPopUpMenuControllerDelegate {
public:
    virtual ~VTPopUpMenuControllerDelegate() = default;
    // The item's tag is the channel; when the playback controller accepts it, the panel makes the
    // item current with VTPopUpMenuController::updateChannelMenuWithSender.
    virtual void channelChangeActionWithSender(const VTMenuItemPtr& sender) = 0;
};
