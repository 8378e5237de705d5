#pragma once
// A play record double: the sids of the songs it was asked to record, and their threads.

#include "playback/VTPlayRecorder.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include <mutex>

class VTFakeRecorder : public VTPlayRecorder {
public:
    void addRecordWithItem(const VTPlayableItemPtr& item) override {
        std::lock_guard lock(mutex_);
        sids_.append(item ? item->musicInfo().value("sid").toString() : QString());
        allOnMain_ = allOnMain_ && QThread::currentThread() == QCoreApplication::instance()->thread();
    }
    QStringList sids() const {
        std::lock_guard lock(mutex_);
        return sids_;
    }
    bool allOnMainThread() const {
        std::lock_guard lock(mutex_);
        return allOnMain_;
    }

private:
    mutable std::mutex mutex_;
    QStringList sids_;
    bool allOnMain_ = true;
};
