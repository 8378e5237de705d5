#pragma once
// The share server's configuration: a JSON file, with the share key and IV from the file or the
// environment (VANTLE_SHARE_KEY, VANTLE_SHARE_IV; the environment wins). The key and IV are never
// taken from the command line, never printed, and never part of an error text.

#include <cstddef>
#include <string>
#include <vector>

struct VTShareServerConfig {
    std::string listen = "127.0.0.1";
    int port = 8610;              // 0: any free port
    std::string publicBase;       // scheme and host of the short links; empty: http://<listen>:<port>
    std::string store = "sqlite"; // or "postgresql"
    std::string database;         // SQLite file; relative paths are read from the config file's folder
    std::string postgresql;       // libpq connection string, for store "postgresql"
    int postgresqlConnections = 8;
    std::string shareKey; // up to 32 bytes
    std::string shareIV;  // up to 16 bytes
    // A JSON file whose "shareKey" and "shareIV" are used (its other keys are ignored), e.g. the
    // client's own config; relative to the config file's folder. Values in the file win over it.
    // Unset: the systemd credential $CREDENTIALS_DIRECTORY/secret when there is one.
    std::string secretFile;
    int threads = 16;
    std::size_t maxRequestBytes = 8192; // request target and body
    double shareRatePerMinute = 30;     // per client address; 0: no limit
    double shareBurst = 10;
    double pageRatePerMinute = 600;
    double pageBurst = 120;
    bool logRequests = true;

    // Where a share's album page and cover may point (see VTShareHosts).
    std::string site;
    std::vector<std::string> imageHosts;
    // Peers whose X-Forwarded-For names the client (see VTTrustedProxies).
    std::vector<std::string> trustedProxies;
    int dailyShareQuota = 200; // new shares per client key and UTC day; 0: none
    double expiryDays = 0;     // 0: shares never expire

    // The HTTP layer's bounds (see VTHttpServer).
    double headTimeoutSeconds = 10;
    int ioThreads = 2;
    int maxConnections = 1024;
    int maxConnectionsPerAddress = 32;
    int maxHeaderBytes = 8192;
    int maxHeaderCount = 64;
    int backlog = 128;

    // Reads `path`; false with a reason in `error` (the reason never holds the key or the IV).
    bool load(const std::string& path, std::string* error);
    // Checks values that came from the file or the environment.
    bool validate(std::string* error) const;
};
