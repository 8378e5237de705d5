#pragma once
// Runs work on the thread a QObject lives on, handed over through a queue under a std::mutex.
//
// The Qt event that wakes the target thread carries nothing: the work itself, and everything it
// captured, passes through the mutex. So the order between the posting and the running thread is
// one that every tool sees (ThreadSanitizer cannot see Qt's own uninstrumented locking), and the
// work runs in the order it was posted. post() may be called from any thread; the work runs on
// the handoff's thread; work still queued when the handoff is destroyed is dropped.

#include "base/VTExport.h"

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

class VANTLE_EXPORT VTThreadHandoff : public QObject {
public:
    // Lives on `thread` (the creating thread when null); make it before the threads that post.
    explicit VTThreadHandoff(QThread* thread = nullptr);
    ~VTThreadHandoff() override;

    void post(std::function<void()> work);
    // Runs work at once when called on the handoff's thread, else posts it.
    void run(std::function<void()> work);

protected:
    // The wake-up event is not read: what it would carry comes through the queue.
    void customEvent(QEvent* event) override;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool wakePending_ = false; // under mutex_: one wake-up event at a time
};
