/*
 * Answers each alert at once with the preset button index and logs the call under a mutex, so one
 * thread can raise alerts while another reads copies of the log.
 */
#include "VTFakeAlerts.h"

#include <QCoreApplication>
#include <QThread>

int VTFakeAlerts::runModal(Style style, const QString& title, const QString& message,
                           const QStringList& buttons) {
    Call call{
        style, title, message, buttons, QThread::currentThread() == QCoreApplication::instance()->thread(),
        {}};
    // Runs before the mutex is taken, so the callback may call calls() or count() without
    // deadlock; its own alert is not logged yet.
    if (whileShown)
        call.note = whileShown();
    {
        std::lock_guard lock(mutex_);
        calls_.append(call);
    }
    // Set after the append, so whoever sees it true finds the call in the log.
    dismissed.store(true);
    return press.load();
}

QList<VTFakeAlerts::Call> VTFakeAlerts::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int VTFakeAlerts::count() const {
    std::lock_guard lock(mutex_);
    return int(calls_.size());
}

void VTFakeAlerts::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool VTFakeAlerts::allOnMainThread() const {
    std::lock_guard lock(mutex_);
    for (const Call& call : calls_)
        if (!call.onMainThread)
            return false;
    return true;
}
