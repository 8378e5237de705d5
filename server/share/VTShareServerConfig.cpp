/*
 * Loads the server's settings in layers and refuses them as a whole on the first problem. load()
 * checks the main JSON file's keys before it copies their values into the fields, then fills an
 * empty key or IV from a secret file, and lets the environment override both. Paths and the public
 * base are normalised after that, and validate() runs last, so it judges the values that will be
 * used. Fields are assigned along the way, so after a failed load the object may be half filled.
 */
#include "VTShareServerConfig.h"

#include "VTShareHosts.h"
#include "VTTrustedProxies.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// An absent key succeeds and leaves *out alone, which is how the defaults in the struct survive. A
// key that is present but null is not absent: the conversion throws and the load fails. The error
// names the key and never its value, since the same helper reads the share key and IV.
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
    // With exceptions switched off, a syntax error yields a discarded value, which is not an
    // object either. Malformed text, an empty file and a top-level array therefore all end in the
    // same refusal below.
    const nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) {
        *error = "the config file " + path + " is not a JSON object";
        return false;
    }
    // An unknown key is an error, so a misspelt limit cannot silently leave its default in force.
    // A new setting has to be added both here and to the read() chain: missing here, it is
    // refused; missing there, it is accepted and ignored.
    for (const auto& [key, value] : j.items()) {
        static const char* known[] = {"listen",
                                      "secretFile",
                                      "port",
                                      "publicBase",
                                      "store",
                                      "database",
                                      "postgresql",
                                      "postgresqlConnections",
                                      "shareKey",
                                      "shareIV",
                                      "threads",
                                      "maxRequestBytes",
                                      "shareRatePerMinute",
                                      "shareBurst",
                                      "pageRatePerMinute",
                                      "pageBurst",
                                      "logRequests",
                                      "site",
                                      "imageHosts",
                                      "trustedProxies",
                                      "dailyShareQuota",
                                      "expiryDays",
                                      "headTimeoutSeconds",
                                      "ioThreads",
                                      "maxConnections",
                                      "maxConnectionsPerAddress",
                                      "maxHeaderBytes",
                                      "maxHeaderCount",
                                      "backlog"};
        bool found = false;
        for (const char* k : known)
            found = found || key == k;
        if (!found) {
            *error = "config: unknown key \"" + key + "\"";
            return false;
        }
    }
    // The chain stops at the first failing read(), so the error belongs to that key and later
    // fields keep what they had.
    if (!read(j, "listen", &listen, error) || !read(j, "port", &port, error) ||
        !read(j, "publicBase", &publicBase, error) || !read(j, "database", &database, error) ||
        !read(j, "shareKey", &shareKey, error) || !read(j, "shareIV", &shareIV, error) ||
        !read(j, "threads", &threads, error) || !read(j, "maxRequestBytes", &maxRequestBytes, error) ||
        !read(j, "shareRatePerMinute", &shareRatePerMinute, error) ||
        !read(j, "shareBurst", &shareBurst, error) ||
        !read(j, "pageRatePerMinute", &pageRatePerMinute, error) ||
        !read(j, "pageBurst", &pageBurst, error) || !read(j, "logRequests", &logRequests, error) ||
        !read(j, "secretFile", &secretFile, error) || !read(j, "store", &store, error) ||
        !read(j, "postgresql", &postgresql, error) ||
        !read(j, "postgresqlConnections", &postgresqlConnections, error) || !read(j, "site", &site, error) ||
        !read(j, "imageHosts", &imageHosts, error) || !read(j, "trustedProxies", &trustedProxies, error) ||
        !read(j, "dailyShareQuota", &dailyShareQuota, error) || !read(j, "expiryDays", &expiryDays, error) ||
        !read(j, "headTimeoutSeconds", &headTimeoutSeconds, error) ||
        !read(j, "ioThreads", &ioThreads, error) || !read(j, "maxConnections", &maxConnections, error) ||
        !read(j, "maxConnectionsPerAddress", &maxConnectionsPerAddress, error) ||
        !read(j, "maxHeaderBytes", &maxHeaderBytes, error) ||
        !read(j, "maxHeaderCount", &maxHeaderCount, error) || !read(j, "backlog", &backlog, error))
        return false;
    // Empty when the path has no folder part, and then relative names stay relative to the working
    // directory.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // systemd's LoadCredential=secret:... hands the key file over without the service's user
    // being able to read where it is kept.
    if (const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
        secretFile.empty() && credentials && *credentials &&
        std::filesystem::exists(std::filesystem::path(credentials) / "secret"))
        secretFile = (std::filesystem::path(credentials) / "secret").string();
    // By now secretFile holds the configured name or, failing that, the systemd credential; with
    // neither, this step is skipped. A file that was named but cannot be read is an error, even if
    // the key and IV are already known from elsewhere.
    if (!secretFile.empty()) {
        std::filesystem::path secretPath(secretFile);
        if (secretPath.is_relative())
            secretPath = folder / secretPath;
        secretFile = secretPath.string();
        std::ifstream secretIn(secretPath);
        std::stringstream secretText;
        secretText << secretIn.rdbuf();
        const nlohmann::json secrets = nlohmann::json::parse(secretText.str(), nullptr, false);
        if (!secretIn || !secrets.is_object()) {
            *error = "cannot read the secret file " + secretPath.string() + " as a JSON object";
            return false;
        }
        // Read into locals first, so that the values only fill gaps. Other keys in this file are
        // not checked against the known list, because it may be another program's config.
        std::string key, iv;
        if (!read(secrets, "shareKey", &key, error) || !read(secrets, "shareIV", &iv, error))
            return false;
        // Key and IV are settled separately: with shareKey in the main file and both in the secret
        // file, the main file's key is used with the secret file's IV.
        if (shareKey.empty())
            shareKey = key;
        if (shareIV.empty())
            shareIV = iv;
    }
    // Applied last, so the environment beats both files. A variable that is set but empty counts
    // as unset and does not wipe a configured value.
    if (const char* k = std::getenv("VANTLE_SHARE_KEY"); k && *k)
        shareKey = k;
    if (const char* v = std::getenv("VANTLE_SHARE_IV"); v && *v)
        shareIV = v;
    if (database.empty())
        database = "vantle-share.db";
    // For a config at conf/share.json the default database becomes conf/vantle-share.db; an
    // absolute path is kept.
    std::filesystem::path db(database);
    if (db.is_relative())
        database = (folder / db).string();
    while (!publicBase.empty() && publicBase.back() == '/')
        publicBase.pop_back();
    return validate(error);
}

// Changes nothing in the config and stops at the first problem, so one run reports one error.
bool VTShareServerConfig::validate(std::string* error) const {
    // size() counts bytes, not characters, so a key with non-ASCII letters reaches the limit
    // sooner. The message gives the rule and leaves out the value.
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
    if (threads < 1 || threads > 1024) {
        *error = "config: \"threads\" must be 1 to 1024";
        return false;
    }
    // The field is unsigned: -1 in the file turns into a huge number and fails the upper bound.
    if (maxRequestBytes < 256 || maxRequestBytes > 65536) {
        *error = "config: \"maxRequestBytes\" must be 256 to 65536";
        return false;
    }
    if (store != "sqlite" && store != "postgresql") {
        *error = "config: \"store\" must be \"sqlite\" or \"postgresql\"";
        return false;
    }
    if (store == "postgresql" && postgresql.empty()) {
        *error = "config: \"postgresql\" (a connection string) is needed for the PostgreSQL store";
        return false;
    }
    // Integers are widened to double so that one table serves both kinds; the limits are
    // inclusive.
    struct Range {
        const char* name;
        double value, low, high;
    };
    for (const Range& r :
         {Range{"postgresqlConnections", double(postgresqlConnections), 1, 256},
          Range{"dailyShareQuota", double(dailyShareQuota), 0, 1e9}, Range{"expiryDays", expiryDays, 0, 1e6},
          Range{"headTimeoutSeconds", headTimeoutSeconds, 0.1, 600},
          Range{"ioThreads", double(ioThreads), 1, 64},
          Range{"maxConnections", double(maxConnections), 1, 1e6},
          Range{"maxConnectionsPerAddress", double(maxConnectionsPerAddress), 1, 1e6},
          Range{"maxHeaderBytes", double(maxHeaderBytes), 512, 65536},
          Range{"maxHeaderCount", double(maxHeaderCount), 4, 1000},
          Range{"backlog", double(backlog), 1, 65535}}) {
        // Written as "not inside" rather than "below or above", so a NaN, for which each
        // comparison is false, is refused as well.
        if (!(r.value >= r.low && r.value <= r.high)) {
            *error = std::string("config: \"") + r.name + "\" is out of range";
            return false;
        }
    }
    // Built only to run their own parsers over the settings, then dropped. A bad host or proxy
    // entry thus fails the load with the parser's reason.
    VTShareHosts hosts;
    VTTrustedProxies proxies;
    if (!hosts.configure(site, imageHosts, error) || !proxies.parse(trustedProxies, error))
        return false;
    if (!publicBase.empty() && !publicBase.starts_with("http://") && !publicBase.starts_with("https://")) {
        *error = "config: \"publicBase\" must be an http or https address";
        return false;
    }
    return true;
}
