/*
 * Loads the share server's settings from JSON and checks them before use. load() reads the main
 * file over the built-in defaults, fills a missing key or IV from the secret file, lets the
 * environment override both, completes the paths and ends with validate(). The first problem stops
 * it with one message, and members read up to then keep their new values, so a failed object
 * should not be used.
 */
#include "VTShareServerConfig.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// An absent key is a success and leaves *out as it was, which is how the defaults survive. The
// message names the key but not its value, since that may be the share key.
template <typename T> bool read(const nlohmann::json& j, const char* key, T* out, std::string* error) {
    if (!j.contains(key))
        return true;
    try {
        *out = j.at(key).get<T>();
        return true;
    } catch (const nlohmann::json::exception&) {
        *error = std::string("config: \"") + key + "\" has the wrong type";
        return false;
    }
}
} // namespace

bool VTShareServerConfig::load(const std::string& path, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read the config file " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, malformed text gives a discarded value, which is not an object either,
    // so one test covers both cases.
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) {
        *error = "the config file " + path + " is not a JSON object";
        return false;
    }
    // A misspelt name is reported instead of silently leaving its default in force. A new setting
    // must be added here as well as to the reads below.
    for (const auto& [key, value] : j.items()) {
        static const char* known[] = {
            "listen",     "secretFile",        "port",      "publicBase",      "database",
            "shareKey",   "shareIV",           "threads",   "maxRequestBytes", "shareRatePerMinute",
            "shareBurst", "pageRatePerMinute", "pageBurst", "logRequests"};
        bool found = false;
        for (const char* k : known)
            found = found || key == k;
        if (!found) {
            *error = "config: unknown key \"" + key + "\"";
            return false;
        }
    }
    if (!read(j, "listen", &listen, error) || !read(j, "port", &port, error) ||
        !read(j, "publicBase", &publicBase, error) || !read(j, "database", &database, error) ||
        !read(j, "shareKey", &shareKey, error) || !read(j, "shareIV", &shareIV, error) ||
        !read(j, "threads", &threads, error) || !read(j, "maxRequestBytes", &maxRequestBytes, error) ||
        !read(j, "shareRatePerMinute", &shareRatePerMinute, error) ||
        !read(j, "shareBurst", &shareBurst, error) ||
        !read(j, "pageRatePerMinute", &pageRatePerMinute, error) ||
        !read(j, "pageBurst", &pageBurst, error) || !read(j, "logRequests", &logRequests, error) ||
        !read(j, "secretFile", &secretFile, error))
        return false;
    // Empty when `path` is a bare file name; relative paths then stay relative to the working
    // directory.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!secretFile.empty()) {
        std::filesystem::path secretPath(secretFile);
        if (secretPath.is_relative())
            secretPath = folder / secretPath;
        std::ifstream secretIn(secretPath);
        std::stringstream secretText;
        secretText << secretIn.rdbuf();
        const nlohmann::json secrets = nlohmann::json::parse(secretText.str(), nullptr, false);
        if (!secretIn || !secrets.is_object()) {
            *error = "cannot read the secret file " + secretPath.string() + " as a JSON object";
            return false;
        }
        std::string key, iv;
        if (!read(secrets, "shareKey", &key, error) || !read(secrets, "shareIV", &iv, error))
            return false;
        // Key and IV are filled separately, so one may come from the main file and the other from
        // the secret file.
        if (shareKey.empty())
            shareKey = key;
        if (shareIV.empty())
            shareIV = iv;
    }
    // A variable that is set but empty counts as unset and does not erase the configured value.
    if (const char* k = std::getenv("VANTLE_SHARE_KEY"); k && *k)
        shareKey = k;
    if (const char* v = std::getenv("VANTLE_SHARE_IV"); v && *v)
        shareIV = v;
    // The default is set before the path is completed, so it too lands in the config file's
    // folder: /etc/vantle/share.json gives /etc/vantle/vantle-share.db.
    if (database.empty())
        database = "vantle-share.db";
    std::filesystem::path db(database);
    if (db.is_relative())
        database = (folder / db).string();
    while (!publicBase.empty() && publicBase.back() == '/')
        publicBase.pop_back();
    return validate(error);
}

bool VTShareServerConfig::validate(std::string* error) const {
    // Lengths are in bytes, not characters, and match the 32 and 16 byte buffers of VTShareCrypto,
    // which counts on this check.
    if (shareKey.empty() || shareKey.size() > 32) {
        *error = "the share key must be 1 to 32 bytes (\"shareKey\" or VANTLE_SHARE_KEY)";
        return false;
    }
    if (shareIV.empty() || shareIV.size() > 16) {
        *error = "the share IV must be 1 to 16 bytes (\"shareIV\" or VANTLE_SHARE_IV)";
        return false;
    }
    if (port < 0 || port > 65535) {
        *error = "config: \"port\" must be 0 to 65535";
        return false;
    }
    // The server casts this to an unsigned size for its thread pool, so a negative number must be
    // stopped here.
    if (threads < 1 || threads > 1024) {
        *error = "config: \"threads\" must be 1 to 1024";
        return false;
    }
    // This one value limits the request body, the request target and the decoded sealed key. A
    // negative number in the file wraps to a huge unsigned one and fails the upper bound.
    if (maxRequestBytes < 256 || maxRequestBytes > 65536) {
        *error = "config: \"maxRequestBytes\" must be 256 to 65536";
        return false;
    }
    if (!publicBase.empty() && !publicBase.starts_with("http://") && !publicBase.starts_with("https://")) {
        *error = "config: \"publicBase\" must be an http or https address";
        return false;
    }
    return true;
}
