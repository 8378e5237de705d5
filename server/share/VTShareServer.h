#pragma once
// The share server's routes, on the bounded HTTP layer of VTHttpServer.
//
//   GET /?key=<sealed form>&sid=<s>  200 "<public base>/s/<code>" (text/plain), or 400 with an
//                                    empty body for anything that does not check out (addresses
//                                    off the configured hosts included), 429 over the client's
//                                    rate or daily quota, 503 when the database failed
//   GET /s/<code>                    the share's page (text/html), or 404
//   GET /healthz                     200 "ok" (answered by the HTTP layer itself)
//
// The client is the connection's address, or the one a trusted proxy forwards; rates and quotas
// count by its key (IPv6 by /64). A log line per request names the method, the path without its
// query, the status, the client and, for refusals, a reason that names no value; never the
// query, the key, the IV or the form.

#include "VTHttpServer.h"
#include "VTRateLimiter.h"
#include "VTShareCrypto.h"
#include "VTShareHosts.h"
#include "VTShareServerConfig.h"
#include "VTShareStore.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class VTShareServer {
public:
    VTShareServer(const VTShareServerConfig& config, VTShareStore& store);
    ~VTShareServer();

    // Binds the socket; the port, or -1 when it cannot listen.
    int bind();
    // Serves until stop(); safe to call stop() from another thread (a signal thread).
    void run();
    void stop();
    std::string publicBase() const { return publicBase_; }

    // Takes the rules that may change while running from `config`: allowed hosts, rate limits
    // (their counts start again), quota, expiry, request log; and forgets the rendered pages.
    // Listening, threads, bounds, proxies and the database stay until a restart.
    void reload(const VTShareServerConfig& config);

private:
    struct Rules {
        VTShareHosts hosts;
        std::unique_ptr<VTRateLimiter> shareLimit;
        std::unique_ptr<VTRateLimiter> pageLimit;
        bool logRequests = true;
        std::string pagePolicy; // the pages' Content-Security-Policy
    };
    struct CachedPage {
        std::shared_ptr<const std::string> html;
        std::chrono::steady_clock::time_point rendered;
    };

    static std::shared_ptr<Rules> makeRules(const VTShareServerConfig& config);
    std::shared_ptr<Rules> rules();
    // Nothing when `mayBlock` is false and the answer needs the database.
    std::optional<VTHttpResponse> handle(const VTHttpRequest& req, bool mayBlock);
    VTHttpResponse share(const VTHttpRequest& req, const std::string& client, Rules& rules);
    std::optional<VTHttpResponse> page(const VTHttpRequest& req, const std::string& client, Rules& rules,
                                       bool mayBlock);
    void log(const std::string& method, const std::string& path, int status, const std::string& client,
             const char* note);

    VTShareServerConfig config_;
    VTShareStore& store_;
    VTShareCrypto crypto_;
    VTTrustedProxies proxies_;
    std::unique_ptr<VTHttpServer> http_;
    std::string publicBase_;
    std::mutex logMutex_;
    std::mutex rulesMutex_;
    std::shared_ptr<Rules> rules_;

    // Rendered pages by code. A share never changes once stored, but it can be taken down or
    // expire, possibly through another instance: a page is rendered again after kPageLifetime.
    // Bounded; a full table is emptied and fills again.
    static constexpr std::size_t kCachedPages = 4096;
    static constexpr std::chrono::seconds kPageLifetime{60};
    std::mutex pagesMutex_;
    std::unordered_map<std::string, CachedPage> pages_;
};
