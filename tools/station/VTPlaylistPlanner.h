#pragma once
// Decides what the playlist endpoints answer, and remembers what each listener reported.
//
// A listener is an account (by user id) or, without a login, the one anonymous listener. For
// each it keeps the liked songs ("r" adds, "u" removes), the banned songs ("b", and every "b"
// entry of the history "h"; a ban also drops the like), the channels it played, and the songs
// sent that it has not reported yet: those are still in the client's queue, so they are not sent
// again until a new list ("n") says the queue was emptied. Banned songs never come back, on any
// channel, in any kind of list, not even as a start song.
//
// New lists ("n", "p") hold up to five songs, the start song first; skip and ban reports ("s",
// "b") bring up to two more; the short reports ("e", "r", "u") bring none. Songs come from a
// per-listener rotation of the channel, so a channel plays through before it repeats. Every few
// new lists carry an advertisement (subtype "T") in the second place. Thread-safe.

#include "VTStationCatalog.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class VTPlaylistPlanner {
public:
    VTPlaylistPlanner(const VTStationCatalog& catalog, int adEvery);

    struct Request {
        std::string listener; // user id, or empty for the anonymous listener
        bool loggedIn = false;
        std::string type;
        std::string channel; // as sent
        std::string sid;
        std::string history; // "h"
        std::string start;   // the "start" cookie, may be empty
    };

    struct Entry {
        const VTStationSong* song;
        bool liked;
    };

    struct Answer {
        bool ok = true; // false: {"r":1,"err":...}
        std::string err;
        bool withSongs = true; // false: no "song" key
        std::vector<Entry> songs;
        std::string startSid; // the start song that leads the list, if any
        std::string note;     // for the request log
    };

    Answer playlist(const Request& request);

private:
    Answer playlistLocked(const Request& request);

public:
    // The special lists: a musician's songs, a soundtrack's songs, an album's songs (followed by
    // one song of another album, as the service suggests more).
    Answer musician(const std::string& listener, const std::string& musicianId);
    Answer soundtrack(const std::string& listener, const std::string& subjectId);
    Answer album(const std::string& listener, const std::string& aid);

    // The channels the listener asked new lists for, the latest first (at most five).
    std::vector<int> recentChannels(const std::string& listener) const;

    struct ListenerView {
        std::set<std::string> likes, bans;
        std::vector<std::string> outstanding;
    };
    std::map<std::string, ListenerView> listeners() const;

    // Likes, bans and recent channels of every listener, for the state file, and back.
    nlohmann::json saved() const;
    void restore(const nlohmann::json& saved);
    // Called (outside the lock) after a request changed a like, a ban or the recent channels.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // Reads a channel id as the client writes it: optional sign and digits, within 32 bits.
    static bool parseChannel(const std::string& text, int* channel);

private:
    struct Listener {
        std::set<std::string> likes, bans;
        std::vector<std::string> outstanding;
        std::map<int, std::vector<std::string>> rotation;
        std::map<int, std::size_t> rotationPos;
        std::deque<int> recent;
        int newLists = 0;
    };

    Listener& listenerLocked(const std::string& key);
    std::vector<const VTStationSong*> pickLocked(Listener& l, const std::string& key, int channel,
                                                 std::size_t count, const std::set<std::string>& exclude);
    std::vector<Entry> entriesLocked(const Listener& l, const std::vector<const VTStationSong*>& songs) const;
    void forgetOutstandingLocked(Listener& l, const std::string& sid);

    const VTStationCatalog& catalog_;
    const int adEvery_;
    mutable std::mutex mutex_;
    std::map<std::string, Listener> listeners_;
    std::function<void()> changed_;
};
