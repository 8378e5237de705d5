#pragma once
// Brings the music back by itself once the playlist request has failed all its tries.
//
// While active (from start() to stop()) it makes one attempt at a time, through the function it
// was given, with a backoff: the steps of its timing (5, 10 and 30 s, then every 60 s by
// default), each stretched by up to a fifth at random so that many clients that lost the same
// station do not return in step. The next attempt is planned only when the owner reports how the
// previous one ended (attemptFailed), so there is never a storm of requests. When the network
// comes back (networkOnline) the planned attempt moves up to the earliest moment the spacing
// allows, and when it comes back while an attempt is out, the attempt after that one follows as
// soon if it fails; attempts are never closer than minSpacingMs, whatever the network says.
//
// Every operation may be called from any thread; the timer and the attempts run on the thread
// the object lives on (the main thread).

#include "base/VTExport.h"
#include "base/VTThreadHandoff.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>

class QTimer;

class VANTLE_EXPORT VTPlaylistRecovery : public QObject {
public:
    struct Timing {
        QList<int> stepsMs{5000, 10000, 30000, 60000}; // the last step repeats
        int minSpacingMs = 5000;                       // between two attempts, at least
        int onlineDelayMs = 1000;                      // from "online" to the attempt, at least
        int jitterPercent = 20;                        // each wait is stretched by up to this
    };
    using Attempt = std::function<void()>;

    VTPlaylistRecovery(Timing timing, Attempt attempt, QObject* parent = nullptr);
    ~VTPlaylistRecovery() override;

    // Enters the recovery (a no-op while active): the first attempt follows after the first step.
    void start();
    // Leaves it: a playlist arrived, or the user asked for something else.
    void stop();
    // The attempt that was out has failed: the next one follows after the next step.
    void attemptFailed();
    // The network came back: attempt as soon as the spacing allows.
    void networkOnline();

    bool isActive() const { return active_.load(); }
    // Attempts made since the last start().
    int attempts() const { return attempts_.load(); }

private:
    void onOwnThread(std::function<void()> work);
    void planIn(int delayMs);
    void fire();
    int jittered(int delayMs) const;
    int spacingLeftMs() const;

    VTThreadHandoff handoff_; // made on, and lives on, the recovery's thread
    const Timing timing_;
    const Attempt attempt_;
    QTimer* timer_ = nullptr;     // own thread only
    QElapsedTimer lastAttempt_;   // own thread only
    int step_ = 0;                // own thread only
    bool outstanding_ = false;    // own thread only: an attempt is out and has not been reported
    bool onlineWhileOut_ = false; // own thread only: the network came back while it was out
    std::atomic<bool> active_{false};
    std::atomic<int> attempts_{0};
};
