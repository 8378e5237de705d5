/*
 * Decides per client whether a request may go on, by refilling its bucket for the time passed and
 * taking one token. Refill happens only when a client calls, so no timer is needed.
 */
#include "VTRateLimiter.h"

#include <algorithm>

// A burst below 1 would never hold the whole token that allow() takes.
VTRateLimiter::VTRateLimiter(double perMinute, double burst, std::size_t maxClients)
    : perSecond_(perMinute / 60.0), burst_(std::max(1.0, burst)),
      maxClients_(std::max<std::size_t>(1, maxClients)) {}

bool VTRateLimiter::allow(const std::string& client, Clock::time_point now) {
    if (perSecond_ <= 0)
        return true;
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(client);
    if (it == buckets_.end()) {
        if (buckets_.size() >= maxClients_)
            prune(now);
        if (buckets_.size() >= maxClients_)
            return false; // every tracked client is busy: refuse newcomers rather than forget limits
        it = buckets_.emplace(client, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    const double elapsed = std::chrono::duration<double>(now - b.last).count();
    // At 30 a minute, 2 seconds add 1 token: 0.2 becomes 1.2, the call passes and 0.2 remains.
    b.tokens = std::min(burst_, b.tokens + std::max(0.0, elapsed) * perSecond_);
    b.last = now;
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

// Call with mutex_ held. Dropping a full bucket loses nothing, since a returning client starts at
// burst_ again.
void VTRateLimiter::prune(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const double elapsed = std::chrono::duration<double>(now - it->second.last).count();
        if (it->second.tokens + elapsed * perSecond_ >= burst_)
            it = buckets_.erase(it);
        else
            ++it;
    }
}
