#pragma once
// The station's record of every request: a line on the standard output per request, and the same
// entries as JSON for tests (GET /_control/log).
//
// Entries hold the method, the path, the query as sent, the status, the fault that was injected
// and what the station made of the request (the account, the playlist fields, the songs it
// answered). They never hold cookie values, bodies or passwords: the account is named by the user
// id that a valid session cookie stands for. Handlers fill the note of the request they serve
// (note(), kept per thread); record() takes it. Thread-safe.

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

struct VTRequestNote {
    std::string account; // user id of a valid login session, else empty
    std::string fault;   // the injected fault, if any
    std::string detail;  // a few words for the log line
    bool playlist = false;
    std::string type, channel, sid, startSid, err;
    std::vector<std::string> songs;
};

class VTRequestLog {
public:
    explicit VTRequestLog(bool printLines);

    // The note of the request that the calling thread serves; startRequest() clears it.
    static VTRequestNote& note();
    static void startRequest();

    void record(const std::string& method, const std::string& path, const std::string& query, int status);
    nlohmann::json entries(long since) const;
    void clear();

    // Writes one line to the standard output, whole, whatever other threads write.
    void print(const std::string& line) const;

private:
    const bool printLines_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> entries_;
    long seq_ = 0;
};
