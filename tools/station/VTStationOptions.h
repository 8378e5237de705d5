#pragma once
// The command line of vantle-station.

#include <string>

struct VTStationOptions {
    int port = 0; // 0: any free port
    std::string writeConfig;
    int songSeconds = 0;  // 0: each song its own length (20 to 60 s)
    std::string cacheDir; // empty: $XDG_CACHE_HOME/vantle-station
    bool noCache = false;
    bool forceWav = false;
    int adEvery = 3; // one advertisement in every N new lists; 0: none
    bool notice = false;
    bool control = false;
    bool scrobble = false; // the written config scrobbles to the station's stand-ins
    bool quiet = false;
    bool unplayableFirst = false;     // every new list starts with a song whose audio is plain text
    std::string password;             // empty: a random one per run
    std::string captcha;              // empty: a random word per run
    std::string session;              // a login session accepted from the start (tests)
    std::string state;                // the state file kept between runs; empty: none
    std::string cookieDomain = "dot"; // dot: ".127.0.0.1", host: "127.0.0.1", none: no Domain
    // Faults.
    std::string failMode = "500";
    std::string failScope = "api";
    double failRate = 0;
    int failNext = 0;

    // Reads argv; on a bad or unknown argument returns false with a message in *error.
    bool parse(int argc, char** argv, std::string* error);
    static std::string usage();
};
