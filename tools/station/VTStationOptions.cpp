/*
 * Turns the command line into option fields. parse() looks each argument up in one of two tables:
 * flags, which set a bool, and valued options, whose handler stores the text or number and reports
 * whether it is acceptable. The first failure stops the loop with a message in *error. The --stall
 * and --garbage shorthands are worked out after the loop, because they depend on the other fault
 * options wherever those stand.
 */
#include "VTStationOptions.h"

#include "VTFaultInjector.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace {
// Accepts the text only if strtol consumes all of it: "12x" stops at x and fails. Empty text needs
// its own test, since there *end is already the terminator. A number too large for long is clamped
// to its limit, which the range check then rejects. *out changes only on success.
bool toInt(const std::string& text, int min, int max, int* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < min || v > max)
        return false;
    *out = int(v);
    return true;
}

bool toRate(const std::string& text, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated range so that "nan", which strtod accepts, fails too: every comparison
    // with NaN is false.
    if (text.empty() || *end != '\0' || !(v >= 0.0 && v <= 1.0))
        return false;
    *out = v;
    return true;
}
} // namespace

// Serves both as the answer to --help and as the tail of the unknown-option message. Limits quoted
// here, such as 6 to 600 seconds, are enforced separately in parse(), so change both together.
std::string VTStationOptions::usage() {
    return "Usage: vantle-station [options]\n"
           "A local stand-in of the radio service for Vantle, on 127.0.0.1 over plain HTTP.\n"
           "\n"
           "  --port N              listen on port N (0, the default, picks a free one)\n"
           "  --write-config FILE   write a Vantle config pointing every host at the station\n"
           "  --scrobble            the config also scrobbles to the station's ListenBrainz and Last.fm\n"
           "  --song-seconds N      make every song N seconds long (6 to 600)\n"
           "  --cache-dir DIR       keep the encoded songs there (default $XDG_CACHE_HOME/vantle-station)\n"
           "  --no-cache            make the songs afresh in a temporary folder\n"
           "  --wav                 serve WAV instead of MP3\n"
           "  --ads N               an advertisement in every N-th new list (0: none; default 3)\n"
           "  --notice              offer one service notice to a client that has seen none\n"
           "  --state FILE          keep the password, logins, likes and bans there between runs\n"
           "  --password TEXT       the demo account's password (default: random, or the saved one)\n"
           "  --captcha WORD        the captcha text (letters; default: random per run)\n"
           "  --session TOKEN       accept the login cookie dbcl2=<user id>:TOKEN from the start\n"
           "  --cookie-domain KIND  Domain of the login cookies: dot (.127.0.0.1), host or none\n"
           "  --control             enable /_control/ (fault switches and the request log) for tests\n"
           "  --quiet               no line per request\n"
           "Faults (the next requests, or a share of them, fail):\n"
           "  --fail-mode MODE      500, garbage (not JSON), stall (never answer), refuse ({\"r\":1}),\n"
           "                        missing (404), broken (audio that does not decode) or mixed (audio:\n"
           "                        missing and broken in turn; others: 500 and garbage in turn)\n"
           "  --fail-scope SCOPE    playlist, api (every service endpoint; default), songs (playlists\n"
           "                        and audio), audio or all\n"
           "  --fail-rate P         each request in scope fails with probability P\n"
           "  --fail-next N         the next N requests in scope fail\n"
           "  --stall               as --fail-mode stall, for every request unless --fail-next is given\n"
           "  --unplayable-first    every new list starts with the same song, whose audio is an\n"
           "                        answer of plain text (status 200)\n"
           "  --garbage             as --fail-mode garbage, likewise\n";
}

// Returns false for --help as well as for errors, with the text to show in *error. Options before
// the failing one have already been stored, and several handlers store their value before checking
// it, so the fields are usable only after true.
bool VTStationOptions::parse(int argc, char** argv, std::string* error) {
    bool stall = false, garbage = false;
    std::map<std::string, std::function<bool(const std::string&)>> valued = {
        {"--port", [&](const std::string& v) { return toInt(v, 0, 65535, &port); }},
        {"--write-config",
         [&](const std::string& v) {
             writeConfig = v;
             return !v.empty();
         }},
        {"--song-seconds", [&](const std::string& v) { return toInt(v, 6, 600, &songSeconds); }},
        {"--cache-dir",
         [&](const std::string& v) {
             cacheDir = v;
             return !v.empty();
         }},
        {"--state",
         [&](const std::string& v) {
             state = v;
             return !v.empty();
         }},
        {"--ads", [&](const std::string& v) { return toInt(v, 0, 1000, &adEvery); }},
        {"--password",
         [&](const std::string& v) {
             password = v;
             // The client's form encoder leaves "&" and "=" unescaped, so they cannot be in a password.
             return !v.empty() && v.find_first_of("&=") == std::string::npos;
         }},
        {"--captcha",
         [&](const std::string& v) {
             captcha = v;
             // Plain ASCII ranges keep the test independent of the locale. An empty word passes
             // the loop, hence the length test after it.
             for (char c : v)
                 if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                     return false;
             return !v.empty() && v.size() <= 8;
         }},
        {"--session",
         [&](const std::string& v) {
             session = v;
             for (char c : v)
                 if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                     return false;
             // Eight or more ASCII letters and digits: "abcd1234" passes, "abc" does not.
             // Excluding the colon keeps the token distinct from the user id in the cookie.
             return v.size() >= 8;
         }},
        {"--cookie-domain",
         [&](const std::string& v) {
             cookieDomain = v;
             return v == "dot" || v == "host" || v == "none";
         }},
        {"--fail-mode",
         [&](const std::string& v) {
             failMode = v;
             return VTFaultInjector::validMode(v);
         }},
        {"--fail-scope",
         [&](const std::string& v) {
             failScope = v;
             return VTFaultInjector::validScope(v);
         }},
        {"--fail-rate", [&](const std::string& v) { return toRate(v, &failRate); }},
        {"--fail-next", [&](const std::string& v) { return toInt(v, 0, 1000000, &failNext); }},
    };
    // Most entries point at members; stall and garbage are locals, read once the loop is done.
    std::map<std::string, bool*> flags = {
        {"--no-cache", &noCache}, {"--wav", &forceWav},      {"--notice", &notice},
        {"--control", &control},  {"--scrobble", &scrobble}, {"--quiet", &quiet},
        {"--stall", &stall},      {"--garbage", &garbage},   {"--unplayable-first", &unplayableFirst}};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        const auto eq = arg.find('=');
        // Splits at the first equals sign, so "--cache-dir=/a=b" gives the value "/a=b".
        // "--state=" counts as having a value, an empty one, which its handler rejects.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (arg == "--help" || arg == "-h") {
            *error = usage();
            return false;
        }
        // A flag written with a value, such as "--wav=1", skips this branch, is not found among
        // the valued options either and ends as an unknown option.
        if (auto f = flags.find(arg); f != flags.end() && !hasValue) {
            *f->second = true;
            continue;
        }
        auto v = valued.find(arg);
        if (v == valued.end()) {
            *error = "unknown option " + arg + "\n" + usage();
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                *error = "option " + arg + " needs a value";
                return false;
            }
            // Takes the next argument even if it begins with dashes, and moves i past it so that
            // the loop does not read it as an option.
            value = argv[++i];
        }
        if (!v->second(value)) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
            *error = "bad value for " + arg + ": " + value;
            return false;
        }
    }
    // The shorthand replaces any --fail-mode, and stall wins if both are given. The rate becomes 1
    // only when neither a count nor a rate is set: "--stall --fail-next 3" keeps its count of 3,
    // and "--garbage --fail-rate 0.2" keeps 0.2.
    if (stall || garbage) {
        failMode = stall ? "stall" : "garbage";
        if (failNext == 0 && failRate == 0)
            failRate = 1.0;
    }
    return true;
}
