// Share server throughput on this machine, beside a plain cpp-httplib hello-world server as the
// ceiling, in one run:
//   1. hello world: GET / of the plain server;
//   2. pages: GET /s/<code> of the share server, over 1000 stored shares;
//   3. shares: GET /?key=...&sid=..., each a new song, each stored durably (answered after the
//      commit reached the disk).
// Both servers run as child processes pinned to the same server cores (default 0-3, or
// VANTLE_BENCH_SERVER_CPUS), the load client on other cores (default 4-11, or
// VANTLE_BENCH_CLIENT_CPUS), everything on 127.0.0.1. Each phase is bounded in time and count.
//
// Targets: pages at >= 50 % of the hello-world rate with p99 <= 10 ms; >= 2000 shares/s.

#include "VTShareCrypto.h"

#include <httplib.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "bench-key-of-thirty-two-bytes!!!";
constexpr const char* kIV = "bench-iv-sixteen";
constexpr int kConnections = 32;
// A cpp-httplib worker stays with its connection while keep-alive lasts, so fewer threads than
// kConnections would leave some clients waiting for a free worker.
constexpr int kServerThreads = 32;
constexpr std::size_t kMaxRequestsPerPhase = 3'000'000;

// Turns a list of numbers and ranges into single CPU numbers: "0,2-4" gives 0, 2, 3, 4. An unset
// or empty variable takes the fallback, and a range written backwards adds nothing.
std::vector<int> parseCpus(const char* env, const char* fallback) {
    const char* text = env && *env ? env : fallback;
    std::vector<int> cpus;
    std::string s(text);
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t end = s.find(',', at);
        if (end == std::string::npos)
            end = s.size();
        const std::string part = s.substr(at, end - at);
        const std::size_t dash = part.find('-');
        // atoi stops at the dash, so "4-11" gives 4 here and 11 from the text after the dash.
        const int lo = std::atoi(part.c_str());
        const int hi = dash == std::string::npos ? lo : std::atoi(part.c_str() + dash + 1);
        for (int c = lo; c <= hi; ++c)
            cpus.push_back(c);
        at = end + 1;
    }
    return cpus;
}

void pin(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cpus)
        CPU_SET(c, &set);
    // Pid 0 means the calling thread. Threads it creates later and a program it execs inherit the
    // mask, while threads already running keep theirs.
    sched_setaffinity(0, sizeof set, &set);
}

std::string cpuText(const std::vector<int>& cpus) {
    std::string out;
    for (const int c : cpus) {
        if (!out.empty())
            out += ',';
        out += std::to_string(c);
    }
    return out;
}

// A child process pinned to `cpus`; its standard output is read until "listening on ...:<port>".
struct Child {
    pid_t pid = -1;
    int port = 0;

    // Forks, pins and execs the program, then blocks until it prints its port. Returns false if
    // the output ends without that line. argv[0] must be a path, as execv does not search PATH.
    bool start(const std::vector<std::string>& argv, const std::vector<int>& cpus) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            // Pinned before the exec, so every thread the server creates starts on these cores.
            pin(cpus);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only when execv fails. The child must not return from here, or a second copy
            // of the bench would run on; its exit closes the pipe, which ends the parent's wait.
            _exit(127);
        }
        // The parent has to drop its write end, otherwise fgets would never see the end of the
        // output when the child dies early.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, out)) {
            if (const char* at = std::strstr(line, "listening on http://127.0.0.1:")) {
                port = std::atoi(at + std::strlen("listening on http://127.0.0.1:"));
                break;
            }
        }
        // Keep draining the child's output so it never blocks on a full pipe.
        std::thread([out] {
            char buffer[4096];
            while (std::fread(buffer, 1, sizeof buffer, out) > 0) {
            }
            std::fclose(out);
        }).detach();
        return port > 0;
    }
    // Asks the child to end and reaps it, waiting as long as that takes. Gives its exit code, or
    // -1 if a signal killed it or there is no child; clearing pid makes a second call harmless.
    int stop() {
        if (pid <= 0)
            return -1;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// The rate and the percentiles cover successful requests only, and stay 0 when none succeeded.
struct Figures {
    double rate = 0;
    double p50 = 0, p99 = 0; // milliseconds
    std::size_t ok = 0, failed = 0;
};

// `next(i)` gives the i-th request target, or an empty text when the phase has run out of them.
template <typename Next> Figures load(int port, double seconds, Next next) {
    std::atomic<std::size_t> counter = 0;
    std::atomic<std::size_t> failed = 0;
    std::vector<std::vector<float>> latencies(kConnections);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kConnections; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            // The targets are already percent-encoded and must go out as built.
            client.set_url_encode(false);
            client.set_read_timeout(10, 0);
            // Each thread writes only its own list, so latencies need no lock; they are merged
            // after the joins.
            auto& mine = latencies[std::size_t(t)];
            mine.reserve(200000);
            while (Clock::now() < deadline) {
                // The shared counter hands out each index once, so no two threads send the same
                // share request.
                const std::size_t i = counter.fetch_add(1);
                if (i >= kMaxRequestsPerPhase)
                    break;
                const std::string target = next(i);
                if (target.empty())
                    break;
                const auto t0 = Clock::now();
                const auto r = client.Get(target);
                const auto t1 = Clock::now();
                if (!r || r->status != 200) {
                    ++failed;
                    continue;
                }
                mine.push_back(std::chrono::duration<float, std::milli>(t1 - t0).count());
            }
        });
    }
    for (auto& th : threads)
        th.join();
    // Measured after the joins: requests in flight at the deadline still count, and so does the
    // time they took.
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    std::vector<float> all;
    for (auto& v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.ok = all.size();
    f.failed = failed;
    f.rate = double(all.size()) / elapsed;
    if (!all.empty()) {
        f.p50 = all[all.size() / 2];
        // With 200 samples this is index 198 of the sorted list.
        f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf("%-36s %10.0f req/s   p50 %6.2f ms   p99 %6.2f ms   (%zu ok, %zu failed)\n", name, f.rate,
                f.p50, f.p99, f.ok, f.failed);
}

// Percent-encodes a form value, so that a space becomes %20 and an & inside a title becomes %26
// instead of starting a new field.
std::string pct(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        // char may be signed: a UTF-8 byte taken as negative would be invalid for isalnum and
        // would index outside `hex`.
        const auto u = uint8_t(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == ':' || c == '/')
            out += c;
        else
            out += {'%', hex[u >> 4], hex[u & 15]};
    }
    return out;
}

// Builds the request for song i. The sid is 1000000 + i in hex, f4240 for i = 0, so different
// indices name different songs.
std::string shareTarget(const VTShareCrypto& crypto, std::size_t i) {
    char sid[32];
    std::snprintf(sid, sizeof sid, "%zx", std::size_t(1000000) + i);
    const std::string form = "t=" + pct("Song number " + std::to_string(i) + " & friends") +
                             "&a=" + pct("晴天专辑") +
                             "&r=" + pct("Artist <" + std::to_string(i % 97) + ">") + "&s=" + sid +
                             "&ss=ab12&i=http://img.example/lpic/s" + std::to_string(i) +
                             ".jpg&al=http://music.example/subject/" + std::to_string(i / 10) + "/";
    return "/?key=" + crypto.seal(form) + "&sid=" + sid;
}

int helloServer() {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("Hello World!", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // Exits with code 0 straight from the handler; _exit is allowed there, exit is not.
    std::signal(SIGTERM, [](int) { _exit(0); });
    std::printf("listening on http://127.0.0.1:%d\n", port);
    // Output to a pipe is fully buffered; without the flush the parent would wait in start() for a
    // line that never arrives.
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hello-server") == 0)
        return helloServer();
    // At least one second; text that is not a number reads as 0 and so becomes 1.
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    const auto serverCpus = parseCpus(std::getenv("VANTLE_BENCH_SERVER_CPUS"), "0-3");
    const auto clientCpus = parseCpus(std::getenv("VANTLE_BENCH_CLIENT_CPUS"), "4-11");
    // A write to a connection the server has closed then fails as an error instead of ending the
    // bench.
    std::signal(SIGPIPE, SIG_IGN);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vantle-bench-share-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string config = (dir / "config.json").string();
    {
        std::ofstream out(config);
        out << "{\"port\":0,\"shareKey\":\"" << kKey << "\",\"shareIV\":\"" << kIV
            << "\",\"database\":\"shares.db\",\"threads\":" << kServerThreads
            << ",\"shareRatePerMinute\":0,\"pageRatePerMinute\":0,\"logRequests\":false}\n";
    }
    std::filesystem::permissions(config,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    std::printf(
        "share server bench: servers on cpus %s, load client on cpus %s, %d connections, %.0f s a phase\n",
        cpuText(serverCpus).c_str(), cpuText(clientCpus).c_str(), kConnections, seconds);
    Child hello, share;
    // The bench runs its own binary again as the hello server; this link finds it whatever the
    // working directory or argv[0].
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!hello.start({self, "--hello-server"}, serverCpus) ||
        !share.start({VANTLE_SHARE_SERVER_PATH, "--config", config}, serverCpus)) {
        std::fprintf(stderr, "bench_share: a server did not start\n");
        hello.stop();
        share.stop();
        return 1;
    }
    // Done before the load threads exist, since they inherit this mask from the main thread.
    pin(clientCpus);
    const VTShareCrypto crypto(kKey, kIV);

    // Seed 1000 shares for the page phase.
    std::vector<std::string> pages;
    {
        httplib::Client client("127.0.0.1", share.port);
        client.set_url_encode(false);
        for (std::size_t i = 0; i < 1000; ++i) {
            // Seed songs start at index 10,000,000, well past the 60,000 requests of a default
            // share phase, so that phase still sends new songs.
            const auto r = client.Get(shareTarget(crypto, 10'000'000 + i));
            if (r && r->status == 200)
                pages.push_back("/s/" + r->body.substr(r->body.rfind('/') + 1));
        }
    }
    if (pages.size() != 1000) {
        std::fprintf(stderr, "bench_share: seeding stored %zu of 1000 shares\n", pages.size());
        hello.stop();
        share.stop();
        return 1;
    }
    // Distinct share requests, sealed before the clock starts.
    std::vector<std::string> shares(std::size_t(std::max(20000.0, seconds * 12000)));
    for (std::size_t i = 0; i < shares.size(); ++i)
        shares[i] = shareTarget(crypto, i);

    const Figures h = load(hello.port, seconds, [](std::size_t) { return std::string("/"); });
    print("hello world (ceiling)", h);
    const Figures p = load(share.port, seconds, [&](std::size_t i) { return pages[i % pages.size()]; });
    print("share pages /s/<code>", p);
    // When the prepared requests run out, the empty text ends the phase early; the rate stays
    // right because it divides by the time really taken.
    const Figures s = load(share.port, seconds,
                           [&](std::size_t i) { return i < shares.size() ? shares[i] : std::string(); });
    print("share requests (stored durably)", s);

    hello.stop();
    // The server has exited before its directory is removed, and its exit code is kept for the
    // last line of the report.
    const int shareExit = share.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    const double ratio = h.rate > 0 ? p.rate / h.rate : 0;
    std::printf("pages at %.0f %% of the hello-world rate (target >= 50 %%): %s\n", ratio * 100,
                ratio >= 0.5 ? "met" : "NOT MET");
    std::printf("page p99 %.2f ms (target <= 10 ms): %s\n", p.p99, p.p99 <= 10 ? "met" : "NOT MET");
    std::printf("durable shares %.0f /s on %zu server cpus (target >= 2000 /s): %s\n", s.rate,
                serverCpus.size(), s.rate >= 2000 ? "met" : "NOT MET");
    std::printf("share server exit code after SIGTERM: %d\n", shareExit);
    return 0;
}
