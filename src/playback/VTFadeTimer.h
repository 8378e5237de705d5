#pragma once
// The playback controller's fade timer and its way onto the main thread.
//
// One repeating QTimer at a time, always on the main thread; each pulse calls the pulse function
// given at construction. begin() supersedes every fade begun before it, also one whose start still
// waits in the main thread's queue: a generation counter tells the queued start that it is stale.
// A fade begun off the main thread runs its first steps at once and queues the timer part.
//
// Threads: begin, invalidate, supersede, isRunning and onMain from any thread; stop, hasTimer and
// pulseType on the main thread. Destroy on the main thread; queued work then never runs.

#include "base/VTExport.h"
#include "base/VTThreadHandoff.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QTimer;

class VANTLE_EXPORT VTFadeTimer {
public:
    VTFadeTimer(int intervalMs, std::function<void()> pulse);
    ~VTFadeTimer();
    VTFadeTimer(const VTFadeTimer&) = delete;
    VTFadeTimer& operator=(const VTFadeTimer&) = delete;

    // Stops any fade, creates a repeating timer of this pulse type, runs `beforeFirstPulse`, and
    // fires the first pulse at once; off the main thread the timer part is queued to it.
    void begin(const QString& pulseType, const std::function<void()>& beforeFirstPulse);
    // Stops the running fade on the main thread, unless a newer one begins first.
    void invalidate();
    // Fades whose start is still queued will not start.
    void supersede() { ++generation_; }
    void stop();

    bool isRunning() const { return present_.load(); }
    bool hasTimer() const { return timer_ != nullptr; }
    const QString& pulseType() const { return pulseType_; }

    // Runs work at once on the main thread, else queues it there.
    void onMain(std::function<void()> work);
    // Lives on the main thread: the target of the controller's queued calls.
    VTThreadHandoff* mainContext() const { return mainContext_.get(); }

private:
    const int intervalMs_;
    const std::function<void()> pulse_;
    std::unique_ptr<VTThreadHandoff> mainContext_;
    QTimer* timer_ = nullptr; // main thread only
    QString pulseType_;       // main thread only
    std::atomic<bool> present_{false};
    std::atomic<std::uint64_t> generation_{0};
};
