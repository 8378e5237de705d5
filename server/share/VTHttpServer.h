#pragma once
// An HTTP/1.1 server (Boost.Beast on Asio) that bounds every resource a client can hold:
//
// - connections: at most `maxConnections` open, at most `maxPerAddress` from one address (trusted
//   proxies are exempt from the per-address cap); one over either cap gets a 503 and is closed at
//   once, so the kernel's accept queue (`backlog`) never fills while the server is busy;
// - time: the whole request head (request line and headers) must arrive within `headTimeout` of the
//   connection opening or of the previous answer, however slowly its bytes trickle in; the body
//   and the answer get the same deadline;
// - memory: the request target is at most `maxTargetBytes`, the header fields at most
//   `maxHeaderBytes` together and `maxHeaderCount` in number, a body at most `maxBodyBytes`;
//   beyond those the connection gets 414, 431 or 413 and is closed before more is read;
// - threads: connections wait on `ioThreads` event threads, never on a thread of their own; a
//   complete request that cannot be answered at once runs on one of `workers` threads, with at
//   most `maxQueued` waiting (503 when full).
//
// Ambiguous framing is refused with 400 and the connection closed: more than one Content-Length,
// one that is not a plain number, any Transfer-Encoding (no route takes a body). `healthPath` is
// answered "ok" on the event thread, so it answers while every worker is busy.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VTTrustedProxies.h"

struct VTHttpRequest {
    std::string method;
    std::string target;       // as sent, with its query
    std::string path;         // the target before "?"
    std::string peer;         // the connection's address
    std::string forwardedFor; // every X-Forwarded-For field, joined with ","
};

struct VTHttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct VTHttpLimits {
    std::string listen = "127.0.0.1";
    int port = 0; // 0: any free port
    int backlog = 128;
    int ioThreads = 2;
    int workers = 16;
    std::size_t maxQueued = 256;
    std::size_t maxConnections = 1024;
    std::size_t maxPerAddress = 32;
    std::chrono::milliseconds headTimeout{10000};
    std::size_t maxTargetBytes = 8192;
    std::size_t maxHeaderBytes = 8192;
    std::size_t maxHeaderCount = 64;
    std::size_t maxBodyBytes = 8192;
    unsigned maxRequestsPerConnection = 1000;
    std::string healthPath = "/healthz";
};

class VTHttpServer {
public:
    // Called first on the event thread with `mayBlock` false: it answers there when it can without
    // waiting (a page it holds rendered) or gives nothing; then on a worker with `mayBlock` true,
    // where it must answer.
    using Handler = std::function<std::optional<VTHttpResponse>(const VTHttpRequest&, bool mayBlock)>;
    // A request refused by the HTTP layer itself: the method and path (empty when the head never
    // arrived whole), the status (0: closed without an answer), the peer and a reason naming no value.
    using RefusalLog = std::function<void(const std::string& method, const std::string& path, int status,
                                          const std::string& peer, const char* reason)>;

    VTHttpServer(VTHttpLimits limits, VTTrustedProxies proxies, Handler handler, RefusalLog refusals);
    ~VTHttpServer();
    VTHttpServer(const VTHttpServer&) = delete;
    VTHttpServer& operator=(const VTHttpServer&) = delete;

    // Binds and listens; the port, or -1 when it cannot.
    int bind();
    // Serves until stop(). Returns when the requests being answered have been answered.
    void run();
    // Safe from any thread (a signal thread).
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
