#pragma once
// A token bucket per client key: `perMinute` tokens a minute, at most `burst` saved up.
// The table holds at most `maxClients` keys. A newcomer always gets a bucket: when the table is
// full, the key used longest ago goes (an idle client loses nothing it had not earned back
// anyway; a busy attacker cannot lock everyone else out by filling the table).
// Safe to call from any thread. Each server instance has its own table.

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

class VTRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    VTRateLimiter(double perMinute, double burst, std::size_t maxClients = 65536);

    // True when the client may go on; false when it is over its rate. perMinute <= 0: no limit.
    bool allow(const std::string& client, Clock::time_point now = Clock::now());
    std::size_t size() const;

private:
    struct Bucket {
        double tokens;
        Clock::time_point last;
        std::list<std::string>::iterator age; // its place in recent_
    };

    double perSecond_;
    double burst_;
    std::size_t maxClients_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    std::list<std::string> recent_; // most recently used first
};
