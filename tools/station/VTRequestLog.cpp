#include "VTRequestLog.h"

#include <cstdio>
#include <ctime>

namespace {
thread_local VTRequestNote currentNote;
std::mutex outputMutex;
} // namespace

VTRequestLog::VTRequestLog(bool printLines) : printLines_(printLines) {}

VTRequestNote& VTRequestLog::note() {
    return currentNote;
}

void VTRequestLog::startRequest() {
    currentNote = VTRequestNote();
}

void VTRequestLog::print(const std::string& line) const {
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void VTRequestLog::record(const std::string& method, const std::string& path, const std::string& query,
                          int status) {
    const VTRequestNote n = currentNote;
    currentNote = VTRequestNote();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count();
    nlohmann::json e = {{"method", method}, {"path", path},         {"query", query},   {"status", status},
                        {"ms", ms},         {"account", n.account}, {"fault", n.fault}, {"detail", n.detail}};
    if (n.playlist) {
        e["type"] = n.type;
        e["channel"] = n.channel;
        e["sid"] = n.sid;
        e["startSid"] = n.startSid;
        e["songs"] = n.songs;
        e["err"] = n.err;
    }
    {
        std::lock_guard lock(mutex_);
        e["seq"] = ++seq_;
        entries_.push_back(e);
        if (entries_.size() > 20000)
            entries_.erase(entries_.begin(), entries_.begin() + 10000); // bounded, oldest first
    }
    if (!printLines_)
        return;
    const std::time_t now = std::time(nullptr);
    // localtime_r: requests are logged from the server's worker threads at once.
    std::tm local{};
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", ::localtime_r(&now, &local));
    std::string line = std::string(clock) + " " + method + " " + path + (query.empty() ? "" : "?" + query) +
                       " -> " + std::to_string(status);
    if (!n.fault.empty())
        line += " [fault " + n.fault + "]";
    if (n.playlist && !n.err.empty())
        line += " err " + n.err;
    if (n.playlist && !n.songs.empty()) {
        line += " songs";
        for (const auto& s : n.songs)
            line += " " + s;
    }
    if (!n.startSid.empty())
        line += " (start " + n.startSid + ")";
    if (!n.detail.empty())
        line += " (" + n.detail + ")";
    print(line);
}

nlohmann::json VTRequestLog::entries(long since) const {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    // Strictly greater: a caller passes the last number it saw and gets only what is newer.
    for (const auto& e : entries_)
        if (e["seq"].get<long>() > since)
            list.push_back(e);
    return list;
}

// seq_ keeps counting, so a number that a caller remembered stays usable.
void VTRequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}
