#pragma once
// The HTTP side of the share server.
//
//   GET /?key=<sealed form>&sid=<s>  200 "<public base>/s/<code>" (text/plain), or 400 with an
//                                    empty body for anything that does not check out, 429 over
//                                    the client's rate, 503 when the database failed
//   GET /s/<code>                    the share's page (text/html), or 404
//   GET /healthz                     200 "ok"
//
// A log line per request names the method, the path without its query, the status, the client
// and, for refusals, a reason that names no value; never the query, the key, the IV or the form.

#include "VTRateLimiter.h"
#include "VTShareCrypto.h"
#include "VTShareServerConfig.h"
#include "VTShareStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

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

private:
    void share(const httplib::Request& req, httplib::Response& res);
    void page(const httplib::Request& req, httplib::Response& res);
    void log(const httplib::Request& req, int status, const char* note);

    VTShareServerConfig config_;
    VTShareStore& store_;
    VTShareCrypto crypto_;
    VTRateLimiter shareLimit_;
    VTRateLimiter pageLimit_;
    std::unique_ptr<httplib::Server> http_;
    std::string publicBase_;
    std::mutex logMutex_;

    // Rendered pages by code: a share never changes once stored, so a page is rendered once.
    // Bounded; a full table is emptied and fills again.
    static constexpr std::size_t kCachedPages = 4096;
    std::mutex pagesMutex_;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> pages_;
};
