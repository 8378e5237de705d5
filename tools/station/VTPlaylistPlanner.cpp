/*
 * Decides which songs a listener gets: playlist requests, and lists for a musician, a soundtrack
 * or an album, are answered from the catalogue according to that listener's likes, bans,
 * outstanding songs and rotation. A playlist request first stores what the client reports, then
 * checks the channel, then picks songs, so a later refusal does not undo the report. The public
 * methods take mutex_ around listener state, and the helpers ending in Locked expect it to be held
 * already. Likes, bans and recent channels can be saved and restored; the rest starts afresh.
 */
#include "VTPlaylistPlanner.h"

#include <algorithm>
#include <climits>
#include <random>

namespace {
// Depends on the listener's key and the channel alone, so the same pair shuffles the same way
// again after a restart. The product is taken before the XOR; for channel 0 it is 0 and the hash
// of the text stands alone.
std::uint32_t seedOf(const std::string& text, int channel) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h ^ std::uint32_t(channel) * 2654435761u;
}

// Types that ask for a fresh list: they clear the outstanding songs, and a sid sent with them is
// not treated as a report.
bool isNewList(const std::string& type) {
    return type == "n" || type == "p";
}

// Reports answered with further songs. The others (e, r, u) get songs only together with a
// playable start song.
bool isLongReport(const std::string& type) {
    return type == "s" || type == "b";
}
} // namespace

VTPlaylistPlanner::VTPlaylistPlanner(const VTStationCatalog& catalog, int adEvery)
    : catalog_(catalog), adEvery_(adEvery) {}

// Takes an optional sign and decimal digits, nothing else: "-3" gives -3, while "", "-" and "4x"
// are refused and leave *channel untouched.
bool VTPlaylistPlanner::parseChannel(const std::string& text, int* channel) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        // Tested after each digit, so v stops long before a long long could overflow.
        if (v > INT_MAX)
            return false;
    }
    *channel = int(negative ? -v : v);
    return true;
}

// An unknown key gets an empty listener here, so even a lookup can change the map and needs the
// lock.
VTPlaylistPlanner::Listener& VTPlaylistPlanner::listenerLocked(const std::string& key) {
    return listeners_[key];
}

// Removes at most one entry; a sid that is not outstanding is ignored.
void VTPlaylistPlanner::forgetOutstandingLocked(Listener& l, const std::string& sid) {
    auto it = std::find(l.outstanding.begin(), l.outstanding.end(), sid);
    if (it != l.outstanding.end())
        l.outstanding.erase(it);
}

// Walks a shuffled order kept per listener and channel, so successive lists move on through the
// channel instead of starting over. Banned, excluded and still outstanding songs are passed over,
// so the result can be shorter than count, or empty.
std::vector<const VTStationSong*> VTPlaylistPlanner::pickLocked(Listener& l, const std::string& key,
                                                                int channel, std::size_t count,
                                                                const std::set<std::string>& exclude) {
    std::vector<const VTStationSong*> base = catalog_.songsOfChannel(channel);
    if (channel == -3) {
        // The liked songs; with none liked yet, everything.
        std::vector<const VTStationSong*> liked;
        for (const VTStationSong* s : base)
            if (l.likes.count(s->sid))
                liked.push_back(s);
        if (!liked.empty())
            base = liked;
    }
    std::vector<std::string> sids;
    sids.reserve(base.size());
    for (const VTStationSong* s : base)
        sids.push_back(s->sid);
    std::vector<std::string>& rotation = l.rotation[channel];
    std::vector<std::string> sortedRotation = rotation, sortedSids = sids;
    std::sort(sortedRotation.begin(), sortedRotation.end());
    std::sort(sortedSids.begin(), sortedSids.end());
    // Compared as sorted copies, because the rotation itself is shuffled. When the set of songs
    // differs, as a like can cause on channel -3, the order is shuffled anew and the position
    // returns to 0.
    if (sortedRotation != sortedSids) {
        rotation = sids;
        std::mt19937 rng(seedOf(key, channel));
        std::shuffle(rotation.begin(), rotation.end(), rng);
        l.rotationPos[channel] = 0;
    }
    std::vector<const VTStationSong*> picked;
    const std::size_t n = rotation.size();
    std::size_t& pos = l.rotationPos[channel];
    std::size_t next = pos;
    // pos stays fixed during the walk while next moves. With 5 songs, pos 3 and count 2, indexes 3
    // and 4 are taken and next wraps to 0. An empty rotation never reaches the modulo, and when
    // nothing is picked pos keeps its value.
    for (std::size_t i = 0; i < n && picked.size() < count; ++i) {
        const std::size_t idx = (pos + i) % n;
        const std::string& sid = rotation[idx];
        if (l.bans.count(sid) || exclude.count(sid) ||
            std::find(l.outstanding.begin(), l.outstanding.end(), sid) != l.outstanding.end())
            continue;
        picked.push_back(catalog_.song(sid));
        next = (idx + 1) % n; // the next list carries on after the last song taken
    }
    pos = next;
    return picked;
}

// The liked flag is read at this moment, so a like or unlike reported in the same request already
// shows.
std::vector<VTPlaylistPlanner::Entry>
VTPlaylistPlanner::entriesLocked(const Listener& l, const std::vector<const VTStationSong*>& songs) const {
    std::vector<Entry> out;
    out.reserve(songs.size());
    for (const VTStationSong* s : songs)
        out.push_back({s, l.likes.count(s->sid) > 0});
    return out;
}

VTPlaylistPlanner::Answer VTPlaylistPlanner::playlist(const Request& req) {
    bool changed = false;
    Answer a;
    {
        std::lock_guard lock(mutex_);
        const Listener& l = listenerLocked(req.listener);
        // Copies, because l refers to the very listener that playlistLocked is about to modify.
        const auto likes = l.likes, bans = l.bans;
        const auto recent = l.recent;
        a = playlistLocked(req);
        changed = l.likes != likes || l.bans != bans || l.recent != recent;
    }
    // Runs after the lock is released, so the callback can use methods such as saved() that take
    // mutex_. An error answer can trigger it too, since reports are stored before the channel is
    // checked.
    if (changed && changed_)
        changed_();
    return a;
}

VTPlaylistPlanner::Answer VTPlaylistPlanner::playlistLocked(const Request& req) {
    Answer a;
    Listener& l = listenerLocked(req.listener);

    // Bans carried by the history count even when their own report was lost.
    std::size_t pos = 0;
    // Entries are "<sid>:<type>" separated by bars. In "|12:p|34:b" the empty first entry has no
    // colon and is skipped, 12 is ignored, and 34 is banned if the catalogue knows it. This
    // happens even when the request's type is then refused.
    while (pos < req.history.size()) {
        std::size_t bar = req.history.find('|', pos);
        if (bar == std::string::npos)
            bar = req.history.size();
        const std::string entry = req.history.substr(pos, bar - pos);
        const std::size_t colon = entry.rfind(':');
        if (colon != std::string::npos && entry.substr(colon + 1) == "b" &&
            catalog_.song(entry.substr(0, colon))) {
            l.bans.insert(entry.substr(0, colon));
            l.likes.erase(entry.substr(0, colon));
        }
        pos = bar + 1;
    }

    static const std::set<std::string> kTypes = {"n", "e", "p", "s", "r", "u", "b"};
    if (!kTypes.count(req.type)) {
        a.ok = false;
        a.err = "invalid type";
        return a;
    }

    // The report itself.
    if (!isNewList(req.type) && !req.sid.empty() && catalog_.song(req.sid)) {
        if (req.type == "b") {
            l.bans.insert(req.sid);
            l.likes.erase(req.sid);
            a.note = "banned " + req.sid;
        } else if (req.type == "r") {
            l.likes.insert(req.sid);
            a.note = "liked " + req.sid;
        } else if (req.type == "u") {
            l.likes.erase(req.sid);
            a.note = "unliked " + req.sid;
        }
        // A reported song has left the client's queue.
        forgetOutstandingLocked(l, req.sid);
    }

    int channel = 0;
    // A like or ban handled above stays stored even if the channel turns out to be wrong or closed
    // to this listener.
    const VTStationChannel* ch = parseChannel(req.channel, &channel) ? catalog_.channel(channel) : nullptr;
    if (!ch) {
        a.ok = false;
        a.err = "wrong channel";
        return a;
    }
    if (ch->loginOnly && !req.loggedIn) {
        a.ok = false;
        a.err = "not login";
        return a;
    }

    // The start song: "<sid>g<ssid>g<channel>"; an ssid never holds a "g".
    const VTStationSong* start = nullptr;
    if (!req.start.empty()) {
        const std::size_t g1 = req.start.find('g');
        const std::size_t g2 = g1 == std::string::npos ? std::string::npos : req.start.find('g', g1 + 1);
        if (g2 != std::string::npos) {
            // For "12gab3g5", g1 is 2 and g2 is 6, giving sid "12" and ssid "ab3"; the channel
            // part is not read. An unknown sid, a different ssid, an advertisement or a banned
            // song leaves start null, and the request goes on without it.
            const VTStationSong* s = catalog_.song(req.start.substr(0, g1));
            if (s && !s->advertisement && s->ssid == req.start.substr(g1 + 1, g2 - g1 - 1) &&
                !l.bans.count(s->sid))
                start = s;
        }
        if (!start)
            a.note += (a.note.empty() ? "" : ", ") + std::string("start song not played");
    }

    if (!isNewList(req.type) && !isLongReport(req.type) && !start) {
        a.withSongs = false;
        return a;
    }
    if (isNewList(req.type)) {
        l.outstanding.clear(); // a new list is asked for when the client's queue is empty or cleared
        ++l.newLists;
        // Kept most recent first, without repeats, at most five: 4, 2, 7 followed by a list for
        // channel 2 becomes 2, 4, 7. Channels 0 and -3 are not remembered.
        if (channel != 0 && channel != -3) {
            l.recent.erase(std::remove(l.recent.begin(), l.recent.end(), channel), l.recent.end());
            l.recent.push_front(channel);
            while (l.recent.size() > 5)
                l.recent.pop_back();
        }
    }
    // The condition is (new list or start), so a start song raises even a skip to five songs. The
    // subtraction below therefore cannot go under zero.
    const std::size_t count = isNewList(req.type) || start ? 5 : 2;
    std::set<std::string> exclude;
    std::vector<const VTStationSong*> songs;
    if (start) {
        songs.push_back(start);
        // Needed because the start song is taken off the outstanding list next, and pickLocked
        // could otherwise choose it a second time.
        exclude.insert(start->sid);
        forgetOutstandingLocked(l, start->sid);
        a.startSid = start->sid;
    }
    for (const VTStationSong* s : pickLocked(l, req.listener, channel, count - songs.size(), exclude))
        songs.push_back(s);
    // A skip or ban that finds nothing gets an empty list instead, without this fallback or its
    // error.
    if (songs.empty() && isNewList(req.type)) {
        // This channel has nothing left that is not banned: fall back on everything.
        songs = pickLocked(l, req.listener, 0, count, exclude);
        if (songs.empty()) {
            a.ok = false;
            a.err = "no more songs";
            return a;
        }
    }
    // Done before the advertisement is inserted, so advertisements are never outstanding.
    for (const VTStationSong* s : songs)
        l.outstanding.push_back(s->sid);
    a.songs = entriesLocked(l, songs);
    const auto ads = catalog_.advertisements();
    // With adEvery_ 3, the listener's 3rd, 6th and 9th new lists, counted across channels, carry
    // an advertisement as second entry, on top of the songs. Zero or less turns this off, and
    // testing it first keeps the modulo from dividing by zero.
    if (isNewList(req.type) && adEvery_ > 0 && l.newLists % adEvery_ == 0 && !ads.empty()) {
        const std::size_t at = std::min<std::size_t>(1, a.songs.size());
        a.songs.insert(a.songs.begin() + long(at), Entry{ads.front(), false});
    }
    return a;
}

// Returns the musician's songs without a limit, leaving out banned ones. If all are banned the
// answer is an empty list, not the error, which is kept for a musician without songs.
VTPlaylistPlanner::Answer VTPlaylistPlanner::musician(const std::string& listener,
                                                      const std::string& musicianId) {
    Answer a;
    const auto all = catalog_.songsOfMusician(musicianId);
    if (all.empty()) {
        a.ok = false;
        a.err = "musician not found";
        return a;
    }
    std::lock_guard lock(mutex_);
    Listener& l = listenerLocked(listener);
    std::vector<const VTStationSong*> songs;
    for (const VTStationSong* s : all)
        if (!l.bans.count(s->sid))
            songs.push_back(s);
    l.outstanding.clear(); // the list replaces the client's queue
    for (const VTStationSong* s : songs)
        l.outstanding.push_back(s->sid);
    a.songs = entriesLocked(l, songs);
    return a;
}

// The subject id is looked up as an album id; an ordinary album gets the same error as an unknown
// one.
VTPlaylistPlanner::Answer VTPlaylistPlanner::soundtrack(const std::string& listener,
                                                        const std::string& subjectId) {
    Answer a;
    const VTStationAlbum* album = catalog_.album(subjectId);
    if (!album || !album->soundtrack) {
        a.ok = false;
        a.err = "soundtrack not found";
        return a;
    }
    std::lock_guard lock(mutex_);
    Listener& l = listenerLocked(listener);
    std::vector<const VTStationSong*> songs;
    for (const VTStationSong* s : catalog_.songsOfAlbum(subjectId))
        if (!l.bans.count(s->sid))
            songs.push_back(s);
    l.outstanding.clear();
    for (const VTStationSong* s : songs)
        l.outstanding.push_back(s->sid);
    a.songs = entriesLocked(l, songs);
    return a;
}

VTPlaylistPlanner::Answer VTPlaylistPlanner::album(const std::string& listener, const std::string& aid) {
    Answer a;
    std::lock_guard lock(mutex_);
    Listener& l = listenerLocked(listener);
    std::vector<const VTStationSong*> songs;
    for (const VTStationSong* s : catalog_.songsOfAlbum(aid))
        if (!l.bans.count(s->sid))
            songs.push_back(s);
    // An album whose songs are all banned counts as not found. The outstanding songs are then left
    // alone, and the answer carries a note instead of an error.
    const bool found = !songs.empty();
    if (found) {
        l.outstanding.clear();
        for (const VTStationSong* s : songs)
            l.outstanding.push_back(s->sid);
    } else {
        a.note = "album not found";
    }
    // Suggestions from other albums follow (one after a found album, two instead of a lost one);
    // the client keeps only the songs of the album it asked for.
    std::size_t more = found ? 1 : 2;
    // Takes the first suitable songs in catalogue order. They are not added to outstanding, since
    // the client drops them.
    for (const VTStationSong* s : catalog_.allSongs()) {
        if (more == 0)
            break;
        if (s->aid != aid && !l.bans.count(s->sid)) {
            songs.push_back(s);
            --more;
        }
    }
    a.songs = entriesLocked(l, songs);
    return a;
}

std::vector<int> VTPlaylistPlanner::recentChannels(const std::string& listener) const {
    std::lock_guard lock(mutex_);
    // Uses find, so asking about an unknown listener does not create one.
    auto it = listeners_.find(listener);
    if (it == listeners_.end())
        return {};
    return {it->second.recent.begin(), it->second.recent.end()};
}

// Returns copies, which stay valid after the lock is released.
std::map<std::string, VTPlaylistPlanner::ListenerView> VTPlaylistPlanner::listeners() const {
    std::lock_guard lock(mutex_);
    std::map<std::string, ListenerView> out;
    for (const auto& [key, l] : listeners_)
        out[key] = {l.likes, l.bans, l.outstanding};
    return out;
}

nlohmann::json VTPlaylistPlanner::saved() const {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, l] : listeners_) {
        // A listener can exist with nothing worth saving, for instance after plain new lists on
        // channel 0.
        if (l.likes.empty() && l.bans.empty() && l.recent.empty())
            continue;
        out[key] = {{"likes", l.likes},
                    {"bans", l.bans},
                    {"recent", std::vector<int>(l.recent.begin(), l.recent.end())}};
    }
    return out;
}

// Adds to what the listeners already hold and clears nothing. Malformed parts are skipped one by
// one, so the rest of the data still loads, and changed_ is not called.
void VTPlaylistPlanner::restore(const nlohmann::json& saved) {
    if (!saved.is_object())
        return;
    std::lock_guard lock(mutex_);
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        if (!it.value().is_object())
            continue;
        Listener& l = listenerLocked(it.key());
        // Drops sids that the catalogue no longer has, so likes and bans from saved data name
        // known songs only.
        auto texts = [&](const char* name, std::set<std::string>& into) {
            const auto list = it.value().find(name);
            if (list != it.value().end() && list->is_array())
                for (const auto& v : *list)
                    if (v.is_string() && catalog_.song(v.get<std::string>()))
                        into.insert(v.get<std::string>());
        };
        texts("likes", l.likes);
        texts("bans", l.bans);
        // Appended in saved order, which keeps the most recent channel first; unknown channels and
        // those beyond five are dropped.
        const auto recent = it.value().find("recent");
        if (recent != it.value().end() && recent->is_array())
            for (const auto& v : *recent)
                if (v.is_number_integer() && catalog_.channel(v.get<int>()) && l.recent.size() < 5)
                    l.recent.push_back(v.get<int>());
    }
}
