/*
 * Runs a repeating pulse on the main thread and carries other work there. A start from another
 * thread passes through the main thread's queue, where a shared generation number decides whether
 * it still counts. Timer and pulse type are touched only on the main thread, so they need no lock.
 */
#include "playback/VTFadeTimer.h"

#include "base/VTThreadHandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

VTFadeTimer::VTFadeTimer(int intervalMs, std::function<void()> pulse)
    : intervalMs_(intervalMs), pulse_(std::move(pulse)),
      mainContext_(std::make_unique<VTThreadHandoff>(
          QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr)) {}

VTFadeTimer::~VTFadeTimer() {
    stop();
}

void VTFadeTimer::onMain(std::function<void()> work) {
    if (QThread::currentThread() == mainContext_->thread()) {
        work();
        return;
    }
    mainContext_->post(std::move(work));
}

void VTFadeTimer::begin(const QString& pulseType, const std::function<void()>& beforeFirstPulse) {
    // Each fade supersedes the ones begun before it, also when those still wait in the queue.
    const std::uint64_t generation = ++generation_;
    // Stopping first keeps a single timer alive when one fade replaces another.
    auto startTimer = [this, pulseType] {
        stop();
        pulseType_ = pulseType;
        timer_ = new QTimer(mainContext_.get());
        timer_->setInterval(intervalMs_);
        QObject::connect(timer_, &QTimer::timeout, mainContext_.get(), [this] { pulse_(); });
        timer_->start();
        present_.store(true);
    };
    if (QThread::currentThread() == mainContext_->thread()) {
        startTimer();
        beforeFirstPulse();
        // A QTimer first fires after a full interval, so the opening pulse is called by hand.
        pulse_();
        return;
    }
    beforeFirstPulse();
    mainContext_->post([this, startTimer, generation] {
        // Two queued begins take generations 1 and 2; the first finds 2 here and returns, so only
        // the second creates a timer.
        if (generation != generation_.load())
            return;
        startTimer();
        pulse_();
    });
}

void VTFadeTimer::invalidate() {
    // A fade begun after this call (on any thread) is left running.
    const std::uint64_t generation = generation_.load();
    onMain([this, generation] {
        if (generation == generation_.load())
            stop();
    });
}

void VTFadeTimer::stop() {
    // With no timer this does nothing, so begin and the destructor can call it unconditionally.
    if (!timer_)
        return;
    timer_->stop();
    delete timer_;
    timer_ = nullptr;
    present_.store(false);
}
