/*
 * Decides for each request path whether it should fail and how, and holds stalled requests. A
 * caller asks decide() and acts on the answer itself; for a stall it then calls stall(), which
 * blocks until released. One mutex guards the settings, the counters and the random generator, so
 * request threads and control calls may mix.
 */
#include "VTFaultInjector.h"

#include <chrono>
#include <sstream>

bool VTFaultInjector::validMode(const std::string& mode) {
    return mode == "500" || mode == "garbage" || mode == "stall" || mode == "refuse" || mode == "missing" ||
           mode == "broken" || mode == "mixed";
}

bool VTFaultInjector::validScope(const std::string& scope) {
    return scope == "playlist" || scope == "api" || scope == "songs" || scope == "audio" || scope == "all";
}

bool VTFaultInjector::isAudio(const std::string& path) {
    return path.rfind("/audio/", 0) == 0;
}

bool VTFaultInjector::inScope(const std::string& scope, const std::string& path) {
    // Comes before the scope tests, so that even "all" cannot block the request that ends the
    // faults.
    if (path.rfind("/_control/", 0) == 0)
        return false; // the switches themselves always answer
    const bool playlist = path == "/j/mine/playlist" || path == "/j/app/radio/people";
    if (scope == "playlist")
        return playlist;
    if (scope == "songs")
        return playlist || isAudio(path);
    if (scope == "audio")
        return isAudio(path);
    const bool api = playlist || path.rfind("/j/", 0) == 0 || path.rfind("/channels", 0) == 0 ||
                     path == "/notification" || path.rfind("/music/", 0) == 0 || path.rfind("/misc/", 0) == 0;
    if (scope == "api")
        return api;
    // Reached for "all", and for any name that validScope() would reject.
    return true;
}

void VTFaultInjector::failNext(int count, const std::string& mode, const std::string& scope) {
    std::lock_guard lock(mutex_);
    remaining_ = count;
    // Counted and random faults exclude each other: setting one clears the other.
    rate_ = 0;
    mode_ = mode;
    scope_ = scope;
}

void VTFaultInjector::failRate(double rate, const std::string& mode, const std::string& scope) {
    std::lock_guard lock(mutex_);
    remaining_ = 0;
    rate_ = rate;
    mode_ = mode;
    scope_ = scope;
}

void VTFaultInjector::reset() {
    {
        std::lock_guard lock(mutex_);
        remaining_ = 0;
        rate_ = 0;
        // A counter rather than a flag: current stalls see it change, while later ones start from
        // the new value and hold again.
        ++generation_;
    }
    released_.notify_all();
}

VTFaultInjector::Fault VTFaultInjector::decide(const std::string& path) {
    std::lock_guard lock(mutex_);
    Fault f;
    // Requests out of scope use up none of the counted faults.
    if ((remaining_ <= 0 && rate_ <= 0) || !inScope(scope_, path))
        return f;
    if (remaining_ > 0) {
        --remaining_;
        f.active = true;
    } else {
        // The draw lies in [0, 1), so a rate of 1 fails every request.
        f.active = std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < rate_;
    }
    f.mode = mode_;
    if (f.active && mode_ == "mixed") {
        // Takes turns between the two kinds that fit the request.
        const bool second = (mixedTurn_++ % 2) == 1;
        if (isAudio(path))
            f.mode = second ? "broken" : "missing";
        else
            f.mode = second ? "garbage" : "500";
    }
    return f;
}

void VTFaultInjector::stall(int maxSeconds) {
    std::unique_lock lock(mutex_);
    const unsigned generation = generation_;
    // Waiting releases the mutex, so decide() and reset() still work meanwhile.
    released_.wait_for(lock, std::chrono::seconds(maxSeconds),
                       [&] { return stopping_ || generation_ != generation; });
}

void VTFaultInjector::stop() {
    {
        std::lock_guard lock(mutex_);
        // Never cleared, so later stalls return at once.
        stopping_ = true;
    }
    released_.notify_all();
}

std::string VTFaultInjector::describe() const {
    std::lock_guard lock(mutex_);
    std::ostringstream out;
    if (remaining_ > 0)
        out << "the next " << remaining_ << " requests in scope " << scope_ << " fail with " << mode_;
    else if (rate_ > 0)
        out << "requests in scope " << scope_ << " fail with " << mode_ << " at rate " << rate_;
    else
        out << "no faults";
    return out.str();
}
