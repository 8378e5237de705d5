/*
 * Answers the HTTP requests of the share server. A share request passes the rate limit, the query
 * reader, decryption and the form check before the record goes to the store, and the answer is a
 * short link built from the store's code. A page request takes that code, looks in the table of
 * rendered pages and turns to the store only on a miss. Handlers run on pool threads, so the page
 * table and the log each have a mutex. bind() must succeed before run(), since it also sets the
 * base of the links.
 */
#include "VTShareServer.h"

#include "VTShareForm.h"
#include "VTSharePage.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>

namespace {
// Gives the 32 raw digest bytes, not hexadecimal; they may include zeros, hence the explicit
// length.
std::string sha256(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_sha256(), nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(out), n);
}

// The raw query of the request target, read without turning "+" into a space: the sealed form's
// base64 arrives with its plus signs unescaped.
bool readShareQuery(const std::string& target, std::string* key, std::string* sid) {
    const std::size_t q = target.find('?');
    if (q == std::string::npos)
        return false;
    const std::string_view query = std::string_view(target).substr(q + 1);
    bool haveKey = false, haveSid = false;
    std::size_t at = 0;
    // Both parameters must come exactly once, in either order. As in the form reader, an "&" at
    // the end yields an empty pair and fails.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return false;
        const auto name = VTShareForm::percentDecode(pair.substr(0, eq));
        const auto value = VTShareForm::percentDecode(pair.substr(eq + 1));
        if (!name || !value)
            return false;
        // A second "key" fails this test and the next and lands in the final branch, so a repeat
        // is refused rather than overwriting the first value.
        if (*name == "key" && !haveKey) {
            *key = *value;
            haveKey = true;
        } else if (*name == "sid" && !haveSid) {
            *sid = *value;
            haveSid = true;
        } else {
            return false; // a repeated or unknown parameter
        }
        if (end == query.size())
            break;
    }
    return haveKey && haveSid;
}

void refuse(httplib::Response& res, int status) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content("", "text/plain");
}
} // namespace

// The crypto and limiter members are built from the `config` argument, so wiping config_
// afterwards does not affect them. assign() with the same length overwrites the characters in
// place; clear() alone would only reset the length. The store is held by reference and must
// outlive the server.
VTShareServer::VTShareServer(const VTShareServerConfig& config, VTShareStore& store)
    : config_(config), store_(store), crypto_(config.shareKey, config.shareIV),
      shareLimit_(config.shareRatePerMinute, config.shareBurst),
      pageLimit_(config.pageRatePerMinute, config.pageBurst), http_(std::make_unique<httplib::Server>()) {
    // The key and IV live in crypto_ only.
    config_.shareKey.assign(config_.shareKey.size(), '\0');
    config_.shareIV.assign(config_.shareIV.size(), '\0');
    config_.shareKey.clear();
    config_.shareIV.clear();

    // Copied so that the factory captures a plain number; httplib owns the pool it returns.
    const int threads = config_.threads;
    http_->new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    http_->set_payload_max_length(config_.maxRequestBytes);
    http_->set_keep_alive_max_count(1000);
    http_->set_tcp_nodelay(true);
    http_->set_read_timeout(5, 0);
    http_->set_write_timeout(5, 0);
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // No route takes a body; one announced beyond the limit is refused before it is read.
        if (req.get_header_value<uint64_t>("Content-Length") > config_.maxRequestBytes) {
            refuse(res, 413);
            // The announced body is left unread, so the connection cannot be used for another
            // request: the body bytes would be taken for its start.
            res.set_header("Connection", "close");
            log(req, 413, "request too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.target.size() > config_.maxRequestBytes) {
            refuse(res, 414);
            log(req, 414, "request too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The group may be empty but holds no slash: "/s/" reaches page() with an empty code, "/s/a/b"
    // does not match.
    http_->Get(R"(/s/([^/]*))",
               [this](const httplib::Request& req, httplib::Response& res) { page(req, res); });
    http_->Get("/", [this](const httplib::Request& req, httplib::Response& res) { share(req, res); });
    http_->Get("/healthz",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
}

VTShareServer::~VTShareServer() = default;

// With port 0 the system picks one, and the base of the links must name the real port, so it is
// set only after binding. Handlers read publicBase_ without a lock, which works because it is
// written before run() starts them.
int VTShareServer::bind() {
    int port = config_.port;
    if (port == 0)
        port = http_->bind_to_any_port(config_.listen);
    else if (!http_->bind_to_port(config_.listen, port))
        port = -1;
    if (port <= 0)
        return -1;
    publicBase_ = config_.publicBase.empty() ? "http://" + config_.listen + ":" + std::to_string(port)
                                             : config_.publicBase;
    return port;
}

// Blocks the calling thread until stop() is called.
void VTShareServer::run() {
    http_->listen_after_bind();
}

void VTShareServer::stop() {
    http_->stop();
}

void VTShareServer::log(const httplib::Request& req, int status, const char* note) {
    if (!config_.logRequests)
        return;
    // The path only: the query holds the sealed form. Outside bytes are escaped.
    std::string path;
    // The backslash is escaped too, as "\x5c", so that a "\x" in the log always stands for an
    // escaped byte. Byte 0x0a becomes "\x0a" and cannot start a new log line.
    for (const char c : req.path) {
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(uint8_t(c)));
            path += hex;
        } else {
            path += c;
        }
        // Tested after each character, so the kept part is at most 204 long: 200 plus one
        // four-character escape.
        if (path.size() > 200) {
            path += "...";
            break;
        }
    }
    // Taken once the path is ready, so threads wait only for the output itself.
    std::lock_guard lock(logMutex_);
    std::printf("%s %s %d %s%s%s\n", req.method.c_str(), path.c_str(), status, req.remote_addr.c_str(),
                note && *note ? " " : "", note ? note : "");
    std::fflush(stdout);
}

// The cheap checks come first: nothing is decrypted for a client over its rate or for a malformed
// query. Each refusal sets its status through refuse(), logs a reason and returns.
void VTShareServer::share(const httplib::Request& req, httplib::Response& res) {
    if (!shareLimit_.allow(req.remote_addr)) {
        refuse(res, 429);
        res.set_header("Retry-After", "10");
        log(req, 429, "over the rate");
        return;
    }
    std::string key, sid;
    if (!readShareQuery(req.target, &key, &sid)) {
        refuse(res, 400);
        log(req, 400, "refused: bad query");
        return;
    }
    if (!VTShareForm::isSidHex(sid) || key.size() > config_.maxRequestBytes) {
        refuse(res, 400);
        log(req, 400, "refused: bad sid or key size");
        return;
    }
    const auto plain = crypto_.open(key);
    if (!plain) {
        refuse(res, 400);
        log(req, 400, "refused: cannot open the key");
        return;
    }
    std::string why;
    const auto record = VTShareForm::parse(*plain, &why);
    if (!record) {
        refuse(res, 400);
        log(req, 400, ("refused: " + why).c_str());
        return;
    }
    // The sid in the query is outside the seal, so it must equal the sealed one. Both passed
    // isSidHex(), which allows one spelling per number, so comparing text is enough.
    if (record->sidHex != sid) {
        refuse(res, 400);
        log(req, 400, "refused: sid differs");
        return;
    }
    // The digest covers the whole plain form, including an "im" pair that the record drops, so
    // equal records can come with different digests.
    const auto code = store_.add(*record, sha256(*plain));
    if (!code) {
        refuse(res, 503);
        log(req, 503, "database failed");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(publicBase_ + "/s/" + *code, "text/plain");
    log(req, 200, "");
}

void VTShareServer::page(const httplib::Request& req, httplib::Response& res) {
    if (!pageLimit_.allow(req.remote_addr)) {
        refuse(res, 429);
        res.set_header("Retry-After", "10");
        log(req, 429, "over the rate");
        return;
    }
    // The policy blocks everything by default, then admits what the page needs: covers over http
    // or https and the inline style block.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; img-src http: https:; style-src 'unsafe-inline'; base-uri 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    const std::string code = req.matches[1];
    std::shared_ptr<const std::string> html;
    {
        // The lock covers only the lookup. The shared pointer keeps the page alive while it is
        // sent, even if another thread empties the table meanwhile.
        std::lock_guard lock(pagesMutex_);
        if (const auto it = pages_.find(code); it != pages_.end())
            html = it->second;
    }
    if (!html) {
        // Done without the lock, so two threads may render the same new page; emplace() keeps the
        // first entry and each thread sends its own copy. Unknown codes are not remembered and
        // reach the store each time.
        const auto record = store_.find(code);
        if (!record) {
            res.status = 404;
            res.set_content(VTSharePage::notFound(), "text/html; charset=utf-8");
            log(req, 404, "");
            return;
        }
        html = std::make_shared<const std::string>(VTSharePage::render(*record));
        std::lock_guard lock(pagesMutex_);
        if (pages_.size() >= kCachedPages)
            pages_.clear();
        pages_.emplace(code, html);
    }
    res.set_header("Cache-Control", "public, max-age=300");
    res.set_content(*html, "text/html; charset=utf-8");
    log(req, 200, "");
}
