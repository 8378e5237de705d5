// Share server figures on this machine, in one run, each phase repeated (runs, default 3) and
// printed as min / median / max:
//   1. hello world: GET / of a plain cpp-httplib server and of the share server's HTTP layer (the
//      ceilings), unattacked and with the slow clients of phase 4;
//   2. pages: GET /s/<code>, over 1000 stored shares;
//   3. shares: GET /?key=...&sid=..., each a new song, each stored durably;
//   4. pages again while 300 slow clients each send a header byte every 2 s (reconnecting when
//      cut), with /healthz probed on fresh connections every 20 ms;
//   5. memory: one client sending 300 MB of header lines; the server's resident size before, at
//      its peak and after;
//   6. with VANTLE_BENCH_POSTGRESQL (a libpq connection string; bench/share/with-postgres.sh makes
//      a throw-away cluster): shares on one instance and on two instances of one database.
// Phases 2-5 run for this build's server and, with VANTLE_BENCH_BASELINE_SERVER (the path of
// another build of vantle-share-server, e.g. the previous release), for that one too.
// The servers run as child processes pinned to the same server cores (default 0-3, or
// VANTLE_BENCH_SERVER_CPUS), the load client on other cores (default 4-11, or
// VANTLE_BENCH_CLIENT_CPUS), everything on 127.0.0.1. Each phase is bounded in time and count.
//
// Goals: pages >= 50 % of hello world, p99 <= 10 ms; >= 2000 shares/s; under the slow clients
// /healthz p99 <= 50 ms and pages >= 80 % of the unattacked rate; <= +16 MiB for 300 MB of headers.
//
//   bench_share [seconds-per-phase] [runs]

#include "VTHttpServer.h"
#include "VTShareCrypto.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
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
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

constexpr const char* kKey = "bench-key-of-thirty-two-bytes!!!";
constexpr const char* kIV = "bench-iv-sixteen";
constexpr int kConnections = 32;
constexpr int kServerThreads = 32;
constexpr int kSlowClients = 300;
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
template <typename Next> Figures load(const std::vector<int>& ports, double seconds, Next next) {
    std::atomic<std::size_t> counter = 0;
    std::atomic<std::size_t> failed = 0;
    std::vector<std::vector<float>> latencies(kConnections);
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    const auto begin = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kConnections; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", ports[std::size_t(t) % ports.size()]);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_url_encode(false);
            client.set_read_timeout(10, 0);
            auto& mine = latencies[std::size_t(t)];
            mine.reserve(200000);
            while (Clock::now() < deadline) {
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
        f.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return f;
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
    std::signal(SIGTERM, [](int) { _exit(0); });
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}

// 300 clients that each hold a request head open, sending one header byte every 2 s; a client
// whose connection is cut connects again, as an attacker would.
class SlowCrowd {
public:
    SlowCrowd(int port, int clients) : port_(port), fds_(std::size_t(clients), -1) {
        thread_ = std::thread([this] { loop(); });
    }
    ~SlowCrowd() {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    std::size_t reconnects() const { return reconnects_; }

private:
    int open() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        const char head[] = "GET /s/0123456789 HTTP/1.1\r\nHost: share.example\r\nX-Slow: ";
        send(fd, head, sizeof head - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        return fd;
    }
    void loop() {
        for (auto& fd : fds_)
            fd = open();
        while (!stop_) {
            for (auto& fd : fds_) {
                char buffer[512];
                const bool dead = fd < 0 || recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0 ||
                                  send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
                if (dead) {
                    if (fd >= 0)
                        close(fd);
                    fd = open();
                    ++reconnects_;
                }
            }
            for (int i = 0; i < 20 && !stop_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    int port_;
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reconnects_{0};
    std::thread thread_;
};

// GET /healthz on a fresh connection every 20 ms, as a load balancer's health check; a probe with
// no answer within 2 s counts as 2000 ms.
class HealthProbe {
public:
    explicit HealthProbe(int port, std::string path = "/healthz") : port_(port), path_(std::move(path)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                httplib::Client client("127.0.0.1", port_);
                client.set_connection_timeout(2, 0);
                client.set_read_timeout(2, 0);
                const auto t0 = Clock::now();
                const auto r = client.Get(path_);
                const float ms = std::chrono::duration<float, std::milli>(Clock::now() - t0).count();
                latencies_.push_back(r && r->status == 200 ? ms : 2000.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    // Stops probing; the 99th percentile in milliseconds.
    double finish() {
        stop_ = true;
        thread_.join();
        std::sort(latencies_.begin(), latencies_.end());
        return latencies_.empty() ? 0
                                  : latencies_[std::min(latencies_.size() - 1, latencies_.size() * 99 / 100)];
    }

private:
    int port_;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::vector<float> latencies_;
    std::thread thread_;
};

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:"))
            return std::atol(line.c_str() + 6);
    return -1;
}

struct Flood {
    double sentMiB = 0;
    double beforeMiB = 0, peakMiB = 0, afterMiB = 0;
};

// One client sends up to 300 MB of header lines as fast as the server takes them (at most 60 s).
Flood headerFlood(int port, pid_t server) {
    Flood f;
    f.beforeMiB = double(rssKiB(server)) / 1024;
    std::atomic<bool> done = false;
    std::atomic<long> peak = 0;
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), rssKiB(server));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t sent = 0;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string head = "GET /healthz HTTP/1.1\r\nHost: share.example\r\n";
        std::string lines;
        while (lines.size() < 65536)
            lines += "X-Flood: " + std::string(100, 'a') + "\r\n";
        send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (sent < 300'000'000 && Clock::now() < deadline) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                continue;
            const ssize_t n = send(fd, lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n <= 0)
                break; // the server ended the connection
            sent += std::size_t(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    close(fd);
    done = true;
    sampler.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    f.sentMiB = double(sent) / (1 << 20);
    f.peakMiB = double(peak) / 1024;
    f.afterMiB = double(rssKiB(server)) / 1024;
    return f;
}

// One figure over the runs.
struct Spread {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const {
        auto v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    std::string text(const char* format = "%.0f") const {
        auto v = values;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return "-";
        char out[128], a[32], b[32], c[32];
        std::snprintf(a, sizeof a, format, v.front());
        std::snprintf(b, sizeof b, format, v[v.size() / 2]);
        std::snprintf(c, sizeof c, format, v.back());
        std::snprintf(out, sizeof out, "%s / %s / %s", a, b, c);
        return out;
    }
};

std::map<std::string, Spread> figures;
std::vector<std::string> order;

void record(const std::string& name, double value) {
    if (!figures.count(name))
        order.push_back(name);
    figures[name].add(value);
}

void writeConfig(const std::filesystem::path& path, bool baseline, const std::string& extra) {
    std::ofstream out(path);
    out << "{\"port\":0,\"shareKey\":\"" << kKey << "\",\"shareIV\":\"" << kIV
        << "\",\"database\":\"shares.db\",\"threads\":" << kServerThreads
        << ",\"shareRatePerMinute\":0,\"pageRatePerMinute\":0,\"logRequests\":false";
    if (!baseline)
        out << ",\"site\":\"http://music.example\",\"imageHosts\":[\"img.example\"],\"dailyShareQuota\":0"
               ",\"maxConnectionsPerAddress\":4096,\"maxConnections\":4096"
            << extra;
    out << "}\n";
    out.close();
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Seeds 1000 shares; their page targets.
std::vector<std::string> seed(int port, const VTShareCrypto& crypto, std::size_t base) {
    std::vector<std::string> pages;
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    for (std::size_t i = 0; i < 1000; ++i) {
        const auto r = client.Get(shareTarget(crypto, base + i));
        if (r && r->status == 200)
            pages.push_back("/s/" + r->body.substr(r->body.rfind('/') + 1));
    }
    return pages;
}

// Phases 2-5 for one server build; `label` names it in the figures.
bool benchServer(const std::string& label, const std::string& program, bool baseline,
                 const std::filesystem::path& dir, const std::vector<int>& cpus, double seconds, int runs,
                 const VTShareCrypto& crypto) {
    const auto folder = dir / label;
    std::filesystem::create_directories(folder);
    writeConfig(folder / "config.json", baseline, "");
    Child server;
    if (!server.start({program, "--config", (folder / "config.json").string()}, cpus)) {
        std::fprintf(stderr, "bench_share: %s did not start\n", label.c_str());
        return false;
    }
    const auto pages = seed(server.port, crypto, 10'000'000);
    if (pages.size() != 1000) {
        std::fprintf(stderr, "bench_share: %s stored %zu of 1000 seed shares\n", label.c_str(), pages.size());
        server.stop();
        return false;
    }
    const std::size_t perRun = std::size_t(std::max(20000.0, seconds * 12000));
    for (int run = 0; run < runs; ++run) {
        const auto p = load({server.port}, seconds, [&](std::size_t i) { return pages[i % pages.size()]; });
        record(label + ": pages/s", p.rate);
        record(label + ": pages p99 ms", p.p99);
        std::vector<std::string> shares(perRun);
        for (std::size_t i = 0; i < perRun; ++i)
            shares[i] = shareTarget(crypto, std::size_t(run) * perRun + i);
        const auto s = load({server.port}, seconds,
                            [&](std::size_t i) { return i < shares.size() ? shares[i] : std::string(); });
        record(label + ": durable shares/s", s.rate);
        record(label + ": shares p99 ms", s.p99);
        {
            SlowCrowd crowd(server.port, kSlowClients);
            std::this_thread::sleep_for(std::chrono::seconds(1)); // the crowd is in
            HealthProbe probe(server.port);
            const auto a =
                load({server.port}, seconds, [&](std::size_t i) { return pages[i % pages.size()]; });
            record(label + ": pages/s, 300 slow clients", a.rate);
            record(label + ": pages failed, 300 slow clients", double(a.failed));
            record(label + ": /healthz p99 ms, 300 slow clients", probe.finish());
            record(label + ": attacked / unattacked pages %", p.rate > 0 ? 100 * a.rate / p.rate : 0);
        }
    }
    // Once: the old server keeps what it took.
    const Flood f = headerFlood(server.port, server.pid);
    record(label + ": 300 MB of headers: MiB taken", f.sentMiB);
    record(label + ": 300 MB of headers: RSS before MiB", f.beforeMiB);
    record(label + ": 300 MB of headers: RSS peak - before MiB", f.peakMiB - f.beforeMiB);
    record(label + ": 300 MB of headers: RSS after - before MiB", f.afterMiB - f.beforeMiB);
    const int code = server.stop();
    record(label + ": exit code after SIGTERM", code);
    return true;
}

// Shares on one and on two instances of one PostgreSQL database.
void benchPostgres(const std::string& conninfo, const std::filesystem::path& dir,
                   const std::vector<int>& cpus, double seconds, int runs, const VTShareCrypto& crypto) {
    const auto folder = dir / "pg";
    std::filesystem::create_directories(folder);
    std::string quoted;
    for (const char c : conninfo)
        quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    writeConfig(folder / "config.json", false, ",\"store\":\"postgresql\",\"postgresql\":\"" + quoted + "\"");
    Child a, b;
    if (!a.start({VANTLE_SHARE_SERVER_PATH, "--config", (folder / "config.json").string()}, cpus) ||
        !b.start({VANTLE_SHARE_SERVER_PATH, "--config", (folder / "config.json").string()}, cpus)) {
        std::fprintf(stderr, "bench_share: the PostgreSQL instances did not start\n");
        a.stop();
        b.stop();
        return;
    }
    const std::size_t perRun = std::size_t(std::max(20000.0, seconds * 12000));
    for (int run = 0; run < runs; ++run) {
        for (const int instances : {1, 2}) {
            std::vector<std::string> shares(perRun);
            const std::size_t base = 50'000'000 + (std::size_t(run) * 2 + std::size_t(instances)) * perRun;
            for (std::size_t i = 0; i < perRun; ++i)
                shares[i] = shareTarget(crypto, base + i);
            const std::vector<int> ports =
                instances == 1 ? std::vector<int>{a.port} : std::vector<int>{a.port, b.port};
            const auto s = load(ports, seconds,
                                [&](std::size_t i) { return i < shares.size() ? shares[i] : std::string(); });
            const std::string name = "postgresql, " + std::to_string(instances) + " instance(s): ";
            record(name + "durable shares/s", s.rate);
            record(name + "shares p99 ms", s.p99);
        }
    }
    a.stop();
    b.stop();
}
// The same hello world on the share server's HTTP layer, with its default bounds.
int beastHelloServer() {
    VTHttpLimits limits;
    limits.workers = kServerThreads;
    limits.maxConnections = 4096;
    limits.maxPerAddress = 4096;
    VTHttpServer server(
        limits, VTTrustedProxies(),
        [](const VTHttpRequest&, bool) {
            VTHttpResponse r;
            r.body = "Hello World!";
            return std::optional<VTHttpResponse>(std::move(r));
        },
        nullptr);
    const int port = server.bind();
    std::signal(SIGTERM, [](int) { _exit(0); });
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.run();
    return 0;
}

// Hello world on one HTTP layer, unattacked and with the slow clients.
void benchHello(const std::string& label, const std::string& flag, const std::vector<int>& cpus,
                double seconds, int runs) {
    Child hello;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!hello.start({self, flag}, cpus)) {
        std::fprintf(stderr, "bench_share: %s did not start\n", label.c_str());
        return;
    }
    for (int run = 0; run < runs; ++run) {
        const auto h = load({hello.port}, seconds, [](std::size_t) { return std::string("/"); });
        record(label + ": req/s", h.rate);
        record(label + ": p99 ms", h.p99);
        SlowCrowd crowd(hello.port, kSlowClients);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        HealthProbe probe(hello.port, "/");
        const auto a = load({hello.port}, seconds, [](std::size_t) { return std::string("/"); });
        record(label + ": req/s, 300 slow clients", a.rate);
        record(label + ": probe p99 ms, 300 slow clients", probe.finish());
    }
    hello.stop();
}
} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--hello-server") == 0)
        return helloServer();
    if (argc > 1 && std::strcmp(argv[1], "--hello-beast") == 0)
        return beastHelloServer();
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const auto serverCpus = parseCpus(std::getenv("VANTLE_BENCH_SERVER_CPUS"), "0-3");
    const auto clientCpus = parseCpus(std::getenv("VANTLE_BENCH_CLIENT_CPUS"), "4-11");
    const char* baseline = std::getenv("VANTLE_BENCH_BASELINE_SERVER");
    const char* postgres = std::getenv("VANTLE_BENCH_POSTGRESQL");
    std::signal(SIGPIPE, SIG_IGN);

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vantle-bench-share-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::printf("share server bench: servers on cpus %s, load client on cpus %s, %d connections, %.0f s a "
                "phase, %d runs; figures min / median / max\n",
                cpuText(serverCpus).c_str(), cpuText(clientCpus).c_str(), kConnections, seconds, runs);
    std::fflush(stdout);
    pin(clientCpus);
    const VTShareCrypto crypto(kKey, kIV);

    benchHello("hello world, cpp-httplib", "--hello-server", serverCpus, seconds, runs);
    benchHello("hello world, Beast layer", "--hello-beast", serverCpus, seconds, runs);
    bool ok =
        benchServer("this build", VANTLE_SHARE_SERVER_PATH, false, dir, serverCpus, seconds, runs, crypto);
    if (baseline && *baseline)
        ok = benchServer("baseline", baseline, true, dir, serverCpus, seconds, runs, crypto) && ok;
    if (postgres && *postgres)
        benchPostgres(postgres, dir, serverCpus, seconds, runs, crypto);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);

    for (const auto& name : order)
        std::printf("%-58s %s\n", name.c_str(),
                    figures[name].text(name.find("ms") != std::string::npos ? "%.2f" : "%.0f").c_str());
    const double hello_ = figures["hello world, Beast layer: req/s"].median();
    const double pages = figures["this build: pages/s"].median();
    std::printf("pages at %.0f %% of the Beast hello world, %.0f %% of the cpp-httplib one (medians; goal >= "
                "50 %%)\n",
                hello_ > 0 ? 100 * pages / hello_ : 0,
                100 * pages / std::max(1.0, figures["hello world, cpp-httplib: req/s"].median()));
    if (figures.count("baseline: pages/s"))
        std::printf(
            "pages this build / baseline: %.2f; durable shares this build / baseline: %.2f (medians)\n",
            pages / std::max(1.0, figures["baseline: pages/s"].median()),
            figures["this build: durable shares/s"].median() /
                std::max(1.0, figures["baseline: durable shares/s"].median()));
    return ok ? 0 : 1;
}
