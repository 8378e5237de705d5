// The special playlists: the songs of one musician, soundtrack or album replace the queue.
//
// These requests report nothing, leave the history and the "start" cookie alone and never call
// the delegate; each calls its callback exactly once, on the completion context, with the lock
// released (the caller's reaction leads back into getOnePlayableItem). A request that fails (no
// answer, an answer refused, no song list) calls back false, so that the caller never waits in
// silence for an answer that will not come.

#include "playback/VTPlaylistFetcher.h"

#include <QDateTime>

namespace {

// Runs `body` unless the fetcher is gone; holds the fetcher's call guard meanwhile.
template <typename State, typename Body> void whileAlive(const std::shared_ptr<State>& state, Body body) {
    std::shared_lock calls(state->calls);
    if (state->alive)
        body();
}

QList<QVariantMap> recordsOf(const VTPlaylistFetcher::SongList& songs) {
    QList<QVariantMap> records;
    records.reserve(songs.size());
    for (const QVariant& song : songs)
        records.append(song.toMap());
    return records;
}

} // namespace

void VTPlaylistFetcher::fetchSongsWithMusician(const QString& musician_id,
                                               std::function<void(bool)> callback) {
    // The context value carries its own "context=" prefix, as the service has always been sent it.
    fetchChannelSpecialList(0, QStringLiteral("context=channel:0|musician_id:") + musician_id,
                            std::move(callback));
}

void VTPlaylistFetcher::fetchSongsWithSoundtrackID(const QString& soundtrack_id,
                                                   std::function<void(bool)> callback) {
    fetchChannelSpecialList(10, QStringLiteral("context=channel:10|subject_id:") + soundtrack_id,
                            std::move(callback));
}

void VTPlaylistFetcher::fetchChannelSpecialList(int channel, const QString& context,
                                                std::function<void(bool)> callback) {
    VTParams params;
    params.append({QStringLiteral("type"), kFetchPlaylistTypeNew});
    params.append({QStringLiteral("channel"), channel});
    params.append({QStringLiteral("context"), context});
    params.append({QStringLiteral("r"), randomString()});
    params.append({QStringLiteral("from"), QStringLiteral("mainsite")});

    std::shared_ptr<State> state = state_;
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(callback));
    requestSongList(
        PLAYLIST_FETCH_URL_BASE() + QLatin1Char('?') + urlEncodedString(params),
        [state, shared](const std::optional<SongList>& songs) {
            whileAlive(state, [&] {
                // Even an empty list replaces the queue; no list leaves it alone.
                if (songs) {
                    std::lock_guard lock(state->mutex);
                    state->playlist = recordsOf(*songs);
                }
                if (*shared)
                    (*shared)(songs.has_value());
            });
        },
        [state, shared] {
            whileAlive(state, [&] {
                if (*shared)
                    (*shared)(false);
            });
        },
        state->timings.requestTimeoutMs);
}

void VTPlaylistFetcher::fetchSongsWithAlbum(const QString& aid, std::function<void(bool)> callback) {
    const qint64 expire = QDateTime::currentSecsSinceEpoch() + 9000000;
    VTParams params;
    params.append({QStringLiteral("type"), kFetchPlaylistTypeNew});
    params.append({QStringLiteral("channel"), 0});
    params.append({QStringLiteral("context"), QStringLiteral("channel:0|subject_id:") + aid});
    params.append({QStringLiteral("app_name"), QStringLiteral("radio_ipad")});
    params.append({QStringLiteral("version"), QStringLiteral("1")});
    params.append({QStringLiteral("expire"), expire});

    std::shared_ptr<State> state = state_;
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(callback));
    auto failed = [state, shared] {
        whileAlive(state, [&] {
            if (*shared)
                (*shared)(false);
        });
    };
    requestSongList(
        DOUBAN_ALBUM_GET_URL() + QLatin1Char('?') + urlEncodedString(params),
        [state, aid, shared, failed](const std::optional<SongList>& songs) {
            if (!songs)
                return failed();
            whileAlive(state, [&] {
                // Only the album's own songs; an "aid" that is not text matches nothing.
                QList<QVariantMap> kept;
                for (const QVariant& song : *songs) {
                    const QVariant songAid = song.toMap().value(QStringLiteral("aid"));
                    if (songAid.typeId() == QMetaType::QString && songAid.toString() == aid)
                        kept.append(song.toMap());
                }
                if (!kept.isEmpty()) {
                    std::lock_guard lock(state->mutex);
                    state->playlist = kept;
                }
                if (*shared)
                    (*shared)(!kept.isEmpty());
            });
        },
        failed, state->timings.requestTimeoutMs);
}
