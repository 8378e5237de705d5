/*
 * Answers the ListenBrainz and Last.fm calls on the station's HTTP server and keeps the accepted
 * listens in memory. The API handlers first go through passFault, which can hold or refuse a
 * request, then check credentials, then the fields, and record last. A Last.fm client obtains its
 * session key through auth.getToken, the approval page and auth.getSession, in this order.
 * Handlers run on several server threads, so mutex_ guards the mode, the token sets, the listen
 * lists and the counters, while log lines are printed outside it.
 */
#include "VTStationScrobble.h"

#include "VTStationAccounts.h"
#include "VTStationQuery.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>

using json = nlohmann::json;

namespace {
const char* kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The HTTP status and Last.fm's own error number are separate: 403 goes with 9, 10, 13 and 14
// below, 400 with 3 and 6.
void lastfmError(httplib::Response& res, int status, int code, const std::string& message) {
    sendJson(res, status, json{{"error", code}, {"message", message}});
}

// A form body, read here: cpp-httplib refuses forms over 8 KiB, and a batch of 50 scrobbles is more.
void addFormFields(const std::string& body, std::multimap<std::string, std::string>& params) {
    // Adds to the fields already in params, so a POST may carry some of them in its query. An
    // empty body adds nothing.
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            params.emplace(VTStationQuery::formDecode(pair.substr(0, eq)),
                           eq == std::string::npos ? std::string()
                                                   : VTStationQuery::formDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
}

// An absent field and an empty one give the same result, so callers can test for empty text alone.
std::string param(const std::multimap<std::string, std::string>& params, const std::string& name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}
} // namespace

VTStationScrobble::VTStationScrobble(Credentials credentials, VTRequestLog& log)
    : c_(std::move(credentials)), log_(log) {}

std::string VTStationScrobble::signature(const std::multimap<std::string, std::string>& params,
                                         const std::string& secret) {
    std::string text;
    // Names and decoded values are joined without separators: api_key=k and method=m with the
    // secret s give "api_keykmethodms" as the text to hash.
    for (const auto& [name, value] : params) // a multimap is sorted by name (bytewise)
        if (name != "format" && name != "api_sig" && name != "callback")
            text += name + value;
    text += secret;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Two hex digits per byte, high half first: 0x3f gives "3f", and the 16 bytes of an MD5 give
    // 32 characters.
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

void VTStationScrobble::addRoutes(httplib::Server& s, bool control) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    s.Get("/1/validate-token", [this](Req req, Res res) { validateToken(req, res); });
    s.Post("/1/submit-listens", [this](Req req, Res res) { submitListens(req, res); });
    // Taking a ContentReader means the handler receives the raw body in chunks, and lastfm splits
    // it with addFormFields. The receiver returns false, which stops the reading, before the text
    // would pass 1 MiB.
    s.Post("/2.0/", [this](Req req, Res res, const httplib::ContentReader& reader) {
        std::string body;
        reader([&](const char* data, size_t length) {
            if (body.size() + length > (1u << 20))
                return false;
            body.append(data, length);
            return true;
        });
        lastfm(req, res, body);
    });
    // A GET has its fields in the query, which the library has already put into req.params, so the
    // body is empty.
    s.Get("/2.0/", [this](Req req, Res res) { lastfm(req, res, std::string()); });
    s.Get("/api/auth/", [this](Req req, Res res) { approve(req, res); });
    if (!control)
        return;
    s.Post(R"(/_scrobble/(fail|stall|ok))", [this](Req req, Res res) {
        {
            std::lock_guard lock(mutex_);
            // The route pattern admits just three words, so what is neither fail nor stall means
            // ok.
            const std::string what = req.matches[1];
            mode_ = what == "fail" ? Mode::Fail : what == "stall" ? Mode::Stall : Mode::Ok;
        }
        // Requests held in passFault wait for this signal; without it they would sit out their 120
        // seconds. The lock is released first so that a woken request can take it at once.
        changed_.notify_all();
        sendJson(res, 200, json{{"mode", std::string(req.matches[1])}});
    });
    s.Get("/_scrobble/listens", [this](Req, Res res) { listens(res); });
}

bool VTStationScrobble::passFault(httplib::Response& res) {
    std::unique_lock lock(mutex_);
    // wait_for releases the lock while it waits, so other requests and the mode switch itself can
    // go on. The mode is read again afterwards: Ok lets the held request be answered normally,
    // while Fail, or 120 seconds without a change, ends in 503.
    if (mode_ == Mode::Stall)
        changed_.wait_for(lock, std::chrono::seconds(120), [this] { return mode_ != Mode::Stall; });
    if (mode_ == Mode::Ok)
        return true;
    res.status = 503;
    res.set_content("{\"error\":\"the service is down (station switch)\"}", "application/json");
    return false;
}

bool VTStationScrobble::tokenOf(const httplib::Request& req) const {
    // c_ is const, so it can be read without mutex_.
    return req.get_header_value("Authorization") == "Token " + c_.listenBrainzToken;
}

void VTStationScrobble::validateToken(const httplib::Request& req, httplib::Response& res) {
    if (!passFault(res))
        return;
    // An invalid token is answered with 200 as well; the client has to look at "valid", not at the
    // status.
    if (tokenOf(req))
        sendJson(res, 200,
                 json{{"code", 200}, {"message", "Token valid."}, {"valid", true}, {"user_name", c_.user}});
    else
        sendJson(res, 200, json{{"code", 200}, {"message", "Token invalid."}, {"valid", false}});
}

void VTStationScrobble::submitListens(const httplib::Request& req, httplib::Response& res) {
    if (!passFault(res))
        return;
    if (!tokenOf(req))
        return sendJson(res, 401, json{{"code", 401}, {"error", "Invalid authorization token."}});
    // With exceptions switched off, broken JSON yields a discarded value, which is no object, so
    // the test below refuses it too. An empty payload is also refused, so the loop has at least
    // one listen.
    const json body = json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("listen_type") || !body["listen_type"].is_string() ||
        !body.contains("payload") || !body["payload"].is_array() || body["payload"].empty())
        return sendJson(res, 400, json{{"code", 400}, {"error", "Invalid JSON document submitted."}});
    const std::string type = body["listen_type"];
    const json& payload = body["payload"];
    // single and playing_now take exactly one listen; import takes 1 to 1000.
    if ((type == "single" || type == "playing_now") && payload.size() != 1)
        return sendJson(res, 400, json{{"code", 400}, {"error", "Only one listen allowed for this type."}});
    if (type != "single" && type != "playing_now" && type != "import")
        return sendJson(res, 400, json{{"code", 400}, {"error", "Invalid listen_type."}});
    if (payload.size() > 1000)
        return sendJson(res, 400, json{{"code", 400}, {"error", "Too many listens."}});
    // Lines are collected here and printed after the loop, when mutex_ is no longer held.
    std::vector<std::string> lines;
    for (const json& listen : payload) {
        const json meta = listen.value("track_metadata", json::object());
        const std::string artist = meta.value("artist_name", "");
        const std::string track = meta.value("track_name", "");
        if (artist.empty() || track.empty())
            return sendJson(res, 400,
                            json{{"code", 400}, {"error", "artist_name and track_name are required."}});
        // A now-playing notice needs no listened_at and is just logged; it enters neither the seen
        // set nor the list of listens.
        if (type == "playing_now") {
            lines.push_back(std::string("vantle-station: ListenBrainz now playing: ")
                                .append(artist)
                                .append(" - ")
                                .append(track));
            continue;
        }
        if (!listen.contains("listened_at") || !listen["listened_at"].is_number_integer())
            return sendJson(res, 400, json{{"code", 400}, {"error", "listened_at is required."}});
        const long long at = listen["listened_at"];
        std::lock_guard lock(mutex_);
        // insert reports false when user, time and track are already known. The artist is not part
        // of the key, so the same track name at the same second is a duplicate under another
        // artist too. A duplicate is skipped and the request still succeeds.
        if (!listenBrainzSeen_.insert({c_.user, at, track}).second) {
            ++listenBrainzDuplicates_;
            continue;
        }
        const std::string line =
            std::string(artist).append(" - ").append(track).append(" @").append(std::to_string(at));
        listenBrainzListens_.push_back(line);
        lines.push_back("vantle-station: ListenBrainz listen accepted: " + line);
    }
    for (const std::string& line : lines)
        log_.print(line);
    sendJson(res, 200, json{{"status", "ok"}});
}

void VTStationScrobble::lastfm(const httplib::Request& req, httplib::Response& res, const std::string& body) {
    if (!passFault(res))
        return;
    // Query and body fields are merged before the checks, since the signature covers both.
    std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
    addFormFields(body, params);
    const std::string method = param(params, "method");
    // The key is checked before the signature, and both before the method, so the token calls have
    // to be signed as well.
    if (param(params, "api_key") != c_.lastfmApiKey)
        return lastfmError(res, 403, 10, "Invalid API key - You must be granted a valid key by last.fm");
    if (param(params, "api_sig") != signature(params, c_.lastfmSecret))
        return lastfmError(res, 403, 13, "Invalid method signature supplied");
    if (method == "auth.getToken") {
        // A new token is pending; approve moves it to approvedTokens_, where auth.getSession
        // spends it.
        const std::string token = VTStationAccounts::randomText(32, kAlnum);
        std::lock_guard lock(mutex_);
        pendingTokens_.insert(token);
        return sendJson(res, 200, json{{"token", token}});
    }
    if (method == "auth.getSession") {
        std::lock_guard lock(mutex_);
        if (!approvedTokens_.count(param(params, "token")))
            return lastfmError(res, 403, 14, "Unauthorized Token - This token has not been authorized");
        // A token gives one session: a second call with the same token gets error 14.
        approvedTokens_.erase(param(params, "token"));
        return sendJson(
            res, 200,
            json{{"session", {{"name", c_.user}, {"key", c_.lastfmSessionKey}, {"subscriber", 0}}}});
    }
    // auth.getToken and auth.getSession have returned by now, because a client that calls them has
    // no session key yet. The methods from here on need it.
    if (param(params, "sk") != c_.lastfmSessionKey)
        return lastfmError(res, 403, 9, "Invalid session key - Please re-authenticate");
    if (method == "track.updateNowPlaying") {
        log_.print("vantle-station: Last.fm now playing: " + param(params, "artist") + " - " +
                   param(params, "track"));
        return sendJson(res, 200, json{{"nowplaying", {{"ignoredMessage", {{"code", "0"}, {"#text", ""}}}}}});
    }
    if (method != "track.scrobble")
        return lastfmError(res, 400, 3, "Invalid Method - No method with that name in this package");
    int accepted = 0;
    std::vector<std::string> lines;
    // Fields are indexed from artist[0], track[0] and timestamp[0] up to 49. The first index with
    // all three empty ends the batch, so entries after a gap are not read; an index with just some
    // of them is an error.
    for (int i = 0; i < 50; ++i) {
        // Appended piece by piece: GCC 12 takes the concatenation of temporaries for an overlapping copy.
        std::string n = "[";
        n.append(std::to_string(i)).append("]");
        const std::string artist = param(params, "artist" + n);
        const std::string track = param(params, "track" + n);
        const std::string timestamp = param(params, "timestamp" + n);
        if (artist.empty() && track.empty() && timestamp.empty())
            break;
        if (artist.empty() || track.empty() || timestamp.empty())
            return lastfmError(res, 400, 6, "Invalid parameters - artist, track and timestamp are required");
        const long long at = std::atoll(timestamp.c_str());
        std::lock_guard lock(mutex_);
        // Counted before the duplicate test: three scrobbles of which one is already known answer
        // "accepted" 3, store two and raise lastfmDuplicates_ by one.
        ++accepted;
        if (!lastfmSeen_.insert({c_.user, at, track}).second) {
            ++lastfmDuplicates_; // counted, so a test sees a listen sent twice
            continue;
        }
        const std::string line =
            std::string(artist).append(" - ").append(track).append(" @").append(timestamp);
        lastfmListens_.push_back(line);
        lines.push_back("vantle-station: Last.fm scrobble accepted: " + line);
    }
    if (params.count("artist[50]"))
        return lastfmError(res, 400, 6, "Invalid parameters - at most 50 scrobbles");
    for (const std::string& line : lines)
        log_.print(line);
    sendJson(res, 200, json{{"scrobbles", {{"@attr", {{"accepted", accepted}, {"ignored", 0}}}}}});
}

void VTStationScrobble::approve(const httplib::Request& req, httplib::Response& res) {
    const std::string token = req.get_param_value("token");
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        // The key is tested first, so a wrong key leaves the token pending. erase gives 0 for a
        // token that was not issued or is already approved, so opening the page a second time
        // shows it as unknown.
        known = req.get_param_value("api_key") == c_.lastfmApiKey && pendingTokens_.erase(token) > 0;
        if (known)
            approvedTokens_.insert(token);
    }
    res.status = known ? 200 : 400;
    res.set_content(known ? "<!DOCTYPE html><title>Approved</title><h1>Vantle may now scrobble to this "
                            "station's Last.fm stand-in.</h1>"
                          : "<!DOCTYPE html><title>Unknown token</title><h1>This token is unknown.</h1>",
                    "text/html; charset=utf-8");
}

void VTStationScrobble::listens(httplib::Response& res) {
    // One lock over the whole answer makes the lists and counters belong to the same moment.
    std::lock_guard lock(mutex_);
    sendJson(res, 200,
             json{{"listenbrainz", listenBrainzListens_},
                  {"lastfm", lastfmListens_},
                  {"listenbrainzDuplicates", listenBrainzDuplicates_},
                  {"lastfmDuplicates", lastfmDuplicates_}});
}
