/*
 * Passes each call straight to the receiver attached at that moment and drops it when there is
 * none; nothing is kept for a receiver attached later.
 */
#include "app/VTMediaKeyForwarder.h"

void VTMediaKeyForwarder::playOrPause() {
    if (VTPanelWindowDelegate* r = receiver())
        r->playOrPause();
}

void VTMediaKeyForwarder::skip() {
    if (VTPanelWindowDelegate* r = receiver())
        r->skip();
}

void VTMediaKeyForwarder::rateOrUnrate() {
    if (VTPanelWindowDelegate* r = receiver())
        r->rateOrUnrate();
}

void VTMediaKeyForwarder::ban() {
    if (VTPanelWindowDelegate* r = receiver())
        r->ban();
}

void VTMediaKeyForwarder::volumeChange(float volume) {
    if (VTPanelWindowDelegate* r = receiver())
        r->volumeChange(volume);
}

bool VTMediaKeyForwarder::channelChangedTo(const QString& channel) {
    // The pointer is read once, so a detach between the test and the call cannot make r null. With
    // no receiver the answer is false, the same as when the receiver itself returns false.
    VTPanelWindowDelegate* r = receiver();
    return r && r->channelChangedTo(channel);
}

void VTMediaKeyForwarder::exitedSpecialMode() {
    if (VTPanelWindowDelegate* r = receiver())
        r->exitedSpecialMode();
}

void VTMediaKeyForwarder::share(int kind) {
    if (VTPanelWindowDelegate* r = receiver())
        r->share(kind);
}
