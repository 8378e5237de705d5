// vantle-station: a local stand-in of the radio service, so that Vantle plays without internet.
//
// Prints, in this order: what it made, the demo account and captcha text, where the config went,
// and last "listening on http://127.0.0.1:<port>", once requests are accepted. Then one line per
// request. SIGINT or SIGTERM ends it.

#include "VTAudioLibrary.h"
#include "VTFaultInjector.h"
#include "VTPlaylistPlanner.h"
#include "VTRequestLog.h"
#include "VTShareCipher.h"
#include "VTStationAccounts.h"
#include "VTStationArtwork.h"
#include "VTStationCatalog.h"
#include "VTStationOptions.h"
#include "VTStationServer.h"
#include "VTStationState.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {
// Takes the first variable that is set and not empty, so with only HOME=/home/u the result is
// /home/u/.cache/vantle-station. With neither set it returns an empty path, the same value that
// options.noCache gives, and main's summary then names no cache.
std::string defaultCacheDir() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        return std::string(xdg) + "/vantle-station";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.cache/vantle-station";
    return {};
}

// Writes the config atomically and readable by the owner only: it holds the share key.
bool writeConfig(const std::string& path, const std::string& base, const std::string& key,
                 const std::string& iv, const VTStationScrobble* scrobble, std::string* error) {
    nlohmann::json config = nlohmann::json::object();
    // One server answers for every service, so each of these keys gets the same address and the
    // request path does the sorting.
    for (const char* k : {"webBase", "musicDataBase", "imageBase", "musicSiteBase", "mainSiteBase",
                          "microblogBase", "catalogueBase", "noticeBase", "shareBase", "websiteBase",
                          "fanfouBase", "sinaWeiboBase", "twitterBase", "facebookBase"})
        config[k] = base;
    config["shareKey"] = key;
    config["shareIV"] = iv;
    if (scrobble) {
        // This run's stand-in credentials: the application's Last.fm key and secret, and the
        // user's ListenBrainz token and Last.fm session as a connected program holds them.
        for (const char* k : {"listenBrainzBase", "lastfmBase", "lastfmAuthBase"})
            config[k] = base;
        const VTStationScrobble::Credentials& c = scrobble->credentials();
        config["listenBrainzToken"] = c.listenBrainzToken;
        config["lastfmApiKey"] = c.lastfmApiKey;
        config["lastfmSecret"] = c.lastfmSecret;
        config["lastfmSessionKey"] = c.lastfmSessionKey;
    }
    // The temporary file sits beside the target, so the rename stays on one filesystem and
    // replaces the old config in one step. A reader sees either the old file or the new one, and a
    // failure before the rename leaves the old one as it was.
    const std::string tmp = path + ".tmp";
    {
        // The mask applies when the file is created: 0666 without 077 gives 0600, so a new file is
        // private before its first byte. It belongs to the whole process, so it is put back at
        // once, and main calls this before it starts the serving thread.
        const mode_t old = umask(077);
        // The stream lives only in this block, so its destructor flushes and closes the file
        // before the rename below.
        std::ofstream out(tmp, std::ios::trunc);
        umask(old);
        if (!out) {
            *error = "cannot write " + tmp;
            return false;
        }
        out << config.dump(2) << '\n';
        if (!out) {
            *error = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    // The mask does nothing for a .tmp file that already exists, which keeps its mode when
    // truncated; this sets 0600 before the file takes its final name.
    std::filesystem::permissions(
        tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        *error = "cannot write " + path + ": " + ec.message();
        return false;
    }
    return true;
}
} // namespace

// NOLINTNEXTLINE(bugprone-exception-escape): an exception ends the tool with terminate's message
int main(int argc, char** argv) {
    VTStationOptions options;
    std::string error;
    // A request for help also comes back as false, with the usage text as the error. It goes to
    // stdout with exit code 0; a real mistake goes to stderr with 2.
    if (!options.parse(argc, argv, &error)) {
        const bool help = error == VTStationOptions::usage();
        std::fputs(error.c_str(), help ? stdout : stderr);
        std::fputc('\n', help ? stdout : stderr);
        return help ? 0 : 2;
    }
    // A pipe would otherwise be fully buffered, and a program waiting for a line from stdout could
    // wait until the buffer filled.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Signals are taken by the main thread only (sigwait below), never inside a request.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // New threads inherit this mask, so it must be set before any thread starts. A signal that
    // arrives during the setup stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    VTRequestLog log(!options.quiet);
    const VTStationCatalog catalog = VTStationCatalog::demo(options.songSeconds);
    VTAudioLibrary audio;
    VTAudioLibrary::Options audioOptions;
    audioOptions.cacheDir =
        options.noCache ? std::string() : (options.cacheDir.empty() ? defaultCacheDir() : options.cacheDir);
    audioOptions.forceWav = options.forceWav;
    if (!audio.prepare(catalog.songs(), audioOptions, &error)) {
        std::fprintf(stderr, "vantle-station: cannot make the songs: %s\n", error.c_str());
        return 1;
    }
    const auto& st = audio.stats();
    char summary[512];
    // The joined cache text is a temporary that lives until this call ends, so its c_str() is
    // valid here. A very long cache path is cut to fit the buffer.
    std::snprintf(summary, sizeof summary,
                  "vantle-station: %d songs as %s; %d made and %d from the cache in %.1f s%s%s", st.songs,
                  st.mp3 ? "MP3 at 64, 128 and 192 kbps" : "WAV", st.made, st.fromCache, st.seconds,
                  audioOptions.cacheDir.empty() ? "" : " (cache ",
                  audioOptions.cacheDir.empty() ? "" : (audioOptions.cacheDir + ")").c_str());
    log.print(summary);
    if (!st.mp3)
        log.print("vantle-station: serving WAV: " + st.note);

    VTStationState state(options.state);
    const nlohmann::json saved = state.load();
    std::string savedPassword = saved.contains("password") && saved["password"].is_string()
                                    ? saved["password"].get<std::string>()
                                    : std::string();
    // A saved password with either character is dropped, so "ab&c" counts as none and the choice
    // below falls through to a random one.
    if (savedPassword.find_first_of("&=") != std::string::npos)
        savedPassword.clear();

    VTStationAccount demo;
    demo.alias = "demo@vantle.local";
    demo.password =
        !options.password.empty() ? options.password
        : !savedPassword.empty()
            ? savedPassword
            : VTStationAccounts::randomText(10, "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    demo.name = "演示用户";
    demo.userId = "58213907";
    demo.proStatus = "S";
    std::string word = options.captcha;
    // A given captcha is put in capitals, so "ab3d" becomes "AB3D". The cast matters because
    // toupper is undefined for negative char values.
    for (char& c : word)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (word.empty())
        word = VTStationAccounts::randomText(5, VTStationArtwork::captchaAlphabet());
    VTStationAccounts accounts(demo, word);
    if (!options.session.empty())
        accounts.addSession(options.session);

    VTPlaylistPlanner planner(catalog, options.adEvery);
    if (state.enabled()) {
        std::set<std::string> tokens;
        if (saved.contains("sessions") && saved["sessions"].is_array())
            for (const auto& t : saved["sessions"])
                if (t.is_string())
                    tokens.insert(t.get<std::string>());
        accounts.restoreSessions(tokens);
        planner.restore(saved.value("listeners", nlohmann::json::object()));
        // Each call writes the whole state, so a change in the accounts also saves the listeners.
        // It holds references to main's locals, which must outlive whatever calls it. A failed
        // save is logged and the station goes on.
        auto save = [&] {
            const nlohmann::json now = {{"version", 1},
                                        {"password", demo.password},
                                        {"sessions", accounts.sessions()},
                                        {"listeners", planner.saved()}};
            std::string why;
            if (!state.save(now, &why))
                log.print("vantle-station: " + why);
        };
        // The handlers are set only after both restores, so no save can run while the listeners
        // are still missing and overwrite them in the file.
        accounts.setChangeHandler(save);
        planner.setChangeHandler(save);
        // Saves once even if nothing changes later, so a password made at random in this run is
        // found by the next.
        save();
    }
    VTFaultInjector faults;
    // A count of failures takes precedence; the rate is looked at only when no count is given.
    if (options.failNext > 0)
        faults.failNext(options.failNext, options.failMode, options.failScope);
    else if (options.failRate > 0)
        faults.failRate(options.failRate, options.failMode, options.failScope);

    // A share key and IV for this run only; they go into the config file and nowhere else.
    const char* alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string shareKey = VTStationAccounts::randomText(32, alnum);
    const std::string shareIV = VTStationAccounts::randomText(16, alnum);
    const VTShareCipher cipher(shareKey, shareIV);

    // The scrobbling stand-ins answer always; --scrobble puts their credentials into the config.
    // The token holds "&", "=" and non-ASCII text on purpose: the client must carry it unchanged.
    VTStationScrobble::Credentials scrobbleCredentials;
    // The last two bytes are one UTF-8 character, so the token has 27 characters but 28 bytes.
    scrobbleCredentials.listenBrainzToken = VTStationAccounts::randomText(24, alnum) + "&=\xc3\xa9";
    scrobbleCredentials.lastfmApiKey = VTStationAccounts::randomText(32, alnum);
    scrobbleCredentials.lastfmSecret = VTStationAccounts::randomText(32, alnum);
    scrobbleCredentials.lastfmSessionKey = VTStationAccounts::randomText(32, alnum);
    VTStationScrobble scrobble(scrobbleCredentials, log);
    // The server keeps references to these objects, so it is declared after them and destroyed
    // before them. The values are matched by position and must follow the order of the fields in
    // Parts.
    VTStationServer server({options, catalog, audio, accounts, planner, faults, log, cipher, &scrobble});
    // Binding comes before the config is written because with port 0 the real port, and so base(),
    // is known only now.
    const int port = server.bind(options.port);
    if (port <= 0) {
        std::fprintf(stderr, "vantle-station: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    if (!options.writeConfig.empty()) {
        if (!writeConfig(options.writeConfig, server.base(), shareKey, shareIV,
                         options.scrobble ? &scrobble : nullptr, &error)) {
            std::fprintf(stderr, "vantle-station: %s\n", error.c_str());
            return 1;
        }
        log.print("vantle-station: config written to " + options.writeConfig);
    }
    log.print("vantle-station: demo account of this local station only: " + demo.alias + ", password " +
              demo.password);
    log.print("vantle-station: captcha text: " + word);
    // The text "no faults" serves as the test here, so it must stay the same as what describe()
    // returns.
    if (faults.describe() != "no faults")
        log.print("vantle-station: faults: " + faults.describe());

    // run() blocks until stop(), so it gets its own thread and main stays free to wait for a
    // signal.
    std::thread serving([&] { server.run(); });
    // The socket listens since bind(): connections made from now on wait for the accept loop.
    log.print("listening on " + server.base());

    int sig = 0;
    sigwait(&signals, &sig);
    log.print("vantle-station: stopping");
    // stop() must come before join(), which waits for run() to return. The join must happen too,
    // since destroying a thread that is still joinable ends the program with terminate.
    server.stop();
    serving.join();
    return 0;
}
