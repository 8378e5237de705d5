// The request helpers every service call shares: endpoint and fetch-type constants, the random
// query value, and sendRequestForURL.

#include "base/VTConfig.h"
#include "base/VTDiagnostics.h"
#include "playback/VTPlaylistFetcher.h"
#include "service/VTJson.h"

#include <cstdio>
#include <cstdlib>

const QString VTPlaylistFetcher::kFetchPlaylistTypeNew = QStringLiteral("n");
const QString VTPlaylistFetcher::kFetchPlaylistTypeEnd = QStringLiteral("e");
const QString VTPlaylistFetcher::kFetchPlaylistTypePlaying = QStringLiteral("p");
const QString VTPlaylistFetcher::kFetchPlaylistTypeSkip = QStringLiteral("s");
const QString VTPlaylistFetcher::kFetchPlaylistTypeRate = QStringLiteral("r");
const QString VTPlaylistFetcher::kFetchPlaylistTypeUnrate = QStringLiteral("u");
const QString VTPlaylistFetcher::kFetchPlaylistTypeBye = QStringLiteral("b");

QString VTPlaylistFetcher::PLAYLIST_FETCH_URL_BASE() {
    return VTConfig::current().webBase + QStringLiteral("/j/mine/playlist");
}

QString VTPlaylistFetcher::DOUBAN_ALBUM_GET_URL() {
    return VTConfig::current().webBase + QStringLiteral("/j/app/radio/people");
}

QString VTPlaylistFetcher::DOUBAN_FM_ORIGIN_URL() {
    // Unlike the two addresses above, this is the configured cookie domain as it stands, with no
    // path added.
    return VTConfig::current().cookieDomain();
}

QString VTPlaylistFetcher::randomString() {
    // The mask keeps 20 bits and the OR sets bit 16, so this part always has exactly five
    // hexadecimal digits: 0x00abc becomes 10abc. The second part has up to eight, so the text is
    // 10 to 13 characters long and fits the buffer with its terminator.
    const std::uint32_t first = (arc4random() & 0xfffffu) | 0x10000u;
    const std::uint32_t second = arc4random();
    char text[24];
    std::snprintf(text, sizeof text, "%5x%5x", first, second);
    return QString::fromLatin1(text);
}

namespace {

void logInvalidJson() {
    VTDiagnostics::writeLine("sendRequest(forURL:callback:) ::  Invalid Json returned from server");
}

// The "song" value when it is a list of objects, in the answer's order.
std::optional<VTPlaylistFetcher::SongList> songListOf(const nlohmann::json& answer) {
    const auto song = answer.find("song");
    // No list is not the same as an empty one: "song": [] gives an empty list, which
    // fetchChannelSpecialList puts in place of the queue, while a missing "song" leaves the queue
    // alone.
    if (song == answer.end() || !song->is_array())
        return std::nullopt;
    VTPlaylistFetcher::SongList list;
    list.reserve(static_cast<qsizetype>(song->size()));
    for (const auto& record : *song) {
        // One bad element rejects the whole list: an object followed by the number 3 gives no list
        // rather than a list of one song.
        if (!record.is_object())
            return std::nullopt;
        list.append(VTJson::toVariant(record));
    }
    return list;
}

} // namespace

// Passes no failure handler, so after a bad address, a transport failure or unusable JSON the
// callback is not called at all. A caller that must hear of failures needs requestSongList().
void VTPlaylistFetcher::sendRequestForURL(const QString& url,
                                          std::function<void(const std::optional<SongList>&)> callback,
                                          int timeoutMs) {
    requestSongList(url, std::move(callback), {}, timeoutMs);
}

// At most one of the two handlers runs for a request, and either may be empty. An answer that is
// an object but holds no usable song list counts as answered: it reaches callback as nullopt, not
// failed.
void VTPlaylistFetcher::requestSongList(const QString& url,
                                        std::function<void(const std::optional<SongList>&)> callback,
                                        std::function<void()> failed, int timeoutMs) {
    const QUrl address(url);
    // An address that does not parse sends nothing, like any failed request.
    if (!address.isValid() || address.isRelative() || address.host().isEmpty()) {
        // Here failed runs on the calling thread before this method returns, so a caller must not
        // hold a lock that its handler takes.
        if (failed)
            failed();
        return;
    }
    VTHttpRequest request;
    request.url = address;
    request.timeoutMs = timeoutMs;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    request.allowCache = true;
    VTHttpClient::shared().send(request, [callback = std::move(callback),
                                          failed = std::move(failed)](const VTHttpResponse& response) {
        if (!response.hasData) {
            if (failed)
                failed();
            return; // transport failure or time-out: silent
        }
        // Only the path is handed on, without the query that carries the request's parameters.
        const std::optional<nlohmann::json> answer = VTJson::parseAnswer(response.body, response.url.path());
        // The status code is not examined. A top-level value that is not an object is as useless
        // as one that does not parse.
        if (answer && !answer->is_object())
            VTJson::logRejected(response.url.path(), QStringLiteral("not an object"));
        if (!answer || !answer->is_object()) {
            logInvalidJson();
            if (failed)
                failed();
            return;
        }
        if (callback)
            callback(songListOf(*answer));
    });
}
