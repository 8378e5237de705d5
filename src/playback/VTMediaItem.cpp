#include "playback/VTMediaItem.h"

VTMediaItem::VTMediaItem(const QUrl& url) : url_(url) {}

VTMediaItem::~VTMediaItem() = default;

void VTMediaItem::reportStatus(int status) {
    // The atomic exchange yields the previous status, so reporting 1 twice calls the hook once.
    const int old = status_.exchange(status);
    if (old != status && observing_.load())
        statusDidChange(status);
}
