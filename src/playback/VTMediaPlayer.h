#pragma once
// What the playback controller needs of the media player.
//
// Contract, as the controller relies on it:
// - rate() is 1.0 from play() on and 0 from pause() on, set at once (like a requested rate),
//   also while the stream still buffers. The rate observer is called on the main thread, queued
//   (never from inside play()/pause()), once for every change of rate.
// - At the end of an item the player stops there (it never advances): the rate drops to 0 and
//   currentTime() stays at the end, so the observer can tell an end from a pause.
// - A stream that fails, before or during playback, reports status 2 on its item once, then the
//   rate drops to 0.
// - Only http and https addresses are played; another address fails the item at once.
// - volume is 0.0..1.0 and applies at once.
// - Work that an operation carries to the main thread is queued there before the operation
//   returns, so what the caller queues to the main thread afterwards runs after it.

#include "base/VTExport.h"
#include "playback/VTMediaItem.h"

#include <functional>
#include <memory>

class VANTLE_EXPORT VTMediaPlayer {
public:
    virtual ~VTMediaPlayer() = default;

    virtual void replaceCurrentItem(VTMediaItemPtr item) = 0;
    virtual VTMediaItemPtr currentItem() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual float rate() const = 0;

    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

    // Seconds from the start of the current item.
    virtual double currentTime() const = 0;
    // Zero tolerance before and after.
    virtual void seekToTime(double seconds) = 0;

    // Called with the new rate on every change; an empty function stops observing.
    virtual void setRateObserver(std::function<void(float rate)> observer) = 0;
};

// Creates the player with its first item (the controller does this on its first play).
using VTMediaPlayerFactory = std::function<std::unique_ptr<VTMediaPlayer>(VTMediaItemPtr firstItem)>;
