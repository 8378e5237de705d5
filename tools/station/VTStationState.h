#pragma once
// What the station keeps between its runs when given a state file (--state FILE): the demo
// account's password, its login sessions, and each listener's likes, bans and recent channels.
// So a login, a like or a ban made in one run of the demo still holds in the next.
//
// The file holds session tokens: it is written readable by the owner only, replaced atomically,
// after every change. A file that cannot be read is ignored (the station starts afresh).

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

class VTStationState {
public:
    explicit VTStationState(std::string path);

    bool enabled() const { return !path_.empty(); }
    // The saved state, or an empty object.
    nlohmann::json load() const;
    // Replaces the file with `state`; false (and a message) when it cannot be written.
    bool save(const nlohmann::json& state, std::string* error);

private:
    const std::string path_;
    std::mutex mutex_;
};
