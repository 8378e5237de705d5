#include "VTStationServer.h"

#include "VTStationArtwork.h"
#include "VTStationQuery.h"

#include <httplib.h>

#include <ctime>
#include <sstream>

using nlohmann::json;

namespace {
const char* kJson = "application/json; charset=utf-8";
// The song that --unplayable-first puts first in every new list.
const char* const kUnplayableSid = "990001";

// Bytes that are not valid UTF-8, for instance from a percent escape in a request, are replaced by
// U+FFFD; with its default handler dump() would throw.
std::string dump(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The service's refusals, {"r": 1, ...}, go out with the default 200, so the client reads the
// outcome from the body. Other statuses are passed explicitly.
void sendJson(httplib::Response& res, const json& j, int status = 200) {
    res.status = status;
    res.set_content(dump(j), kJson);
}

// Both quote characters are covered, so the result also fits inside a quoted attribute, as the
// short link page uses it.
std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// The title is escaped here, but bodyHtml goes in unchanged: the caller must escape each piece of
// text it puts there.
void sendPage(httplib::Response& res, const std::string& title, const std::string& bodyHtml,
              int status = 200) {
    res.status = status;
    res.set_content(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
            "</title><style>body{font-family:sans-serif;max-width:40em;margin:3em auto;color:#333}"
            "img{border-radius:6px}</style></head><body>" +
            bodyHtml + "<p><small>Vantle demo station, on this machine only.</small></p></body></html>",
        "text/html; charset=utf-8");
}

// The names come from tables because strftime would follow the locale, while an HTTP date is in
// English and in GMT. Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
std::string httpDate(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Parses the raw target instead of using req.params, so that the rules of VTStationQuery hold,
// such as "+" staying a plus sign.
VTStationQuery queryOf(const httplib::Request& req) {
    return VTStationQuery::parse(VTStationQuery::rawQueryOf(req.target));
}

int toInt(const std::string& text, int fallback) {
    char* end = nullptr;
    // strtol leaves end at the first character it cannot use: "128" is taken, while "64k" and
    // empty text give the fallback.
    const long v = std::strtol(text.c_str(), &end, 10);
    return text.empty() || *end != '\0' ? fallback : int(v);
}

// "context=channel:0|musician_id:7" or "channel:0|subject_id:7": the key:value parts.
std::map<std::string, std::string> contextParts(std::string context) {
    // The leading "context=" is optional, and 8 is its length. The first example above gives
    // channel = "0" and musician_id = "7". Items without a colon are dropped, and a repeated key
    // keeps its last value.
    if (context.rfind("context=", 0) == 0)
        context = context.substr(8);
    std::map<std::string, std::string> parts;
    std::stringstream in(context);
    std::string item;
    while (std::getline(in, item, '|')) {
        const auto colon = item.find(':');
        if (colon != std::string::npos)
            parts[item.substr(0, colon)] = item.substr(colon + 1);
    }
    return parts;
}
} // namespace

// The handlers set here capture this, so the object must stay at its address as long as the server
// runs.
VTStationServer::VTStationServer(Parts parts) : p_(parts), server_(std::make_unique<httplib::Server>()) {
    // Stalled requests hold a thread each; many threads keep the rest of the station answering.
    server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_->set_keep_alive_max_count(100);
    // An answer's header and body go out in separate writes: without this the body waits for
    // the client's delayed acknowledgement (about 40 ms) on every request after a connection's
    // first.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(2);       // stop() waits for idle connections this long
    server_->set_payload_max_length(1 << 20); // the biggest body is a login form
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return preRoute(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        // req.path has no query, so the raw query is taken from the target and handed over on its
        // own.
        p_.log.record(req.method, req.path, VTStationQuery::rawQueryOf(req.target), res.status);
    });
    // An exception that leaves a handler becomes a plain 500 without the exception's text.
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
            res.status = 500;
            res.set_content("internal error", "text/plain");
        });
    addRoutes();
}

VTStationServer::~VTStationServer() = default;

// Port 0 lets the system choose one. The result is the port in use or -1 on failure, and port_
// keeps it for base().
int VTStationServer::bind(int port) {
    if (port == 0)
        port_ = server_->bind_to_any_port("127.0.0.1");
    else
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    return port_;
}

// Needs a successful bind() and blocks its caller until the server is stopped.
void VTStationServer::run() {
    server_->listen_after_bind();
}

void VTStationServer::stop() {
    // The faults are stopped before the server: run() returns after the worker threads have
    // finished, and a stalled request occupies one of them inside p_.faults.stall().
    p_.faults.stop();
    server_->stop();
}

std::string VTStationServer::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

// nullptr means either no login cookie or one that matches no account. The found flag keeps an
// absent cookie from being looked up as empty text.
const VTStationAccount* VTStationServer::accountOf(const httplib::Request& req) const {
    bool found = false;
    const std::string value = VTStationQuery::cookie(req.get_header_value("Cookie"), "dbcl2", &found);
    return found ? p_.accounts.accountForCookie(value) : nullptr;
}

// True means the request has been answered here; false lets routing go on to its handler.
bool VTStationServer::preRoute(const httplib::Request& req, httplib::Response& res) {
    // The note is started before anything is written to it. Handlers rely on the account set here:
    // playlist takes its listener from the note, not from the cookie.
    VTRequestLog::startRequest();
    if (const VTStationAccount* a = accountOf(req))
        VTRequestLog::note().account = a->userId;
    const VTFaultInjector::Fault fault = p_.faults.decide(req.path);
    if (!fault.active)
        return false;
    VTRequestLog::note().fault = fault.mode;
    if (fault.mode == "500") {
        sendPage(res, "500 Internal Server Error", "<h1>500 Internal Server Error</h1>", 500);
    } else if (fault.mode == "garbage") {
        res.status = 200;
        // Status 200 with markup, control bytes and an unfinished JSON object: a client that goes
        // by the status alone hands this to its parser.
        res.set_content(std::string("<html><body>\x01\x02 busy {\"r\":0,\"song\":[", 34), "text/html");
    } else if (fault.mode == "refuse") {
        // A well-formed refusal: HTTP succeeds and the body's "r" says no.
        sendJson(res, {{"r", 1}, {"err", "service busy"}});
    } else if (fault.mode == "missing") {
        sendPage(res, "Not found", "<h1>Not found</h1>", 404);
    } else if (fault.mode == "broken") {
        // Bytes of no known type: every byte has the high bit set (no text, no ASCII magic
        // number) and none is 0xFF (no MP3 frame sync), so the client cannot find a decoder.
        std::string noise(48 * 1024, '\0');
        // A xorshift generator with a constant start value, so each such answer has the same
        // bytes. The start must not be 0, because shifting and xoring 0 gives 0 again.
        unsigned x = 2463534242u;
        for (char& c : noise) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // x % 0x7f is 0 to 126, so the largest result is 0x80 | 0x7E = 0xFE; with % 0x80 the
            // excluded 0xFF could appear.
            c = char(0x80 | (x % 0x7f)); // 0x80 to 0xFE
        }
        res.status = 200;
        // Sent under the station's normal audio type, so the header gives no hint and the failure
        // shows when the client decodes.
        res.set_content(noise, p_.audio.contentType().c_str());
    } else {
        // Stall: hold the request; a reset lets it through to a normal answer.
        p_.faults.stall(120);
        // Returning false sends the held request on to its handler. If faults are still set after
        // the wait, or the server is stopping, the answer is 503.
        if (p_.faults.describe() == "no faults" && server_->is_running())
            return false;
        res.status = 503;
        res.set_content("", "text/plain");
    }
    return true;
}

void VTStationServer::addRoutes() {
    httplib::Server& s = *server_;
    using Req = const httplib::Request&;
    using Res = httplib::Response&;

    s.Get("/j/mine/playlist", [this](Req req, Res res) { playlist(req, res); });
    s.Get("/j/app/radio/people", [this](Req req, Res res) { albumPlaylist(req, res); });
    s.Post("/j/login", [this](Req req, Res res) { login(req, res); });
    s.Get("/j/new_captcha", [this](Req, Res res) {
        // Appended piece by piece: GCC 12 takes the concatenation of temporaries for an overlapping copy.
        std::string body = "\"";
        body += p_.accounts.issueCaptcha();
        body += '"';
        res.set_content(body, kJson);
    });
    s.Get("/misc/captcha", [this](Req req, Res res) {
        const std::string id = queryOf(req).value("id");
        if (!p_.accounts.captchaKnown(id)) {
            res.status = 404;
            return;
        }
        // The id determines the seed but not the word, so one id gives the same seed each time its
        // picture is fetched in a run.
        const unsigned seed = unsigned(std::hash<std::string>()(id));
        res.set_content(VTStationArtwork::captcha(p_.accounts.captchaWord(), seed), "image/png");
        res.set_header("Cache-Control", "no-cache");
    });
    s.Get("/j/v2/user_info", [this](Req req, Res res) { userInfo(req, res); });
    s.Get("/j/explore/promotion_chls", [this](Req req, Res res) { accountChannels(req, res, false); });
    s.Get("/j/explore/recent_chls", [this](Req req, Res res) { accountChannels(req, res, true); });
    s.Get(R"(/icon/u(\d+)\.jpg)", [this](Req req, Res res) {
        if (req.matches[1] != p_.accounts.demo().userId) {
            res.status = 404;
            return;
        }
        std::string type;
        // avatar fills type, so it runs in a statement of its own; as an argument of set_content
        // it could be evaluated after type.c_str().
        const std::string bytes = VTStationArtwork::avatar(p_.accounts.demo().userId, 96, &type);
        res.set_content(bytes, type.c_str());
    });
    s.Get("/channels/", [this](Req req, Res res) { catalogue(req, res); });
    s.Get("/notification", [this](Req req, Res res) { notice(req, res); });
    s.Get(R"(/music/subject/(\d+))", [this](Req req, Res res) { albumDetails(req, res); });
    s.Get(R"(/mpic/s(\d+)\.jpg)", [this](Req req, Res res) { picture(req, res, false); });
    s.Get(R"(/lpic/s(\d+)\.jpg)", [this](Req req, Res res) { picture(req, res, true); });
    s.Get(R"(/audio/p(\d+)_(\d+)\.(mp3|wav))", [this](Req req, Res res) { audioFile(req, res); });
    // The address that answerPlaylist gives for its unplayable song. It cannot match the route
    // above, which wants "p" followed by digits.
    s.Get(R"(/audio/unplayable\.(mp3|wav))", [](Req, Res res) {
        res.status = 200;
        res.set_content("This is not audio.\n", "text/plain");
    });
    s.Get("/", [this](Req req, Res res) { shareLink(req, res); });

    // Pages that the client only opens in the browser.
    s.Get(R"(/subject/(\d+)/?)", [this](Req req, Res res) {
        const VTStationAlbum* a = p_.catalog.album(req.matches[1]);
        if (!a) {
            sendPage(res, "Not found", "<h1>Not found</h1>", 404);
            return;
        }
        std::string list;
        for (const auto& t : a->tracks)
            list += "<li>" + htmlEscape(t) + "</li>";
        sendPage(res, a->title,
                 "<img src=\"/lpic/s" + a->aid + ".jpg\" width=\"240\"><h1>" + htmlEscape(a->title) +
                     "</h1><p>" + htmlEscape(a->artist) + " · " + htmlEscape(a->pubdate) + " · " +
                     htmlEscape(a->publisher) + "</p><p>" + htmlEscape(a->summary) + "</p><ol>" + list +
                     "</ol><p><a href=\"vantle://album?key=" + a->aid +
                     "\">Play this album in Vantle</a></p>");
    });
    s.Get(R"(/people/(\d+)/?)", [this](Req req, Res res) {
        const VTStationAccount& d = p_.accounts.demo();
        if (req.matches[1] != d.userId) {
            sendPage(res, "Not found", "<h1>Not found</h1>", 404);
            return;
        }
        sendPage(res, d.name, "<img src=\"/icon/u" + d.userId + ".jpg\"><h1>" + htmlEscape(d.name) + "</h1>");
    });
    s.Get(R"(/s/(\w+))", [this](Req req, Res res) {
        std::string form;
        {
            // The form is copied out under the lock and the page is built after it. Empty text can
            // mean "not found" because shareLink stores just forms whose "s" is not empty.
            std::lock_guard lock(shareMutex_);
            auto it = shortLinks_.find(req.matches[1]);
            if (it != shortLinks_.end())
                form = it->second;
        }
        if (form.empty()) {
            sendPage(res, "Not found", "<h1>Not found</h1>", 404);
            return;
        }
        const VTStationQuery q = VTStationQuery::parse(form);
        const std::string sid = std::to_string(std::strtoull(q.value("s").c_str(), nullptr, 16));
        const std::string link = "vantle://song?key=" + sid + "g" + q.value("ss") + "g";
        sendPage(res, q.value("t"),
                 "<h1>" + htmlEscape(q.value("t")) + "</h1><p>" + htmlEscape(q.value("r")) + " · " +
                     htmlEscape(q.value("a")) + "</p><p><a href=\"" + htmlEscape(link) +
                     "\">Play in Vantle</a></p>");
    });
    for (const char* path : {"/upgrade", "/usage", "/extensions", "/report", "/!service/share"}) {
        // The handlers outlive this loop, so each one captures its own copy of the path.
        const std::string name = path;
        s.Get(name, [name](Req req, Res res) {
            if (name == "/!service/share") {
                const VTStationQuery q = queryOf(req);
                sendPage(res, "Shared",
                         "<h1>Shared</h1><p>" + htmlEscape(q.value("name")) + "</p><p>" +
                             htmlEscape(q.value("href")) + "</p>");
                return;
            }
            sendPage(res, name.substr(1),
                     "<h1>" + htmlEscape(name.substr(1)) +
                         "</h1><p>This page stands in for the program's web site.</p>");
        });
    }
    // Stand-ins for the web share forms of Fanfou, Sina Weibo, Twitter and Facebook: the page shows
    // what the form would post.
    for (const char* path : {"/sharer", "/share/share.php", "/home", "/sharer.php"}) {
        const std::string name = path;
        s.Get(name, [name](Req req, Res res) {
            const VTStationQuery q = queryOf(req);
            std::string fields;
            // pairs() keeps the order and repeated names, so the page lists the fields just as
            // they were sent.
            for (const auto& [k, v] : q.pairs())
                fields += "<dt>" + htmlEscape(k) + "</dt><dd>" + htmlEscape(v) + "</dd>";
            sendPage(res, "Share form",
                     "<h1>Share form " + htmlEscape(name) +
                         "</h1><p>This page stands in for a web share form.</p><dl>" + fields + "</dl>");
        });
    }

    // The pointer may be null; the scrobbling routes then do not exist. Their switches depend on
    // the same control option as the station's own.
    if (p_.scrobble)
        p_.scrobble->addRoutes(s, p_.options.control);

    if (p_.options.control) {
        // Both methods lead to control(), which looks at req.method itself. The pattern allows
        // hyphens after the first character, for clear-log.
        s.Get(R"(/_control/(\w[\w-]*))", [this](Req req, Res res) { control(req, res); });
        s.Post(R"(/_control/(\w[\w-]*))", [this](Req req, Res res) { control(req, res); });
    }
}

json VTStationServer::songEntry(const VTPlaylistPlanner::Entry& entry, int kbps) const {
    const VTStationSong& s = *entry.song;
    // The URL and "kbps" carry the served rate, not the requested one, because audioFile answers
    // 404 for a rate that servedBitRate would change.
    const int served = VTAudioLibrary::servedBitRate(kbps);
    const std::string url =
        base() + "/audio/p" + s.sid + "_" + std::to_string(served) + "." + p_.audio.extension();
    json j = {
        {"title", s.title},
        {"artist", s.artist},
        {"url", url},
        {"sid", s.sid},
        {"ssid", s.ssid},
        {"like", entry.liked ? 1 : 0},
        {"kbps", std::to_string(served)},
    };
    // Some songs send their length as text and the others as a number, so the client has to read
    // both.
    if (s.lengthAsText)
        j["length"] = std::to_string(s.seconds);
    else
        j["length"] = s.seconds;
    // An advertisement leaves here without aid, album, company, year or rating. Its picture is
    // addressed by song id, which picture() accepts for advertisements.
    if (s.advertisement) {
        j["subtype"] = "T";
        j["albumtitle"] = "Vantle";
        j["picture"] = base() + "/mpic/s" + s.sid + ".jpg";
        return j;
    }
    const VTStationAlbum* a = p_.catalog.album(s.aid);
    j["subtype"] = "";
    j["aid"] = s.aid;
    j["album"] = "/subject/" + s.aid + "/";
    j["albumtitle"] = a ? a->title : std::string();
    j["company"] = a ? a->publisher : std::string();
    // The first four characters serve as the year: "2009-05-01" would give "2009", and a shorter
    // text is taken whole. When the catalog lacks the album, the three texts are empty but still
    // present.
    j["public_time"] = a ? a->pubdate.substr(0, 4) : std::string();
    j["picture"] = base() + "/mpic/s" + s.aid + ".jpg";
    j["rating_avg"] = s.ratingAvg;
    return j;
}

void VTStationServer::answerPlaylist(httplib::Response& res, const VTPlaylistPlanner::Answer& a, int kbps,
                                     bool leadWithUnplayable) const {
    // The note gathers for the log what the client is sent: the reason of a refusal, or the song
    // ids in list order.
    VTRequestNote& note = VTRequestLog::note();
    note.playlist = true;
    note.startSid = a.startSid;
    if (!a.note.empty())
        note.detail = a.note;
    if (!a.ok) {
        note.err = a.err;
        sendJson(res, {{"r", 1}, {"err", a.err}});
        return;
    }
    json body = {{"r", 0}};
    // An answer without songs has no "song" member at all, which differs from a list that came out
    // empty.
    if (a.withSongs) {
        json list = json::array();
        // This entry is added ahead of the planner's songs and replaces none of them. Its URL
        // leads to the plain text route, so the client meets a failing song before a good one.
        if (leadWithUnplayable) {
            list.push_back({{"title", "Unplayable"},
                            {"artist", "Vantle"},
                            {"url", base() + "/audio/unplayable." + p_.audio.extension()},
                            {"sid", kUnplayableSid},
                            {"ssid", "0bad"},
                            {"like", 0},
                            {"kbps", std::to_string(VTAudioLibrary::servedBitRate(kbps))},
                            {"length", 30},
                            {"subtype", ""},
                            {"aid", kUnplayableSid},
                            {"album", std::string("/subject/") + kUnplayableSid + "/"},
                            {"albumtitle", "Unplayable"},
                            {"picture", base() + "/mpic/s" + kUnplayableSid + ".jpg"}});
            note.songs.emplace_back(kUnplayableSid);
        }
        for (const auto& e : a.songs) {
            list.push_back(songEntry(e, kbps));
            note.songs.push_back(e.song->sid);
        }
        body["song"] = list;
    }
    sendJson(res, body);
}

void VTStationServer::playlist(const httplib::Request& req, httplib::Response& res) {
    const VTStationQuery q = queryOf(req);
    VTRequestNote& note = VTRequestLog::note();
    note.playlist = true;
    note.type = q.value("type");
    note.channel = q.value("channel");
    note.sid = q.value("sid");
    // A missing or malformed rate counts as 64.
    const int kbps = toInt(q.value("kbps", "64"), 64);
    if (q.has("context")) {
        // A musician's or a soundtrack's list.
        auto parts = contextParts(q.value("context"));
        // "context=channel:0|musician_id:7" leads to musician() with "7". A subject_id needs
        // channel 10 as well; operator[] gives empty text when the channel is absent, so that case
        // ends in the refusal below.
        if (parts.count("musician_id")) {
            answerPlaylist(res, p_.planner.musician(note.account, parts["musician_id"]), kbps);
        } else if (parts.count("subject_id") && parts["channel"] == "10") {
            answerPlaylist(res, p_.planner.soundtrack(note.account, parts["subject_id"]), kbps);
        } else {
            VTPlaylistPlanner::Answer a;
            a.ok = false;
            a.err = "invalid context";
            answerPlaylist(res, a, kbps);
        }
        return;
    }
    VTPlaylistPlanner::Request r;
    // preRoute has put the account into the note. An empty id means that nobody is logged in, and
    // the planner gets it as it is.
    r.listener = note.account;
    r.loggedIn = !note.account.empty();
    r.type = note.type;
    r.channel = note.channel;
    r.sid = note.sid;
    r.history = q.value("h");
    r.start = VTStationQuery::cookie(req.get_header_value("Cookie"), "start");
    // Types n and p count as asking for a new list; answers to other types do not get the
    // unplayable song.
    const bool newList = r.type == "n" || r.type == "p";
    answerPlaylist(res, p_.planner.playlist(r), kbps, p_.options.unplayableFirst && newList);
}

void VTStationServer::albumPlaylist(const httplib::Request& req, httplib::Response& res) {
    const VTStationQuery q = queryOf(req);
    VTRequestNote& note = VTRequestLog::note();
    note.playlist = true;
    note.type = q.value("type");
    note.channel = q.value("channel");
    auto parts = contextParts(q.value("context"));
    VTPlaylistPlanner::Answer a;
    // The application is checked before the context, so a request that fails both is told "invalid
    // app". The refusals go through answerPlaylist like a normal answer and so reach the log note
    // too.
    if (q.value("app_name") != "radio_ipad" || !q.has("version")) {
        a.ok = false;
        a.err = "invalid app";
    } else if (!parts.count("subject_id")) {
        a.ok = false;
        a.err = "invalid context";
    } else {
        a = p_.planner.album(note.account, parts["subject_id"]);
    }
    answerPlaylist(res, a, toInt(q.value("kbps", "64"), 64));
}

void VTStationServer::login(const httplib::Request& req, httplib::Response& res) {
    // The body is split by VTStationQuery::parse, so a "+" in a password stays a plus sign and a
    // space has to arrive as %20.
    const VTStationQuery form = VTStationQuery::parse(req.body);
    const auto result = p_.accounts.loginAndNotify(form.value("alias"), form.value("form_password"),
                                                   form.value("captcha_solution"), form.value("captcha_id"));
    VTRequestNote& note = VTRequestLog::note();
    if (!result.ok) {
        note.detail = "login refused: " + std::to_string(result.errNo);
        sendJson(res, {{"r", 1}, {"err_no", result.errNo}, {"err_msg", result.errMsg}});
        return;
    }
    const VTStationAccount& a = p_.accounts.demo();
    // preRoute found no session for a first login, so the account is entered in the note here.
    note.account = a.userId;
    note.detail = "login ok";
    // The service sets its login cookies for its domain with a leading dot; the client deletes
    // exactly those at logout.
    std::string domain;
    // With neither value no Domain is written, and the browser or client ties the cookie to the
    // exact host.
    if (p_.options.cookieDomain == "dot")
        domain = "; Domain=.127.0.0.1";
    else if (p_.options.cookieDomain == "host")
        domain = "; Domain=127.0.0.1";
    // 30 * 86400 = 2592000 seconds, thirty days from now.
    const std::string expires = "; Expires=" + httpDate(std::time(nullptr) + 30 * 86400);
    // Each set_header call adds a line of its own, so both cookies are sent. dbcl2 is the one
    // accountOf reads back, and it is HttpOnly; ck is not, and its value is also repeated in
    // user_info.
    res.set_header("Set-Cookie",
                   "dbcl2=" + result.cookieValue + "; Path=/" + domain + expires + "; HttpOnly");
    res.set_header("Set-Cookie", "ck=" + result.ck + "; Path=/" + domain + expires);
    // A local copy, which keeps the iterator below valid. An account without an entry gets zero
    // counts.
    const auto view = p_.planner.listeners();
    const auto mine = view.find(a.userId);
    json info = {
        {"ck", result.ck},
        {"id", a.userId},
        {"uid", "vantle_demo"},
        {"name", a.name},
        {"url", base() + "/people/" + a.userId + "/"},
        {"is_pro", a.proStatus != "E"},
        {"is_dj", false},
        {"third_party_info", nullptr},
        {"play_record",
         {{"liked", mine == view.end() ? 0 : int(mine->second.likes.size())},
          {"banned", mine == view.end() ? 0 : int(mine->second.bans.size())},
          {"fav_chls_count", 0}}},
    };
    sendJson(res, {{"r", 0}, {"user_info", info}});
}

void VTStationServer::userInfo(const httplib::Request& req, httplib::Response& res) {
    const VTStationAccount* a = accountOf(req);
    if (!a) {
        sendJson(res, {{"r", 1}, {"err", "not_login"}});
        return;
    }
    sendJson(
        res,
        {{"name", a->name}, {"user_id", a->userId}, {"uid", "vantle_demo"}, {"pro_status", a->proStatus}});
}

void VTStationServer::accountChannels(const httplib::Request& req, httplib::Response& res, bool recent) {
    const VTStationAccount* a = accountOf(req);
    json chls = json::array();
    // A channel that the catalog does not have is left out of the list. song_num is counted at the
    // time of the request.
    auto add = [&](int id) {
        if (const VTStationChannel* ch = p_.catalog.channel(id))
            chls.push_back({{"id", ch->id},
                            {"name", ch->name},
                            {"intro", ch->nameEn},
                            {"song_num", int(p_.catalog.songsOfChannel(id).size())}});
    };
    // The shape stays the same without an account: status is false and data.chls is an empty
    // array.
    if (!a) {
        sendJson(res, {{"status", false}, {"data", {{"chls", chls}}}});
        return;
    }
    if (recent) {
        std::vector<int> ids = p_.planner.recentChannels(a->userId);
        // A listener without recent channels is offered channel 2 instead of an empty list.
        if (ids.empty())
            ids = {2};
        for (int id : ids)
            add(id);
    } else {
        add(1000002);
        add(1000001);
    }
    sendJson(res, {{"status", true}, {"data", {{"chls", chls}}}});
}

void VTStationServer::catalogue(const httplib::Request&, httplib::Response& res) {
    // Channels appear in the order of the ids given. An id unknown to the catalog is skipped, but
    // its category stays, if need be with an empty channel list.
    auto group = [&](const std::string& cate, std::initializer_list<int> ids, bool english) {
        json channels = json::array();
        for (int id : ids)
            if (const VTStationChannel* ch = p_.catalog.channel(id))
                channels.push_back({{"id", ch->id}, {"name", english ? ch->nameEn : ch->name}});
        return json{{"cate", cate}, {"channels", channels}};
    };
    // json::array keeps each category list an array even where it holds one group; bare braces
    // would leave the choice between array and object to the library.
    sendJson(
        res,
        {
            {"public", json::array({group("语言 / 年代", {1, 2, 3}, false), group("影视", {10}, false)})},
            {"en_public",
             json::array({group("Languages and decades", {1, 2, 3}, true), group("Screen", {10}, true)})},
            {"suggest", json::array({group("心情 / 场景", {1000001, 1000002}, false)})},
        });
}

void VTStationServer::notice(const httplib::Request& req, httplib::Response& res) {
    const VTStationQuery q = queryOf(req);
    // d is compared with the id of the one notice there is: 0, a missing or a malformed d offers
    // notice 1, while d=1 does not.
    const int seen = toInt(q.value("d", "0"), 0);
    if (!p_.options.notice || seen >= 1 || q.value("f") != "8") {
        sendJson(res, {{"nomsg", true}});
        return;
    }
    VTRequestLog::note().detail = "notice 1 offered";
    sendJson(res, {{"nomsg", false},
                   {"id", 1},
                   {"title", "欢迎收听 Vantle 演示电台"},
                   {"content",
                    "这是在本机运行的演示电台，歌曲都是即时合成的。This station runs on your machine only; "
                    "every song is synthesized."},
                   {"url", base() + "/"},
                   {"can_cancel", false}});
}

void VTStationServer::albumDetails(const httplib::Request& req, httplib::Response& res) {
    const VTStationQuery q = queryOf(req);
    const VTStationAlbum* a = p_.catalog.album(req.matches[1]);
    if (q.value("alt") != "json") {
        // Without alt=json the music data host answers in Atom.
        res.status = a ? 200 : 404;
        // An unknown album still gets a well-formed entry here, with the title "not found" beside
        // the 404.
        res.set_content(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><entry xmlns=\"http://www.w3.org/2005/Atom\">"
            "<title>" +
                htmlEscape(a ? a->title : std::string("not found")) + "</title></entry>",
            "application/atom+xml; charset=utf-8");
        return;
    }
    if (!a) {
        sendJson(res, {{"msg", "resource not found"}, {"code", 1000}, {"request", "GET " + req.path}}, 404);
        return;
    }
    json attributes = json::array();
    // An array of name and value entries, not an object, because names repeat: an album with three
    // tracks has three "track" entries, in track order.
    auto attr = [&](const std::string& name, const std::string& value) {
        attributes.push_back({{"@name", name}, {"$t", value}});
    };
    attr("title", a->title);
    attr("singer", a->artist);
    attr("version", a->version);
    attr("publisher", a->publisher);
    attr("pubdate", a->pubdate);
    attr("media", a->media);
    attr("discs", "1");
    attr("ean", a->ean);
    for (const auto& t : a->tracks)
        attr("track", t);
    char average[16];
    // One decimal, sent as text: 8.46 becomes "8.5".
    std::snprintf(average, sizeof average, "%.1f", a->rating);
    // "$t" members hold the text of an element and "@" members its attributes, as in XML written
    // as JSON. The tag count is a whole-number division: 57 raters give 5.
    sendJson(res, {
                      {"id", {{"$t", base() + "/music/subject/" + a->aid}}},
                      {"title", {{"$t", a->title}}},
                      {"author", json::array({{{"name", {{"$t", a->artist}}}}})},
                      {"db:attribute", attributes},
                      {"gd:rating",
                       {{"@average", average},
                        {"@numRaters", std::to_string(a->raters)},
                        {"@min", "0"},
                        {"@max", "10"}}},
                      {"summary", {{"$t", a->summary}}},
                      {"link",
                       json::array({{{"@rel", "self"}, {"@href", base() + "/music/subject/" + a->aid}},
                                    {{"@rel", "alternate"}, {"@href", base() + "/subject/" + a->aid + "/"}},
                                    {{"@rel", "image"}, {"@href", base() + "/mpic/s" + a->aid + ".jpg"}}})},
                      {"db:tag", json::array({{{"@count", a->raters / 10}, {"@name", a->version}}})},
                  });
}

void VTStationServer::picture(const httplib::Request& req, httplib::Response& res, bool large) {
    const std::string id = req.matches[1];
    const VTStationAlbum* a = p_.catalog.album(id);
    const VTStationSong* ad = p_.catalog.song(id);
    // The id may name an album or an advertisement. The id of a normal song gets 404 unless an
    // album has the same one, since songs use their album's picture.
    if (!a && !(ad && ad->advertisement)) {
        res.status = 404;
        return;
    }
    // The two sizes of a picture are cached apart, for example as "7M" and "7L".
    const std::string key = id + (large ? "L" : "M");
    std::pair<std::string, std::string> pic;
    {
        // Drawing happens under the lock, so two requests for a new picture draw it once and the
        // second one waits. The bytes are copied out before the lock is released, and entries are
        // not removed here.
        std::lock_guard lock(pictureMutex_);
        auto it = pictures_.find(key);
        if (it == pictures_.end()) {
            std::string type;
            // cover fills type, so the entry is made in a later statement. An advertisement has no
            // album to take a hue from and gets 330.
            std::string bytes =
                VTStationArtwork::cover(id, a ? a->hue : 330, a && a->soundtrack, large ? 500 : 150, &type);
            it = pictures_.emplace(key, std::make_pair(std::move(bytes), type)).first;
        }
        pic = it->second;
    }
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(pic.first, pic.second.c_str());
}

void VTStationServer::audioFile(const httplib::Request& req, httplib::Response& res) {
    const std::string sid = req.matches[1];
    const int kbps = toInt(req.matches[2], 64);
    const auto data = p_.audio.file(sid, kbps);
    // The rate must be one that servedBitRate leaves unchanged and the extension the one in use,
    // so each stored sound has one address. The URLs made by songEntry meet both conditions.
    if (!data || VTAudioLibrary::servedBitRate(kbps) != kbps || req.matches[3] != p_.audio.extension()) {
        res.status = 404;
        return;
    }
    // Range requests (GStreamer seeks with them) are answered with 206 by the server library.
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(*data, p_.audio.contentType().c_str());
}

void VTStationServer::shareLink(const httplib::Request& req, httplib::Response& res) {
    const VTStationQuery q = queryOf(req);
    if (!q.has("key")) {
        sendPage(res, "Vantle demo station",
                 "<h1>Vantle demo station</h1><p>A stand-in of the radio service, running on this machine. "
                 "Songs are synthesized when the station starts.</p>");
        return;
    }
    // The share server: open the sealed form, check it names the song of "sid", make a short link.
    res.set_header("Cache-Control", "no-store");
    const auto plain = p_.cipher.open(q.value("key"));
    const VTStationQuery form = plain ? VTStationQuery::parse(*plain) : VTStationQuery();
    // The two ids are compared as text, without converting the hex. The empty test is needed: if
    // both "s" and "sid" were missing, two empty texts would be equal.
    if (!plain || form.value("s").empty() || form.value("s") != q.value("sid")) {
        VTRequestLog::note().detail = plain ? "share refused: sid differs" : "share refused: cannot open key";
        res.status = 400;
        res.set_content("", "text/plain");
        return;
    }
    std::string code;
    {
        std::lock_guard lock(shareMutex_);
        // The first code is "1" and five random characters. Reading the size and inserting share
        // one lock, so two requests cannot take the same number. The alphabet leaves out
        // characters that look alike, such as l, o, 0 and 1.
        code = std::to_string(shortLinks_.size() + 1) +
               VTStationAccounts::randomText(5, "abcdefghjkmnpqrstuvwxyz23456789");
        // The opened form is kept as text; the /s/ page parses it again on each visit.
        shortLinks_[code] = *plain;
    }
    VTRequestLog::note().detail = "share link " + code;
    res.set_content(base() + "/s/" + code, "text/plain");
}

void VTStationServer::control(const httplib::Request& req, httplib::Response& res) {
    const std::string what = req.matches[1];
    const VTStationQuery q = queryOf(req);
    if (what == "log" && req.method == "GET") {
        // A missing or malformed since counts as 0.
        const long since = toInt(q.value("since", "0"), 0);
        sendJson(res, {{"entries", p_.log.entries(since)}});
        return;
    }
    if (what == "state" && req.method == "GET") {
        json listeners = json::object();
        // Listening without an account is kept under the empty id, which is shown as "anonymous".
        for (const auto& [key, v] : p_.planner.listeners())
            listeners[key.empty() ? "anonymous" : key] = {
                {"likes", v.likes}, {"bans", v.bans}, {"outstanding", v.outstanding}};
        sendJson(res, {{"listeners", listeners},
                       {"faults", p_.faults.describe()},
                       {"sessions", p_.accounts.sessionCount()},
                       {"audio", p_.audio.isMp3() ? "mp3" : "wav"}});
        return;
    }
    // The reading commands have returned by now. The method is tested before the name, so a GET
    // for an unknown command gets 405, while a POST for one gets 404 at the end.
    if (req.method != "POST") {
        sendJson(res, {{"ok", false}, {"error", "use POST"}}, 405);
        return;
    }
    if (what == "fail") {
        const std::string mode = q.value("mode", "500");
        const std::string scope = q.value("scope", "api");
        if (!VTFaultInjector::validMode(mode) || !VTFaultInjector::validScope(scope)) {
            sendJson(res, {{"ok", false}, {"error", "bad mode or scope"}}, 400);
            return;
        }
        // rate wins when both rate and count are given. strtod yields 0 for text that is no
        // number, and the clamp turns 1.5 into 1.
        if (q.has("rate")) {
            const double rate = std::strtod(q.value("rate").c_str(), nullptr);
            p_.faults.failRate(std::clamp(rate, 0.0, 1.0), mode, scope);
        } else {
            // count is 1 when missing or malformed, and a negative one is raised to 0.
            p_.faults.failNext(std::max(0, toInt(q.value("count", "1"), 1)), mode, scope);
        }
        sendJson(res, {{"ok", true}, {"faults", p_.faults.describe()}});
    } else if (what == "reset") {
        p_.faults.reset();
        sendJson(res, {{"ok", true}, {"faults", p_.faults.describe()}});
    } else if (what == "clear-log") {
        p_.log.clear();
        sendJson(res, {{"ok", true}});
    } else {
        sendJson(res, {{"ok", false}, {"error", "unknown control"}}, 404);
    }
}
