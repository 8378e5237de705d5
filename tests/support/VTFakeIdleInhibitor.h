/*
 * Hands out idle assertion ids and tracks which are still open, with the highest number open at
 * once.
 */
#pragma once
// An idle inhibitor double: hands out identifiers and keeps the ones still held.

#include "playback/VTIdleInhibitor.h"

#include <QSet>

#include <mutex>

class VTFakeIdleInhibitor : public VTIdleInhibitor {
public:
    std::uint32_t createAssertion(const QString& name) override {
        std::lock_guard lock(mutex_);
        lastName_ = name;
        // Incrementing first makes the first id 1, which leaves 0 free to mean no assertion in
        // releaseAssertion.
        held_.insert(++next_);
        // The peak never falls: two creates followed by two releases leave held() at 0 and
        // maxHeld() at 2.
        maxHeld_ = std::max(maxHeld_, int(held_.size()));
        return next_;
    }
    void releaseAssertion(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        if (id)
            held_.remove(id);
    }
    int held() const {
        std::lock_guard lock(mutex_);
        return int(held_.size());
    }
    int maxHeld() const {
        std::lock_guard lock(mutex_);
        return maxHeld_;
    }
    QString lastName() const {
        std::lock_guard lock(mutex_);
        return lastName_;
    }

private:
    mutable std::mutex mutex_;
    QSet<std::uint32_t> held_;
    std::uint32_t next_ = 0;
    int maxHeld_ = 0;
    QString lastName_;
};
