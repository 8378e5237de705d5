/*
 * Keeps retrying through one single-shot timer. start(), stop(), attemptFailed() and
 * networkOnline() run their work on the object's own thread, so the timer, the step and the flags
 * need no lock; only the two atomics are read from elsewhere. fire() marks an attempt as
 * outstanding and plans nothing after it: the chain goes on only when attemptFailed() is called.
 */
#include "playback/VTPlaylistRecovery.h"

#include "base/VTThreadHandoff.h"

#include <QMetaObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

VTPlaylistRecovery::VTPlaylistRecovery(Timing timing, Attempt attempt, QObject* parent)
    : QObject(parent), timing_(std::move(timing)), attempt_(std::move(attempt)) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { fire(); });
}

VTPlaylistRecovery::~VTPlaylistRecovery() = default;

void VTPlaylistRecovery::onOwnThread(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    handoff_.post(std::move(work));
}

void VTPlaylistRecovery::start() {
    // The flag flips at once on the calling thread, so of several simultaneous starts just one
    // goes on, even if the work below runs later.
    if (active_.exchange(true))
        return;
    onOwnThread([this] {
        if (!active_.load())
            return;
        step_ = 0;
        outstanding_ = false;
        onlineWhileOut_ = false;
        attempts_.store(0);
        // The network may have come back between the start and this moment: an earlier plan wins.
        const int first = jittered(timing_.stepsMs.value(0, timing_.minSpacingMs));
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
        // Clearing outstanding_ as well makes a late attemptFailed() for the abandoned attempt do
        // nothing.
        timer_->stop();
        outstanding_ = false;
        onlineWhileOut_ = false;
    });
}

void VTPlaylistRecovery::attemptFailed() {
    onOwnThread([this] {
        if (!active_.load() || !outstanding_)
            return;
        outstanding_ = false;
        // With the four default steps the index goes 1, 2, 3 and stays at 3. An empty list gives
        // -1, for which value() falls back to minSpacingMs.
        step_ = std::min(step_ + 1, static_cast<int>(timing_.stepsMs.size()) - 1);
        // The network came back while this attempt was out (it may have been sent just before,
        // or hung until it timed out): the next one is as soon as after any other "online".
        const bool online = std::exchange(onlineWhileOut_, false);
        const int step = online ? timing_.onlineDelayMs : timing_.stepsMs.value(step_, timing_.minSpacingMs);
        // If the network came back and the attempt failed 2 s after it was sent, the jittered
        // delay is 1000 to 1200 ms but 3000 ms of spacing are left, so the wait is 3000 ms.
        planIn(std::max(jittered(step), spacingLeftMs()));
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
    // Set before the call because attempt_ may report its failure from inside it; attemptFailed()
    // then runs at once and ignores a report without this mark.
    outstanding_ = true;
    onlineWhileOut_ = false;
    lastAttempt_.start();
    attempts_.fetch_add(1);
    if (attempt_)
        attempt_();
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
    if (!lastAttempt_.isValid())
        return 0;
    return static_cast<int>(std::max<qint64>(0, timing_.minSpacingMs - lastAttempt_.elapsed()));
}
