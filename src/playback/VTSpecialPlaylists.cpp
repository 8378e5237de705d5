// The special playlists: the songs of one musician, soundtrack or album replace the queue.
//
// These requests report nothing, leave the history and the "start" cookie alone and never call
// the delegate; each calls its callback at most once, on the completion context, with the lock
// released (the caller's reaction leads back into getOnePlayableItem).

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
    sendRequestForURL(
        PLAYLIST_FETCH_URL_BASE() + QLatin1Char('?') + urlEncodedString(params),
        [state, callback = std::move(callback)](const std::optional<SongList>& songs) {
            whileAlive(state, [&] {
                // Even an empty list replaces the queue; no list leaves it alone.
                if (songs) {
                    std::lock_guard lock(state->mutex);
                    state->playlist = recordsOf(*songs);
                }
                if (callback)
                    callback(songs.has_value());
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
    sendRequestForURL(
        DOUBAN_ALBUM_GET_URL() + QLatin1Char('?') + urlEncodedString(params),
        [state, aid, callback = std::move(callback)](const std::optional<SongList>& songs) {
            // An answer without a song list ends here, without a callback.
            if (!songs)
                return;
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
                if (callback)
                    callback(!kept.isEmpty());
            });
        },
        state->timings.requestTimeoutMs);
}
