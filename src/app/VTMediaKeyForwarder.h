#pragma once
// The media key listener's receiver: hands the keys the MPRIS service delivers (play/pause, next,
// previous, volume) to the playback controller.
//
// The listener exists before the controller does (start-up creates it first), so presses that
// arrive before the controller is attached, or after it is detached at exit, do nothing. The
// mapping is the MPRIS service's: play/pause → playOrPause, next → skip, previous → rateOrUnrate
// (the previous-track key likes or unlikes instead of going back). Main thread.

#include "base/VTExport.h"
#include "playback/VTPanelWindowDelegate.h"

#include <atomic>

class VANTLE_EXPORT VTMediaKeyForwarder : public VTPanelWindowDelegate {
public:
    void setReceiver(VTPanelWindowDelegate* receiver) { receiver_.store(receiver); }
    VTPanelWindowDelegate* receiver() const { return receiver_.load(); }

    void playOrPause() override;
    void skip() override;
    void rateOrUnrate() override;
    void ban() override;
    void volumeChange(float volume) override;
    bool channelChangedTo(const QString& channel) override;
    void exitedSpecialMode() override;
    void share(int kind) override;

private:
    std::atomic<VTPanelWindowDelegate*> receiver_{nullptr};
};
