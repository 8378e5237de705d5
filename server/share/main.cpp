// vantle-share-server: makes the short links that Vantle shares, and serves their pages.
//
//   vantle-share-server --config FILE    (or VANTLE_SHARE_CONFIG=FILE)
//
// The share key and IV come from the config file or from VANTLE_SHARE_KEY / VANTLE_SHARE_IV;
// there is deliberately no command-line option for them (the command line is visible to every
// user of the machine). SIGTERM and SIGINT end it cleanly: requests in flight finish and every
// share that was answered is on disk.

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
const char* kUsage = "usage: vantle-share-server --config FILE\n"
                     "The config is a JSON object (see server/share/README.md); the share key and IV are\n"
                     "read from it or from VANTLE_SHARE_KEY and VANTLE_SHARE_IV.\n";
}

int main(int argc, char** argv) {
    std::string configPath;
    if (const char* env = std::getenv("VANTLE_SHARE_CONFIG"); env && *env)
        configPath = env;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--config" || arg == "-c") && i + 1 < argc) {
            configPath = argv[++i];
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
    struct stat st {};
    if (::stat(configPath.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)))
        std::fprintf(stderr,
                     "vantle-share-server: warning: %s is readable by others; keep the share key "
                     "in a file only its owner can read, or in the environment\n",
                     configPath.c_str());

    // Signals are taken by one thread with sigwait; every other thread has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto store = VTShareStore::open(config.database, &error);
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
        std::thread waiter([&server, &signals, &stopping] {
            int sig = 0;
            sigwait(&signals, &sig);
            stopping = true;
            std::printf("vantle-share-server: signal %d, stopping\n", sig);
            std::fflush(stdout);
            server.stop();
        });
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
