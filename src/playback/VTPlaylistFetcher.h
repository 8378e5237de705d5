#pragma once
// The playlist fetcher: builds and sends the playlist request, keeps the played-songs history and
// the queue of song records, hands out the next playable song; also the special playlists of a
// musician, soundtrack or album, and the request helpers every service call shares.
//
// Implemented in three files:
//   VTPlaylistRequest.cpp   constants, randomString, sendRequestForURL
//   VTPlaylistFetcher.cpp   the playlist protocol (queue, history, answers)
//   VTSpecialPlaylists.cpp  musician, soundtrack and album playlists
//
// Threads: callers run on the main thread or the HTTP completion context; answers are handled on
// the completion context and both delegate operations (and the special playlists' callbacks) are
// called there. The queue and history are guarded by one mutex, never held while the delegate or
// a callback runs.
//
// Lifetime: answers that arrive after shutdown() (or the destruction) change nothing and call
// nobody. shutdown() waits for a delegate call or callback that is running, so an owner that calls
// it first may then destroy itself safely; a delegate must therefore never wait, from inside a
// call, for the thread that shuts the fetcher down.

#include "base/VTExport.h"
#include "playback/VTPlayableItem.h"
#include "playback/VTPlaybackTimings.h"
#include "service/VTHttpClient.h"
#include "service/VTUrlEncoding.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

class VANTLE_EXPORT VTPlaylistFetcherDeleate {
public:
    virtual ~VTPlaylistFetcherDeleate() = default;
    virtual void fetchPlaylistWithDictionary(const VTParams& dict,
                                             const std::optional<QString>& startAttribute,
                                             int errorThreshould) = 0;
    virtual void fetchPlaylistSucessWithStartSong(const VTPlayableItemPtr& item) = 0;
};

class VANTLE_EXPORT VTPlaylistFetcher {
public:
    // Fetch types.
    static const QString kFetchPlaylistTypeNew;     // "n"
    static const QString kFetchPlaylistTypeEnd;     // "e"
    static const QString kFetchPlaylistTypePlaying; // "p"
    static const QString kFetchPlaylistTypeSkip;    // "s"
    static const QString kFetchPlaylistTypeRate;    // "r"
    static const QString kFetchPlaylistTypeUnrate;  // "u"
    static const QString kFetchPlaylistTypeBye;     // "b"

    // Endpoints, from the configured web host.
    static QString PLAYLIST_FETCH_URL_BASE(); // <webBase>/j/mine/playlist
    static QString DOUBAN_ALBUM_GET_URL();    // <webBase>/j/app/radio/people
    static QString DOUBAN_FM_ORIGIN_URL();    // "." + web host

    // "%5x%5x" of two fresh random numbers, the first with bit 16 set and only its low 20 bits.
    static QString randomString();

    using SongList = QVariantList; // of QVariantMap song records
    // GET (10 s time-out unless given) whose answer's "song" list goes to callback on the
    // completion context; no callback on transport failure or an answer that is not a JSON object.
    static void sendRequestForURL(const QString& url,
                                  std::function<void(const std::optional<SongList>&)> callback,
                                  int timeoutMs = VTPlaybackTimings{}.requestTimeoutMs);
    // sendRequestForURL with a second way out: failed runs (on the completion context, or at once
    // for an address that does not parse) when no answer object came (transport failure, time-out,
    // an answer refused). Exactly one of the two runs.
    static void requestSongList(const QString& url,
                                std::function<void(const std::optional<SongList>&)> callback,
                                std::function<void()> failed,
                                int timeoutMs = VTPlaybackTimings{}.requestTimeoutMs);

    // The channel parameter: a signed decimal integer (optional "+" or "-", digits only, within
    // 64 bits) written back in decimal; anything else is the null value.
    static QVariant channelParameter(const QString& channel);

    // Playlist requests give up after timings.playlistTimeoutMs, the special playlists' after
    // timings.requestTimeoutMs; the items built load their covers with timings.coverTimeoutMs.
    explicit VTPlaylistFetcher(VTPlaybackTimings timings = {});
    ~VTPlaylistFetcher(); // shuts down first
    VTPlaylistFetcher(const VTPlaylistFetcher&) = delete;
    VTPlaylistFetcher& operator=(const VTPlaylistFetcher&) = delete;

    // Ends all calls to the delegate and to callbacks: waits for one in progress; answers that
    // arrive later change nothing. The fetcher stays usable for calls that need no answer.
    void shutdown();

    void setDelegate(VTPlaylistFetcherDeleate* delegate);
    VTPlaylistFetcherDeleate* delegate() const;

    // Updates the history ("e" with an empty queue, or no sid, leaves it alone), then sends the
    // seven parameters (type, channel, sid, h, r, from, kbps) with a failure count of 0.
    void fetchPlaylistFromChannel(const QString& channel, const QString& type,
                                  const std::optional<QString>& sid,
                                  const std::optional<QString>& startAttribute);
    // Sends a failed request again, unchanged, with this failure count.
    void fetchPlaylistWithDictionary(const VTParams& dict, const std::optional<QString>& startAttribute,
                                     int errCount);
    // The next song of the queue, advertisements (with filterAds 1) and refused records dropped.
    VTPlayableItemPtr getOnePlayableItem();
    void clearPlaylist();
    // Whether the service answered (any HTTP status) the playlist request whose failure was
    // reported last: errors and refusals from a service that is up, rather than no answer.
    bool lastFailureWasAnswered() const { return state_->lastFailureAnswered.load(); }

    // Each calls back at most once, on the completion context (see the special playlists' file).
    void fetchSongsWithMusician(const QString& musician_id, std::function<void(bool)> callback);
    void fetchSongsWithSoundtrackID(const QString& soundtrack_id, std::function<void(bool)> callback);
    void fetchSongsWithAlbum(const QString& aid, std::function<void(bool)> callback);

    // Whole-value access to the queue and the history.
    QList<QVariantMap> playlist() const;
    void setPlaylist(const QList<QVariantMap>& playlist);
    QList<QPair<QString, QString>> playedSongs() const;
    void setPlayedSongs(const QList<QPair<QString, QString>>& playedSongs);

private:
    // What answers in flight share with the fetcher. `calls` is held shared while an answer is
    // handled and exclusively by shutdown, which then marks the fetcher gone.
    struct State {
        explicit State(VTPlaybackTimings t) : timings(t) {}
        const VTPlaybackTimings timings;
        mutable std::mutex mutex; // queue and history
        QList<QVariantMap> playlist;
        QList<QPair<QString, QString>> playedSongs; // insertion order kept; one entry per sid
        std::atomic<VTPlaylistFetcherDeleate*> delegate{nullptr};
        std::atomic<bool> lastFailureAnswered{false};
        std::shared_mutex calls;
        bool alive = true; // under `calls`
    };

    void send(const VTParams& params, const std::optional<QString>& startAttribute, int errCount);
    // The musician and soundtrack requests: the answer's whole song list replaces the queue.
    void fetchChannelSpecialList(int channel, const QString& context, std::function<void(bool)> callback);
    static void handleAnswer(const std::shared_ptr<State>& state, const VTParams& params,
                             const std::optional<QString>& startAttribute, int errCount,
                             const VTHttpResponse& response);

    std::shared_ptr<State> state_;
};
