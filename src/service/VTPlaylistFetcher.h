#pragma once
// The playlist fetcher: builds and sends the playlist request, keeps the played-songs history and
// the queue of song records, hands out the next playable song; also the special playlists of a
// musician, soundtrack or album, and the request helpers every service call shares.
//
// Implemented in three files:
//   VTPlaylistFetcher+Request.cpp  constants, randomString, sendRequestForURL
//   VTPlaylistFetcher.cpp          the playlist protocol (queue, history, answers)
//   VTPlaylistFetcher+Special.cpp  musician, soundtrack and album playlists
//
// Threads: callers run on the main thread or the HTTP completion context; answers are handled on
// the completion context and both delegate operations are called there. The queue and history
// are guarded by one mutex, never held while the delegate or a callback runs.

#include "playback/VTPlayableItem.h"
#include "service/VTHttpClient.h"
#include "service/VTUrlEncoding.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class VTPlaylistFetcherDeleate {
public:
    virtual ~VTPlaylistFetcherDeleate() = default;
    virtual void fetchPlaylistWithDictionary(const VTParams& dict, const std::optional<QString>& startAttribute,
                                             int errorThreshould) = 0;
    virtual void fetchPlaylistSucessWithStartSong(const VTPlayableItemPtr& item) = 0;
};

class VTPlaylistFetcher {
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
    // GET (10 s time-out) whose answer's "song" list goes to callback on the completion context;
    // no callback on transport failure or an answer that is not a JSON object.
    static void sendRequestForURL(const QString& url, std::function<void(const std::optional<SongList>&)> callback);
    // The time-out sendRequestForURL uses (tests may shorten it).
    static std::atomic<int> requestTimeoutMs;
    // The time-out of playlist requests (20 s; tests may shorten it).
    static std::atomic<int> playlistTimeoutMs;

    VTPlaylistFetcher();
    ~VTPlaylistFetcher();

    void setDelegate(VTPlaylistFetcherDeleate* delegate) { delegate_.store(delegate); }
    VTPlaylistFetcherDeleate* delegate() const { return delegate_.load(); }

    void fetchPlaylistFromChannel(const QString& channel, const QString& type, const std::optional<QString>& sid,
                                  const std::optional<QString>& startAttribute);
    void fetchPlaylistWithDictionary(const VTParams& dict, const std::optional<QString>& startAttribute,
                                     int errCount);
    VTPlayableItemPtr getOnePlayableItem();
    void clearPlaylist();

    void fetchSongsWithMusician(const QString& musician_id, std::function<void(bool)> callback);
    void fetchSongsWithSoundtrackID(const QString& soundtrack_id, std::function<void(bool)> callback);
    void fetchSongsWithAlbum(const QString& aid, std::function<void(bool)> callback);

    // Whole-value access to the queue and the history.
    QList<QVariantMap> playlist() const;
    void setPlaylist(const QList<QVariantMap>& playlist);
    QList<QPair<QString, QString>> playedSongs() const;
    void setPlayedSongs(const QList<QPair<QString, QString>>& playedSongs);

private:
    void send(const VTParams& params, const std::optional<QString>& startAttribute, int errCount);
    void handleAnswer(const VTParams& params, const std::optional<QString>& startAttribute, int errCount,
                      const VTHttpResponse& response);

    std::atomic<VTPlaylistFetcherDeleate*> delegate_{nullptr};
    mutable std::mutex mutex_;
    QList<QVariantMap> playlist_;
    QList<QPair<QString, QString>> playedSongs_; // insertion order kept; one entry per sid
};
