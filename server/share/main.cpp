// vantle-share-server: makes the short links that Vantle shares, and serves their pages.
//
//   vantle-share-server --config FILE               (or VANTLE_SHARE_CONFIG=FILE)
//   vantle-share-server --config FILE --remove CODE  takes a share down
//
// The share key and IV come from the config file or from VANTLE_SHARE_KEY / VANTLE_SHARE_IV;
// there is deliberately no command-line option for them (the command line is visible to every
// user of the machine). SIGTERM and SIGINT end it cleanly: requests in flight finish and every
// share that was answered is on disk. SIGHUP reads the config again (see VTShareServer::reload).

#include "VTShareServer.h"
#include "VTShareServerConfig.h"
#include "VTShareStore.h"

#include <pthread.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
const char* kUsage = "usage: vantle-share-server --config FILE [--remove CODE]\n"
                     "The config is a JSON object (see server/share/README.md); the share key and IV are\n"
                     "read from it or from VANTLE_SHARE_KEY and VANTLE_SHARE_IV. --remove takes the\n"
                     "share CODE down and exits.\n";

// A file that holds the key (or a database password) should be its owner's only.
void warnIfReadable(const std::string& path) {
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        std::fprintf(stderr,
                     "vantle-share-server: warning: %s is readable by others; keep the share key "
                     "in a file only its owner can read, or in the environment\n",
                     path.c_str());
}

int removeShare(const VTShareServerConfig& config, const std::string& code) {
    std::string error;
    auto store = VTShareStore::open(config, &error);
    if (!store) {
        std::fprintf(stderr, "vantle-share-server: %s\n", error.c_str());
        return 1;
    }
    // The code is checked before it is echoed: only the code alphabet reaches the output.
    const std::string shown = VTShareStore::isCode(code) ? code : "(not a code)";
    switch (store->remove(code)) {
    case VTShareStore::Removed::Removed:
        std::printf("vantle-share-server: removed %s\n", shown.c_str());
        return 0;
    case VTShareStore::Removed::NotFound:
        std::fprintf(stderr, "vantle-share-server: no share %s\n", shown.c_str());
        return 1;
    case VTShareStore::Removed::Failed:
        break;
    }
    std::fprintf(stderr, "vantle-share-server: the database failed; %s not removed\n", shown.c_str());
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    std::string configPath, removeCode;
    bool removing = false;
    if (const char* env = std::getenv("VANTLE_SHARE_CONFIG"); env && *env)
        configPath = env;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
            configPath = argv[++i];
        } else if (arg == "--remove" && i + 1 < argc) {
            removing = true;
            removeCode = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "vantle-share-server: unknown argument \"%s\"\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (configPath.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    VTShareServerConfig config;
    std::string error;
    if (!config.load(configPath, &error)) {
        std::fprintf(stderr, "vantle-share-server: %s\n", error.c_str());
        return 1;
    }
    warnIfReadable(configPath);
    warnIfReadable(config.secretFile);
    if (removing)
        return removeShare(config, removeCode);

    // Signals are taken by one thread with sigwait; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto store = VTShareStore::open(config, &error);
    if (!store) {
        std::fprintf(stderr, "vantle-share-server: %s\n", error.c_str());
        return 1;
    }
    {
        VTShareServer server(config, *store);
        config.shareKey.assign(config.shareKey.size(), '\0');
        config.shareIV.assign(config.shareIV.size(), '\0');
        const int port = server.bind();
        if (port <= 0) {
            std::fprintf(stderr, "vantle-share-server: cannot listen on %s:%d\n", config.listen.c_str(),
                         config.port);
            return 1;
        }
        std::atomic<bool> stopping = false;
        std::thread waiter([&server, &signals, &stopping, &configPath] {
            int sig = 0;
            for (;;) {
                sigwait(&signals, &sig);
                if (sig != SIGHUP || stopping)
                    break;
                VTShareServerConfig fresh;
                std::string why;
                if (fresh.load(configPath, &why)) {
                    server.reload(fresh);
                    std::printf("vantle-share-server: config read again\n");
                } else {
                    std::printf("vantle-share-server: config not read again, keeping the old one: %s\n",
                                why.c_str());
                }
                fresh.shareKey.assign(fresh.shareKey.size(), '\0');
                fresh.shareIV.assign(fresh.shareIV.size(), '\0');
                std::fflush(stdout);
            }
            stopping = true;
            std::printf("vantle-share-server: signal %d, stopping\n", sig);
            std::fflush(stdout);
            server.stop();
        });
        if (config.store == "postgresql")
            std::printf("vantle-share-server: database PostgreSQL\n");
        else
            std::printf("vantle-share-server: database %s\n", config.database.c_str());
        std::printf("listening on http://%s:%d\n", config.listen.c_str(), port);
        std::printf("vantle-share-server: short links under %s/s/\n", server.publicBase().c_str());
        std::fflush(stdout);
        server.run();
        // run() also returns when listening failed; the waiter is then woken by a signal of our own
        // (blocked everywhere, so at worst it stays pending until the process ends).
        if (!stopping)
            ::kill(::getpid(), SIGTERM);
        waiter.join();
    }
    store.reset(); // commits what waits, closes the database
    std::printf("vantle-share-server: stopped\n");
    return 0;
}
