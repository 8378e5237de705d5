#pragma once
// Makes requests fail on purpose, for tests of the client's failure handling.
//
// Faults apply to a scope of paths: "playlist" (the two playlist endpoints), "api" (every service
// endpoint: playlists, account, catalogue, notices, album details, captcha), "songs" (the
// playlist endpoints and the audio files), "audio" (the audio files) or "all" (pictures and
// audio too). A fault is one of:
// 500 (an HTML error page), garbage (status 200 with a body that is not JSON), stall (no answer at
// all until released or the station stops), refuse (a valid {"r":1} answer), missing (404, for
// audio), broken (status 200 with an audio type and bytes of no known type) or mixed (audio
// requests take turns between missing and broken, others between 500 and garbage). Either the
// next N requests in scope fail, or each fails with a probability. Thread-safe.

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

class VTFaultInjector {
public:
    struct Fault {
        bool active = false;
        std::string mode; // "500", "garbage", "stall", "refuse", "missing", "broken" (never "mixed")
    };

    static bool validMode(const std::string& mode);
    static bool validScope(const std::string& scope);
    static bool inScope(const std::string& scope, const std::string& path);
    static bool isAudio(const std::string& path);

    // The next `count` requests in `scope` fail with `mode`.
    void failNext(int count, const std::string& mode, const std::string& scope);
    // Each request in `scope` fails with probability `rate`.
    void failRate(double rate, const std::string& mode, const std::string& scope);
    // No more faults; stalled requests are released.
    void reset();

    // Whether this request fails, and how; consumes one of the next-N faults.
    Fault decide(const std::string& path);

    // Holds a stalled request until reset(), stop() or `maxSeconds`.
    void stall(int maxSeconds);
    void stop();

    std::string describe() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::string mode_ = "500";
    std::string scope_ = "api";
    int remaining_ = 0;
    double rate_ = 0;
    unsigned generation_ = 0; // changes on reset, so stalls end
    bool stopping_ = false;
    unsigned mixedTurn_ = 0;
    std::mt19937 rng_{12345};
};
