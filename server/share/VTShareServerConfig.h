#pragma once
// The share server's configuration: a JSON file, with the share key and IV from the file or the
// environment (VANTLE_SHARE_KEY, VANTLE_SHARE_IV; the environment wins). The key and IV are never
// taken from the command line, never printed, and never part of an error text.

#include <cstddef>
#include <string>

struct VTShareServerConfig {
    std::string listen = "127.0.0.1";
    int port = 8610;        // 0: any free port
    std::string publicBase; // scheme and host of the short links; empty: http://<listen>:<port>
    std::string database;   // relative paths are read from the config file's folder
    std::string shareKey;   // up to 32 bytes
    std::string shareIV;    // up to 16 bytes
    // A JSON file whose "shareKey" and "shareIV" are used (its other keys are ignored), e.g. the
    // client's own config; relative to the config file's folder. Values in the file win over it.
    std::string secretFile;
    int threads = 16;
    std::size_t maxRequestBytes = 8192; // request target and body
    double shareRatePerMinute = 30;     // per client address; 0: no limit
    double shareBurst = 10;
    double pageRatePerMinute = 600;
    double pageBurst = 120;
    bool logRequests = true;

    // Reads `path`; false with a reason in `error` (the reason never holds the key or the IV).
    bool load(const std::string& path, std::string* error);
    // Checks values that came from the file or the environment.
    bool validate(std::string* error) const;
};
