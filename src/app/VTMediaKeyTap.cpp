/*
 * Relays playback commands to the receiver attached at that moment and drops them when there is
 * none. Each method loads the atomic pointer once into a local, so a detach between the test and
 * the call cannot turn the tested pointer into null.
 */
#include "app/VTMediaKeyTap.h"

void VTMediaKeyTap::playOrPause() {
    if (VTPanelWindowDelegate* r = receiver())
        r->playOrPause();
}

void VTMediaKeyTap::skip() {
    if (VTPanelWindowDelegate* r = receiver())
        r->skip();
}

void VTMediaKeyTap::rateOrUnrate() {
    if (VTPanelWindowDelegate* r = receiver())
        r->rateOrUnrate();
}

void VTMediaKeyTap::ban() {
    if (VTPanelWindowDelegate* r = receiver())
        r->ban();
}

void VTMediaKeyTap::volumeChange(float volume) {
    if (VTPanelWindowDelegate* r = receiver())
        r->volumeChange(volume);
}

bool VTMediaKeyTap::channelChangedTo(const QString& channel) {
    VTPanelWindowDelegate* r = receiver();
    // No receiver counts as a refusal.
    return r && r->channelChangedTo(channel);
}

void VTMediaKeyTap::exitedSpecialMode() {
    if (VTPanelWindowDelegate* r = receiver())
        r->exitedSpecialMode();
}

void VTMediaKeyTap::share(int kind) {
    if (VTPanelWindowDelegate* r = receiver())
        r->share(kind);
}
