#pragma once
// A token bucket per client address: `perMinute` tokens a minute, at most `burst` saved up.
// The table is bounded: when it is full, the buckets that are full again (idle clients) go first.
// Safe to call from any thread.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

class VTRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    VTRateLimiter(double perMinute, double burst, std::size_t maxClients = 65536);

    // True when the client may go on; false when it is over its rate. perMinute <= 0: no limit.
    bool allow(const std::string& client, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
    };
    void prune(Clock::time_point now);

    double perSecond_;
    double burst_;
    std::size_t maxClients_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};
