#pragma once
// The station's stand-ins for ListenBrainz and Last.fm, on the station's own port.
//
// ListenBrainz: GET /1/validate-token and POST /1/submit-listens, with the token of this run;
// a listen is counted once per user, listened_at and track, as the service de-duplicates.
// Last.fm: POST (or GET) /2.0/ with auth.getToken, auth.getSession, track.updateNowPlaying and
// track.scrobble, each checked against the application key and its api_sig; GET /api/auth/ is the
// page where the user approves a token (opening it approves it). Every accepted listen is one
// line of the log. With control on: POST /_scrobble/fail, /_scrobble/stall and /_scrobble/ok
// switch both services to answering 503, holding requests, or normal; GET /_scrobble/listens
// gives what was accepted (JSON). Thread-safe.

#include "VTRequestLog.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class VTStationScrobble {
public:
    struct Credentials {
        std::string user = "demo";
        std::string listenBrainzToken;
        std::string lastfmApiKey;
        std::string lastfmSecret;
        std::string lastfmSessionKey;
    };

    VTStationScrobble(Credentials credentials, VTRequestLog& log);

    void addRoutes(httplib::Server& server, bool control);
    const Credentials& credentials() const { return c_; }

    // md5 (hex) of the parameters but format, api_sig and callback, sorted by name, then the secret.
    static std::string signature(const std::multimap<std::string, std::string>& params,
                                 const std::string& secret);

private:
    enum class Mode { Ok, Fail, Stall };

    // False when the request was answered by a fault (503, or held and then 503).
    bool passFault(httplib::Response& res);
    void validateToken(const httplib::Request& req, httplib::Response& res);
    void submitListens(const httplib::Request& req, httplib::Response& res);
    // body: the form of a POST (the query's fields come with the request).
    void lastfm(const httplib::Request& req, httplib::Response& res, const std::string& body);
    void approve(const httplib::Request& req, httplib::Response& res);
    void listens(httplib::Response& res);
    bool tokenOf(const httplib::Request& req) const;

    const Credentials c_;
    VTRequestLog& log_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Mode mode_ = Mode::Ok;
    std::set<std::tuple<std::string, long long, std::string>> listenBrainzSeen_;
    std::vector<std::string> listenBrainzListens_; // "artist - track @listened_at", in arrival order
    std::vector<std::string> lastfmListens_;
    int listenBrainzDuplicates_ = 0;
    int lastfmDuplicates_ = 0;
    std::set<std::tuple<std::string, long long, std::string>> lastfmSeen_;
    std::set<std::string> pendingTokens_;
    std::set<std::string> approvedTokens_;
};
