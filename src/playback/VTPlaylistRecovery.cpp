#include "playback/VTPlaylistRecovery.h"

#include "base/VTThreadHandoff.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

VTPlaylistRecovery::VTPlaylistRecovery(Timing timing, Probe probe, Attempt attempt, QObject* parent)
    : QObject(parent), timing_(timing), probe_(std::move(probe)), attempt_(std::move(attempt)) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { fire(); });
    gate_->recovery = this;
}

VTPlaylistRecovery::~VTPlaylistRecovery() {
    std::lock_guard lock(gate_->mutex);
    gate_->recovery = nullptr;
}

void VTPlaylistRecovery::onOwnThread(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    handoff_.post(std::move(work));
}

void VTPlaylistRecovery::start() {
    if (active_.exchange(true))
        return;
    onOwnThread([this] {
        if (!active_.load())
            return;
        ++generation_;
        since_.start();
        outstanding_ = false;
        askDirectly_ = false;
        onlineWhileOut_ = false;
        attempts_.store(0);
        probes_.store(0);
        // The network may have come back between the start and this moment: an earlier plan wins.
        const int first = jittered(beatMs());
        if (!timer_->isActive() || timer_->remainingTime() > first)
            planIn(first);
    });
}

void VTPlaylistRecovery::stop() {
    if (!active_.exchange(false))
        return;
    onOwnThread([this] {
        if (active_.load())
            return; // started again meanwhile
        ++generation_;
        timer_->stop();
        outstanding_ = false;
        onlineWhileOut_ = false;
    });
}

void VTPlaylistRecovery::attemptFailed(bool answered) {
    onOwnThread([this, answered] {
        if (!active_.load() || !outstanding_)
            return;
        outstanding_ = false;
        askDirectly_ = answered;
        // The network came back while this attempt was out (it may have been sent just before,
        // or hung until it timed out): the next one is as soon as after any other "online".
        if (std::exchange(onlineWhileOut_, false))
            planIn(std::max(jittered(timing_.onlineDelayMs), spacingLeftMs()));
        else
            planIn(nextBeatMs());
    });
}

void VTPlaylistRecovery::networkOnline() {
    onOwnThread([this] {
        if (!active_.load())
            return;
        if (outstanding_) {
            onlineWhileOut_ = true;
            return;
        }
        const int soon = std::max(jittered(timing_.onlineDelayMs), spacingLeftMs());
        if (!timer_->isActive() || timer_->remainingTime() > soon)
            planIn(soon);
    });
}

void VTPlaylistRecovery::planIn(int delayMs) {
    timer_->start(std::max(0, delayMs));
}

void VTPlaylistRecovery::fire() {
    if (!active_.load() || outstanding_)
        return;
    outstanding_ = true;
    onlineWhileOut_ = false;
    if (askDirectly_ || !probe_)
        return makeAttempt();
    lastRequest_.start();
    probes_.fetch_add(1);
    const unsigned generation = generation_;
    probe_([gate = gate_, generation](bool answered) {
        // Any thread, possibly after the recovery was destroyed; the work runs on its thread.
        std::lock_guard lock(gate->mutex);
        if (VTPlaylistRecovery* recovery = gate->recovery)
            recovery->handoff_.post(
                [recovery, generation, answered] { recovery->probeDone(generation, answered); });
    });
}

void VTPlaylistRecovery::probeDone(unsigned generation, bool answered) {
    if (generation != generation_ || !active_.load() || !outstanding_)
        return;
    if (answered)
        return makeAttempt();
    outstanding_ = false;
    if (std::exchange(onlineWhileOut_, false))
        planIn(std::max(jittered(timing_.onlineDelayMs), spacingLeftMs()));
    else
        planIn(nextBeatMs());
}

void VTPlaylistRecovery::makeAttempt() {
    lastRequest_.start();
    attempts_.fetch_add(1);
    if (attempt_)
        attempt_();
}

bool VTPlaylistRecovery::isPlanned() const {
    return timer_->isActive();
}

int VTPlaylistRecovery::beatMs() const {
    const bool slow = since_.isValid() && since_.elapsed() >= timing_.slowAfterMs;
    return std::max(slow ? timing_.slowProbeIntervalMs : timing_.probeIntervalMs, timing_.minSpacingMs);
}

int VTPlaylistRecovery::nextBeatMs() const {
    const qint64 since = lastRequest_.isValid() ? lastRequest_.elapsed() : 0;
    return static_cast<int>(std::max<qint64>(0, jittered(beatMs()) - since));
}

int VTPlaylistRecovery::jittered(int delayMs) const {
    if (delayMs <= 0 || timing_.jitterPercent <= 0)
        return std::max(0, delayMs);
    // The product is taken in 64 bits so that a long delay cannot overflow. 30000 ms at 20 percent
    // gives a spread of 6000; bounded() excludes its limit, hence the + 1, and the wait is 30000
    // to 36000 ms.
    const int spread = static_cast<int>(static_cast<qint64>(delayMs) * timing_.jitterPercent / 100);
    return delayMs + static_cast<int>(QRandomGenerator::global()->bounded(spread + 1));
}

int VTPlaylistRecovery::spacingLeftMs() const {
    if (!lastRequest_.isValid())
        return 0;
    return static_cast<int>(std::max<qint64>(0, timing_.minSpacingMs - lastRequest_.elapsed()));
}
