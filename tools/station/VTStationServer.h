#pragma once
// The station's HTTP server: every endpoint the client uses, on 127.0.0.1, one port, plain HTTP.
//
// All hosts of the client's config (web host, music data host, image host, music site, main site,
// microblog, catalogue, notice and share servers, web site) point at this one server, so the
// paths alone tell the endpoints apart. Requests run on a pool of threads; each is written to the
// request log after its answer.

#include "VTAudioLibrary.h"
#include "VTFaultInjector.h"
#include "VTPlaylistPlanner.h"
#include "VTRequestLog.h"
#include "VTShareCipher.h"
#include "VTStationAccounts.h"
#include "VTStationCatalog.h"
#include "VTStationOptions.h"
#include "VTStationScrobble.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class VTStationServer {
public:
    struct Parts {
        const VTStationOptions& options;
        const VTStationCatalog& catalog;
        const VTAudioLibrary& audio;
        VTStationAccounts& accounts;
        VTPlaylistPlanner& planner;
        VTFaultInjector& faults;
        VTRequestLog& log;
        const VTShareCipher& cipher;
        VTStationScrobble* scrobble = nullptr; // the scrobbling services' stand-ins, if any
    };

    explicit VTStationServer(Parts parts);
    ~VTStationServer();

    // Binds 127.0.0.1:`port` (0: a free port); returns the port, or -1.
    int bind(int port);
    // Serves until stop(); call after bind().
    void run();
    void stop();

    // "http://127.0.0.1:<port>"
    std::string base() const;

private:
    void addRoutes();
    bool preRoute(const httplib::Request& req, httplib::Response& res);

    void playlist(const httplib::Request& req, httplib::Response& res);
    void albumPlaylist(const httplib::Request& req, httplib::Response& res);
    void login(const httplib::Request& req, httplib::Response& res);
    void userInfo(const httplib::Request& req, httplib::Response& res);
    void accountChannels(const httplib::Request& req, httplib::Response& res, bool recent);
    void catalogue(const httplib::Request& req, httplib::Response& res);
    void notice(const httplib::Request& req, httplib::Response& res);
    void albumDetails(const httplib::Request& req, httplib::Response& res);
    void picture(const httplib::Request& req, httplib::Response& res, bool large);
    void audioFile(const httplib::Request& req, httplib::Response& res);
    void shareLink(const httplib::Request& req, httplib::Response& res);
    void control(const httplib::Request& req, httplib::Response& res);

    nlohmann::json songEntry(const VTPlaylistPlanner::Entry& entry, int kbps) const;
    // leadWithUnplayable: the list starts with the song whose audio is plain text.
    void answerPlaylist(httplib::Response& res, const VTPlaylistPlanner::Answer& answer, int kbps,
                        bool leadWithUnplayable = false) const;
    const VTStationAccount* accountOf(const httplib::Request& req) const;

    Parts p_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::mutex pictureMutex_;
    std::map<std::string, std::pair<std::string, std::string>> pictures_; // key -> (bytes, type)
    std::mutex shareMutex_;
    std::map<std::string, std::string> shortLinks_; // code -> sealed form's plain text
};
