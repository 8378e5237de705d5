/*
 * Loads and replaces one JSON file at the path given at construction. Loading falls back to an
 * empty object, while saving writes a sibling temporary file and renames it over the target. An
 * empty path makes both do nothing.
 */
#include "VTStationState.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

VTStationState::VTStationState(std::string path) : path_(std::move(path)) {}

nlohmann::json VTStationState::load() const {
    if (path_.empty())
        return nlohmann::json::object();
    std::ifstream in(path_);
    if (!in)
        return nlohmann::json::object();
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, broken text parses to a discarded value, which is no object and so
    // yields the empty one.
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    return j.is_object() ? j : nlohmann::json::object();
}

bool VTStationState::save(const nlohmann::json& state, std::string* error) {
    if (path_.empty())
        return true;
    std::lock_guard lock(mutex_);
    std::error_code ec;
    const fs::path target(path_);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    const std::string tmp = path_ + ".tmp";
    {
        const mode_t old = umask(077);
        std::ofstream out(tmp, std::ios::trunc);
        umask(old);
        out << state.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        if (!out) {
            *error = "cannot write " + tmp;
            return false;
        }
    }
    // The umask shapes newly created files only; a leftover temporary file keeps its old mode
    // until this call.
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        *error = "cannot write " + path_ + ": " + ec.message();
        return false;
    }
    return true;
}
