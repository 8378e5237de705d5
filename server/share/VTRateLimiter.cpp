/*
 * Tokens are refilled lazily from the time since a client's last call, while buckets_ and recent_
 * hold the same keys so that the oldest can be evicted.
 */
#include "VTRateLimiter.h"

#include <algorithm>

// A burst below 1 could never pay for a call, and eviction needs at least one entry.
VTRateLimiter::VTRateLimiter(double perMinute, double burst, std::size_t maxClients)
    : perSecond_(perMinute / 60.0), burst_(std::max(1.0, burst)),
      maxClients_(std::max<std::size_t>(1, maxClients)) {}

bool VTRateLimiter::allow(const std::string& client, Clock::time_point now) {
    if (perSecond_ <= 0)
        return true;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(client);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxClients_) {
            // Erase first: the key is read from the list node that pop_back() destroys.
            buckets_.erase(recent_.back());
            recent_.pop_back();
        }
        recent_.push_front(client);
        it = buckets_.emplace(client, Bucket{burst_, now, recent_.begin()}).first;
    } else {
        recent_.splice(recent_.begin(), recent_, it->second.age);
    }
    Bucket& b = it->second;
    const double elapsed = std::chrono::duration<double>(now - b.last).count();
    // At 30 a minute, 2 seconds earn one token.
    b.tokens = std::min(burst_, b.tokens + std::max(0.0, elapsed) * perSecond_);
    // Callers may arrive with times out of order; moving `last` back would credit the same
    // interval twice.
    b.last = std::max(b.last, now);
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

std::size_t VTRateLimiter::size() const {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}
