/*
 * Turns each notification call into one line of text and keeps a flag for the calling thread, both
 * behind one mutex, so a test can read them while other threads still notify.
 */
#pragma once
// A notification centre double: records what it was asked, and on which thread.

#include "playback/VTNotifier.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <mutex>

class VTFakeNotifier : public VTNotifier {
public:
    void notifyMusicPlaybackWithItem(const VTPlayableItemPtr& item) override {
        // A null item is recorded as "notify " with nothing after the space.
        record(QStringLiteral("notify ") + (item ? item->musicInfo().value("sid").toString() : QString()));
    }
    void notifyBitrate() override { record(QStringLiteral("bitrate")); }
    void copylinkNotificationWithURLStr(const QString& url) override {
        record(QStringLiteral("copylink ") + url);
    }
    void clearNotifications() override { record(QStringLiteral("clear")); }
    void notifyPlaybackFailing() override { record(QStringLiteral("playback failing")); }

    QStringList events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool allOnMainThread() const {
        std::lock_guard lock(mutex_);
        return allOnMain_;
    }

private:
    void record(const QString& event) {
        std::lock_guard lock(mutex_);
        events_.append(event);
        // Once a call has come from another thread the flag stays false. The application object
        // must exist by then.
        allOnMain_ = allOnMain_ && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    mutable std::mutex mutex_;
    QStringList events_;
    bool allOnMain_ = true;
};
