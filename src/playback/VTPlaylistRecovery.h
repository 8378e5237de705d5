#pragma once
// Brings the music back by itself once the playlist request has failed all its tries.
//
// While active (from start() to stop()) it asks the service a cheap question (the probe) on a
// steady beat: every probeIntervalMs for the first slowAfterMs of the recovery, every
// slowProbeIntervalMs after that, each wait stretched by up to jitterPercent at random so that
// many clients that lost the same station do not return in step. As soon as the service answers
// a probe, the playlist request (the attempt) follows at once. When an attempt fails although the
// service answered it (errors, refusals, an answer that is no playlist), the next beat makes the
// attempt directly: a probe would tell nothing new. So at most one request goes out per beat, the
// attempt right after a probe's answer aside, and one is out at a time: the next is planned only
// when the previous one has ended (probe answered or not, attemptFailed). When the network comes
// back (networkOnline) the planned request moves up to onlineDelayMs, never closer to the
// previous one than minSpacingMs.
//
// Every operation may be called from any thread; the timer, the probes and the attempts start on
// the thread the object lives on (the main thread). The probe's `done` may be called on any
// thread, once.

#include "base/VTExport.h"
#include "base/VTThreadHandoff.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;

class VANTLE_EXPORT VTPlaylistRecovery : public QObject {
public:
    struct Timing {
        int probeIntervalMs = 5000;      // the beat of the first slowAfterMs
        int slowProbeIntervalMs = 30000; // the beat after that
        int slowAfterMs = 600000;        // from start()
        int minSpacingMs = 5000;         // between two beats, at least, whatever the network says
        int onlineDelayMs = 1000;        // from "online" to the next request, at least
        int jitterPercent = 10;          // each wait is stretched by up to this
    };
    // done(answered): whether any answer came from the service (any HTTP status).
    using Probe = std::function<void(std::function<void(bool answered)> done)>;
    using Attempt = std::function<void()>;

    VTPlaylistRecovery(Timing timing, Probe probe, Attempt attempt, QObject* parent = nullptr);
    ~VTPlaylistRecovery() override;

    // Enters the recovery (a no-op while active): the first probe follows after one beat.
    void start();
    // Leaves it: a playlist arrived, or the user asked for something else.
    void stop();
    // The attempt that was out has failed; `answered`: the service gave an answer all the same.
    void attemptFailed(bool answered = false);
    // The network came back: ask as soon as the spacing allows.
    void networkOnline();

    bool isActive() const { return active_.load(); }
    // Playlist requests, and probes, made since the last start().
    int attempts() const { return attempts_.load(); }
    int probes() const { return probes_.load(); }
    // Own thread: whether a request is planned, and the beat in force now.
    bool isPlanned() const;
    int beatMs() const;

private:
    void onOwnThread(std::function<void()> work);
    void planIn(int delayMs);
    void fire();
    void probeDone(unsigned generation, bool answered);
    void makeAttempt();
    int nextBeatMs() const; // from now: the beat after the last request, less the time since
    int jittered(int delayMs) const;
    int spacingLeftMs() const;

    // What a probe's completion reaches the recovery through; cleared by the destructor, so a
    // completion that comes later finds nobody.
    struct Gate {
        std::mutex mutex;
        VTPlaylistRecovery* recovery = nullptr;
    };

    VTThreadHandoff handoff_; // made on, and lives on, the recovery's thread
    const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    const Timing timing_;
    const Probe probe_;
    const Attempt attempt_;
    QTimer* timer_ = nullptr;     // own thread only
    QElapsedTimer since_;         // own thread only: from start()
    QElapsedTimer lastRequest_;   // own thread only
    bool outstanding_ = false;    // own thread only: a probe or an attempt is out
    bool askDirectly_ = false;    // own thread only: the service answered the last failed attempt
    bool onlineWhileOut_ = false; // own thread only: the network came back while one was out
    unsigned generation_ = 0; // own thread only: changes on start and stop, so late probes count for nothing
    std::atomic<bool> active_{false};
    std::atomic<int> attempts_{0};
    std::atomic<int> probes_{0};
};
