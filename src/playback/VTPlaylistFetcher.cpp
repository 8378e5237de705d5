// The playlist protocol: the played-songs history, the request with its seven parameters and the
// "start" cookie, the answers, and the queue of song records.

#include "playback/VTPlaylistFetcher.h"

#include "base/VTConfig.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "service/VTCookieStore.h"
#include "service/VTJson.h"

#include <QNetworkCookie>

namespace {

const QString kStartCookieName = QStringLiteral("start");

// A cookie value is sent verbatim in the Cookie field, so bytes that would end it or start
// another cookie (";", ",", white space, quotes, controls, non-ASCII) are percent-encoded. Start
// attributes made of ids and the letter "g" pass unchanged.
QByteArray cookieValueOf(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char ch : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(ch);
        const bool octet = c >= 0x21 && c <= 0x7E && c != '"' && c != ',' && c != ';' && c != '\\';
        if (octet) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xF]);
        }
    }
    return out;
}

// The "song" value when it is a list of objects, in the answer's order.
std::optional<QList<QVariantMap>> songRecordsOf(const nlohmann::json& answer) {
    const auto song = answer.find("song");
    if (song == answer.end() || !song->is_array())
        return std::nullopt;
    QList<QVariantMap> list;
    list.reserve(static_cast<qsizetype>(song->size()));
    for (const auto& record : *song) {
        if (!record.is_object())
            return std::nullopt;
        list.append(VTJson::toVariant(record).toMap());
    }
    return list;
}

} // namespace

VTPlaylistFetcher::VTPlaylistFetcher(VTPlaybackTimings timings) : state_(std::make_shared<State>(timings)) {}

VTPlaylistFetcher::~VTPlaylistFetcher() {
    shutdown();
    std::lock_guard lock(state_->mutex);
    state_->playlist.clear();
    state_->playedSongs.clear();
}

void VTPlaylistFetcher::shutdown() {
    // Waits for an answer being handled; later answers find the fetcher gone.
    std::unique_lock calls(state_->calls);
    state_->alive = false;
    state_->delegate.store(nullptr);
}

void VTPlaylistFetcher::setDelegate(VTPlaylistFetcherDeleate* delegate) {
    state_->delegate.store(delegate);
}

VTPlaylistFetcherDeleate* VTPlaylistFetcher::delegate() const {
    return state_->delegate.load();
}

QVariant VTPlaylistFetcher::channelParameter(const QString& channel) {
    // An optional sign and ASCII digits only (no regular expression: compiling one loads and
    // touches PCRE's code and JIT memory for this alone).
    qsizetype i = channel.startsWith(u'+') || channel.startsWith(u'-') ? 1 : 0;
    if (i >= channel.size())
        return {};
    for (; i < channel.size(); ++i)
        if (channel[i] < u'0' || channel[i] > u'9')
            return {};
    bool ok = false;
    const qlonglong value = channel.toLongLong(&ok);
    if (!ok)
        return {};
    return value;
}

void VTPlaylistFetcher::fetchPlaylistFromChannel(const QString& channel, const QString& type,
                                                 const std::optional<QString>& sid,
                                                 const std::optional<QString>& startAttribute) {
    QString h;
    {
        std::lock_guard lock(state_->mutex);
        const bool leaveAlone = (type == kFetchPlaylistTypeEnd && state_->playlist.isEmpty()) || !sid;
        if (!leaveAlone) {
            bool replaced = false;
            for (auto& entry : state_->playedSongs) {
                if (entry.first == *sid) {
                    entry.second = type;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                state_->playedSongs.append({*sid, type});
        }
        h = hString(state_->playedSongs);
    }

    VTParams params;
    params.append({QStringLiteral("type"), type});
    params.append({QStringLiteral("channel"), channelParameter(channel)});
    params.append({QStringLiteral("sid"), sid.value_or(QString())});
    params.append({QStringLiteral("h"), h});
    params.append({QStringLiteral("r"), randomString()});
    params.append({QStringLiteral("from"), QStringLiteral("mainsite")});
    params.append({QStringLiteral("kbps"), VTSettings::shared().integerForKey(VTSettingKeys::kMusicQuality)});
    send(params, startAttribute, 0);
}

void VTPlaylistFetcher::fetchPlaylistWithDictionary(const VTParams& dict,
                                                    const std::optional<QString>& startAttribute,
                                                    int errCount) {
    send(dict, startAttribute, errCount);
}

void VTPlaylistFetcher::send(const VTParams& params, const std::optional<QString>& startAttribute,
                             int errCount) {
    const QString url = PLAYLIST_FETCH_URL_BASE() + QLatin1Char('?') + urlEncodedString(params);

    // A session cookie (no expiry) on the web host itself; it replaces the previous request's.
    QNetworkCookie start(kStartCookieName.toUtf8(), cookieValueOf(startAttribute.value_or(QString())));
    start.setDomain(VTConfig::current().webHost());
    start.setPath(QStringLiteral("/"));
    VTCookieStore::shared().setCookie(start);

    VTHttpRequest request;
    request.url = QUrl(url);
    request.timeoutMs = state_->timings.playlistTimeoutMs;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    request.allowCache = true;
    std::shared_ptr<State> state = state_;
    VTHttpClient::shared().send(request,
                                [state, params, startAttribute, errCount](const VTHttpResponse& response) {
                                    handleAnswer(state, params, startAttribute, errCount, response);
                                });
}

void VTPlaylistFetcher::handleAnswer(const std::shared_ptr<State>& state, const VTParams& params,
                                     const std::optional<QString>& startAttribute, int errCount,
                                     const VTHttpResponse& response) {
    std::shared_lock calls(state->calls);
    if (!state->alive)
        return;

    const auto reportFailure = [&] {
        state->lastFailureAnswered.store(response.hasData);
        if (VTPlaylistFetcherDeleate* d = state->delegate.load())
            d->fetchPlaylistWithDictionary(params, startAttribute, errCount + 1);
    };
    const auto reportSuccess = [&](const VTPlayableItemPtr& item) {
        if (VTPlaylistFetcherDeleate* d = state->delegate.load())
            d->fetchPlaylistSucessWithStartSong(item);
    };

    // Only the body counts; the status code is not examined.
    if (!response.hasData)
        return reportFailure();
    static const QString kRequest = QStringLiteral("playlist");
    const std::optional<nlohmann::json> answer = VTJson::parseAnswer(response.body, kRequest);
    if (!answer)
        return reportFailure();
    if (answer->is_string() && answer->get<std::string>() == "ok")
        return reportSuccess(nullptr);
    // Anything but an object with the integer "r" 0 is a failure.
    if (!answer->is_object()) {
        VTJson::logRejected(kRequest, QStringLiteral("not an object"));
        return reportFailure();
    }
    const auto r = answer->find("r");
    if (r == answer->end() || VTJson::integerOf(VTJson::toVariant(*r)) != std::optional<qint64>(0)) {
        VTJson::logRejected(kRequest, QStringLiteral("\"r\" is not 0"));
        return reportFailure();
    }

    const std::optional<QList<QVariantMap>> songs = songRecordsOf(*answer);
    if (!startAttribute) {
        if (songs) {
            std::lock_guard lock(state->mutex);
            state->playlist.append(*songs);
        }
        return reportSuccess(nullptr);
    }

    // A start-attribute answer: its first song is the start song, the rest become the queue. No
    // usable first song leaves the queue as it was.
    VTPlayableItemPtr startSong;
    if (songs && !songs->isEmpty())
        startSong = VTPlayableItem::initWithDict(songs->first(), state->timings.coverTimeoutMs);
    if (startSong) {
        std::lock_guard lock(state->mutex);
        state->playlist = songs->mid(1);
    }
    reportSuccess(startSong);
}

VTPlayableItemPtr VTPlaylistFetcher::getOnePlayableItem() {
    for (;;) {
        QVariantMap record;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->playlist.isEmpty())
                return nullptr;
            record = state_->playlist.takeFirst();
        }
        const QVariant subtype = record.value(QStringLiteral("subtype"));
        const bool isAd = subtype.typeId() == QMetaType::QString && subtype.toString() == QLatin1String("T");
        if (isAd && VTSettings::shared().switchForKey(VTSettingKeys::kFilterAds))
            continue;
        if (VTPlayableItemPtr item = VTPlayableItem::initWithDict(record, state_->timings.coverTimeoutMs))
            return item;
    }
}

void VTPlaylistFetcher::clearPlaylist() {
    std::lock_guard lock(state_->mutex);
    state_->playlist.clear();
}

QList<QVariantMap> VTPlaylistFetcher::playlist() const {
    std::lock_guard lock(state_->mutex);
    return state_->playlist;
}

void VTPlaylistFetcher::setPlaylist(const QList<QVariantMap>& playlist) {
    std::lock_guard lock(state_->mutex);
    state_->playlist = playlist;
}

QList<QPair<QString, QString>> VTPlaylistFetcher::playedSongs() const {
    std::lock_guard lock(state_->mutex);
    return state_->playedSongs;
}

void VTPlaylistFetcher::setPlayedSongs(const QList<QPair<QString, QString>>& playedSongs) {
    std::lock_guard lock(state_->mutex);
    state_->playedSongs = playedSongs;
}
