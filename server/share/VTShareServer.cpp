/*
 * Answers two kinds of request: "/" opens a sealed form, checks it, stores the share and returns
 * its short link, and "/s/<code>" returns the page for a stored share. VTHttpServer calls handle()
 * first on an event thread, where only a cached page can be answered, and again on a worker for
 * the rest. Each request works on one snapshot of the rules, which reload() replaces as a whole.
 * bind() must come before run(), because it sets the base address of the links.
 */
#include "VTShareServer.h"

#include "VTShareForm.h"
#include "VTSharePage.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>

namespace {
// Returns the 32 raw bytes, not hexadecimal, or an empty string when hashing fails.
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
    // With "<=" a trailing "&" yields one more, empty pair, which is refused for lacking "=". A
    // plain "<" would let it pass.
    while (at <= query.size()) {
        std::size_t end = query.find('&', at);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(at, end - at);
        at = end + 1;
        // Splits at the first "=", so base64 padding stays in the value: "key=QQ==" gives "QQ==".
        const std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos)
            return false;
        const auto name = VTShareForm::percentDecode(pair.substr(0, eq));
        const auto value = VTShareForm::percentDecode(pair.substr(eq + 1));
        if (!name || !value)
            return false;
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

// A refusal may depend on the rate, the quota or the moment, so caches are told not to keep it.
VTHttpResponse refusal(int status) {
    VTHttpResponse res;
    res.status = status;
    res.headers.emplace_back("Cache-Control", "no-store");
    return res;
}

// Fields not set here, such as healthPath, keep the defaults of VTHttpLimits.
VTHttpLimits limitsOf(const VTShareServerConfig& c) {
    VTHttpLimits l;
    l.listen = c.listen;
    l.port = c.port;
    l.backlog = c.backlog;
    l.ioThreads = c.ioThreads;
    l.workers = c.threads;
    // Lets 16 requests wait per worker: 4 threads give a queue of 64.
    l.maxQueued = std::size_t(c.threads) * 16;
    l.maxConnections = std::size_t(c.maxConnections);
    l.maxPerAddress = std::size_t(c.maxConnectionsPerAddress);
    l.headTimeout = std::chrono::milliseconds(std::llround(c.headTimeoutSeconds * 1000));
    l.maxTargetBytes = c.maxRequestBytes;
    l.maxHeaderBytes = std::size_t(c.maxHeaderBytes);
    l.maxHeaderCount = std::size_t(c.maxHeaderCount);
    l.maxBodyBytes = c.maxRequestBytes;
    return l;
}
} // namespace

// The HTTP server is created last because its callbacks use the proxies and rules set up before
// it. They capture `this`, so the object must stay at its address.
VTShareServer::VTShareServer(const VTShareServerConfig& config, VTShareStore& store)
    : config_(config), store_(store), crypto_(config.shareKey, config.shareIV) {
    // The key and IV live in crypto_ only.
    config_.shareKey.assign(config_.shareKey.size(), '\0');
    // Zeros are written first because clear() alone need not touch the old bytes.
    config_.shareIV.assign(config_.shareIV.size(), '\0');
    config_.shareKey.clear();
    config_.shareIV.clear();
    std::string ignored; // validated with the config
    proxies_.parse(config_.trustedProxies, &ignored);
    rules_ = makeRules(config_);
    http_ = std::make_unique<VTHttpServer>(
        limitsOf(config_), proxies_,
        [this](const VTHttpRequest& req, bool mayBlock) { return handle(req, mayBlock); },
        [this](const std::string& method, const std::string& path, int status, const std::string& peer,
               const char* reason) {
            log(method.empty() ? "-" : method, path.empty() ? "-" : path, status, peer, reason);
        });
}

VTShareServer::~VTShareServer() = default;

// Builds a complete set before anyone sees it. The limiters are new, so after a reload each client
// starts with a full burst.
std::shared_ptr<VTShareServer::Rules> VTShareServer::makeRules(const VTShareServerConfig& config) {
    auto rules = std::make_shared<Rules>();
    std::string ignored; // validated with the config
    rules->hosts.configure(config.site, config.imageHosts, &ignored);
    rules->shareLimit = std::make_unique<VTRateLimiter>(config.shareRatePerMinute, config.shareBurst);
    rules->pageLimit = std::make_unique<VTRateLimiter>(config.pageRatePerMinute, config.pageBurst);
    rules->logRequests = config.logRequests;
    // Images from the image hosts only; no scripts, no framing, no forms.
    std::string& csp = rules->pagePolicy;
    csp = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'; "
          "frame-ancestors 'none'; img-src";
    for (const std::string& host : config.imageHosts) {
        csp += " https://";
        csp += host;
        csp += " http://";
        csp += host;
    }
    if (config.imageHosts.empty())
        csp += " 'none'";
    return rules;
}

// The returned pointer keeps the set alive for a request that is still using it when reload()
// swaps in another.
std::shared_ptr<VTShareServer::Rules> VTShareServer::rules() {
    std::lock_guard lock(rulesMutex_);
    return rules_;
}

// Applies the site, image hosts, rates, request logging, quota and expiry. The listening address,
// limits, key and proxies stay as constructed.
void VTShareServer::reload(const VTShareServerConfig& config) {
    auto rules = makeRules(config);
    store_.setPolicy(config.dailyShareQuota, std::llround(config.expiryDays * 86400));
    {
        std::lock_guard lock(rulesMutex_);
        rules_ = std::move(rules);
    }
    std::lock_guard lock(pagesMutex_);
    // Cached pages could otherwise be served for up to kPageLifetime after a shorter expiry has
    // taken effect.
    pages_.clear();
}

int VTShareServer::bind() {
    const int port = http_->bind();
    if (port <= 0)
        return -1;
    // Uses the port actually bound, which matters when the configured one is 0. Workers later read
    // publicBase_ without a lock, so it must not change once run() has started.
    publicBase_ = config_.publicBase.empty() ? "http://" + config_.listen + ":" + std::to_string(port)
                                             : config_.publicBase;
    return port;
}

void VTShareServer::run() {
    http_->run();
}

void VTShareServer::stop() {
    http_->stop();
}

void VTShareServer::log(const std::string& method, const std::string& rawPath, int status,
                        const std::string& client, const char* note) {
    if (!rules()->logRequests)
        return;
    // The path only: the query holds the sealed form. Outside bytes are escaped.
    std::string path;
    for (const char c : rawPath) {
        // Escaping line breaks keeps a request on one log line. The backslash is escaped too, so a
        // literal "\x0a" in a path cannot be mistaken for an escaped byte.
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7f || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(uint8_t(c)));
            path += hex;
        } else {
            path += c;
        }
        // Tested after each character, so the limit also covers escapes, which take four
        // characters per byte.
        if (path.size() > 200) {
            path += "...";
            break;
        }
    }
    std::string m;
    // The "-" is let through because the constructor's callback passes it for an unknown method.
    for (const char c : method)
        m += (c >= 'A' && c <= 'Z') || c == '-' ? c : '?';
    std::lock_guard lock(logMutex_);
    std::printf("%s %s %d %s%s%s\n", m.c_str(), path.c_str(), status, client.c_str(),
                note && *note ? " " : "", note ? note : "");
    // Flushed per line so that entries appear at once when the output is a pipe or file.
    std::fflush(stdout);
}

// Returning nothing hands the request to a worker, so nothing is logged or counted before that
// point. "/s/abc" is a page, while "/s/a/b" falls through to the 404.
std::optional<VTHttpResponse> VTShareServer::handle(const VTHttpRequest& req, bool mayBlock) {
    const bool isPage =
        req.method == "GET" && req.path.starts_with("/s/") && req.path.find('/', 3) == std::string::npos;
    if (!mayBlock && !isPage)
        return std::nullopt;
    const std::string client = proxies_.clientOf(req.peer, req.forwardedFor);
    // Taken once, so a reload in the middle of a request cannot mix old and new rules.
    const auto r = rules();
    if (isPage)
        return page(req, client, *r, mayBlock);
    if (req.method != "GET") {
        log(req.method, req.path, 405, client, "method");
        auto res = refusal(405);
        res.headers.emplace_back("Allow", "GET");
        return res;
    }
    if (req.path == "/")
        return share(req, client, *r);
    log(req.method, req.path, 404, client, "");
    VTHttpResponse res = refusal(404);
    res.contentType = "text/html; charset=utf-8";
    res.body = VTSharePage::notFound();
    return res;
}

// The checks run from cheap to costly: rate, query, sizes, decryption, form, hosts and finally the
// database. A request over the rate therefore costs no decryption.
VTHttpResponse VTShareServer::share(const VTHttpRequest& req, const std::string& client, Rules& rules) {
    const std::string key = VTTrustedProxies::rateKey(client);
    if (!rules.shareLimit->allow(key)) {
        auto res = refusal(429);
        res.headers.emplace_back("Retry-After", "10");
        log(req.method, req.path, 429, client, "over the rate");
        return res;
    }
    auto refuse = [&](const char* why) {
        log(req.method, req.path, 400, client, why);
        return refusal(400);
    };
    std::string sealed, sid;
    if (!readShareQuery(req.target, &sealed, &sid))
        return refuse("refused: bad query");
    if (!VTShareForm::isSidHex(sid) || sealed.size() > config_.maxRequestBytes)
        return refuse("refused: bad sid or key size");
    // Whatever went wrong in opening, the client gets the same 400 and the log the same reason.
    const auto plain = crypto_.open(sealed);
    if (!plain)
        return refuse("refused: cannot open the key");
    std::string why;
    const auto record = VTShareForm::parse(*plain, &why);
    if (!record) {
        log(req.method, req.path, 400, client, ("refused: " + why).c_str());
        return refusal(400);
    }
    // The sid travels both in the open query and inside the sealed form, and the two must agree.
    if (record->sidHex != sid)
        return refuse("refused: sid differs");
    if (!rules.hosts.allowsAlbumPage(record->albumPage))
        return refuse("refused: album page off the site");
    if (!rules.hosts.allowsCover(record->cover))
        return refuse("refused: cover off the image hosts");
    // The digest covers the whole plain form, so an identical form finds its earlier share. The
    // quota key is the first 16 bytes of a hash, so the store is not handed the address itself.
    const auto added = store_.add(*record, sha256(*plain), sha256("quota:" + key).substr(0, 16));
    switch (added.outcome) {
    case VTShareStore::Outcome::Stored:
    case VTShareStore::Outcome::Existing:
        break;
    case VTShareStore::Outcome::OverQuota: {
        auto res = refusal(429);
        res.headers.emplace_back("Retry-After", "3600");
        log(req.method, req.path, 429, client, "over the daily quota");
        return res;
    }
    case VTShareStore::Outcome::Failed:
        log(req.method, req.path, 503, client, "database failed");
        return refusal(503);
    }
    VTHttpResponse res;
    res.headers.emplace_back("Cache-Control", "no-store");
    res.body = publicBase_ + "/s/" + added.code;
    log(req.method, req.path, 200, client, "");
    return res;
}

// Serves from pages_ when the entry is fresh; otherwise a worker reads the store, renders and
// caches. pagesMutex_ is not held during the store read, so two workers may render the same code,
// and the later one replaces the entry.
std::optional<VTHttpResponse> VTShareServer::page(const VTHttpRequest& req, const std::string& client,
                                                  Rules& rules, bool mayBlock) {
    const std::string code = req.path.substr(3);
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<const std::string> html;
    {
        std::lock_guard lock(pagesMutex_);
        if (const auto it = pages_.find(code);
            it != pages_.end() && now - it->second.rendered < kPageLifetime)
            html = it->second.html;
    }
    // This must come before the limiter. A page missing from the cache passes through here twice,
    // on the event thread and on a worker, and would otherwise cost two tokens.
    if (!html && !mayBlock)
        return std::nullopt; // to a worker, which reads the store
    if (!rules.pageLimit->allow(VTTrustedProxies::rateKey(client))) {
        auto res = refusal(429);
        res.headers.emplace_back("Retry-After", "10");
        log(req.method, req.path, 429, client, "over the rate");
        return res;
    }
    VTHttpResponse res;
    res.contentType = "text/html; charset=utf-8";
    res.headers = {{"Content-Security-Policy", rules.pagePolicy},
                   {"X-Content-Type-Options", "nosniff"},
                   {"X-Frame-Options", "DENY"},
                   {"Referrer-Policy", "no-referrer"}};
    if (!html) {
        const auto record = store_.find(code);
        // An unknown code is not cached here, so each such request reads the store.
        if (!record) {
            res.status = 404;
            res.body = VTSharePage::notFound();
            log(req.method, req.path, 404, client, "");
            return res;
        }
        html = std::make_shared<const std::string>(VTSharePage::render(*record));
        std::lock_guard lock(pagesMutex_);
        // A full cache is emptied as a whole. Responses under way keep their text through their
        // own shared pointer.
        if (pages_.size() >= kCachedPages)
            pages_.clear();
        // `now` dates from before the store read, so a slow read shortens the cached life instead
        // of extending it.
        pages_[code] = CachedPage{html, now};
    }
    res.headers.emplace_back("Cache-Control", "public, max-age=300");
    res.body = *html;
    log(req.method, req.path, 200, client, "");
    return res;
}
