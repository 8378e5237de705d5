#include "base/VTThreadHandoff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

VTThreadHandoff::VTThreadHandoff(QThread* thread) {
    // Published through the mutex: the thread that first drains it (maybe not this one) takes
    // the lock after this unlock, and so sees the queue as it was made.
    { std::lock_guard lock(mutex_); }
    if (thread && thread != QThread::currentThread())
        moveToThread(thread);
}

VTThreadHandoff::~VTThreadHandoff() = default;

void VTThreadHandoff::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        if (wakePending_)
            return;
        wakePending_ = true;
    }
    QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
}

void VTThreadHandoff::run(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    post(std::move(work));
}

void VTThreadHandoff::customEvent(QEvent*) {
    {
        std::lock_guard lock(mutex_);
        wakePending_ = false;
    }
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        if (work)
            work();
    }
}
