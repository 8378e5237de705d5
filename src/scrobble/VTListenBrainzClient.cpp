/*
 * Sends listens to ListenBrainz as JSON and turns the service's answers into outcomes for the
 * caller. playingNow and submit only choose the listen type; send builds the body with
 * submissionBody, posts it and maps the status with outcomeOf, while validateToken makes a request
 * of its own. Both requests first ask tokenUsable, and both hand their result over through post_'s
 * ticket, which drops it once the client is gone.
 */
#include "scrobble/VTListenBrainzClient.h"

#include "service/VTHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kListenBrainzTimeoutMs = 30000;

// A body that is not JSON, or has no "error" string, gives an empty message, because Qt's JSON
// lookups return empty values instead of failing.
QString messageOf(const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    return object.value(QStringLiteral("error")).toString().left(200);
}
} // namespace

VTListenBrainzClient::VTListenBrainzClient(QString base, QString token)
    : base_(std::move(base)), token_(std::move(token)) {}

QByteArray VTListenBrainzClient::submissionBody(const QString& listenType, const QList<VTListen>& listens) {
    QJsonArray payload;
    for (const VTListen& listen : listens) {
        QJsonObject info{
            {QStringLiteral("media_player"), QStringLiteral("Vantle")},
            {QStringLiteral("submission_client"), QStringLiteral("Vantle")},
            {QStringLiteral("submission_client_version"), QStringLiteral(VANTLE_VERSION)},
        };
        // An unknown length (0) is left out, so the service is not told of a song lasting 0 ms.
        if (listen.durationMs > 0)
            info.insert(QStringLiteral("duration_ms"), static_cast<double>(listen.durationMs));
        if (!listen.originUrl.isEmpty())
            info.insert(QStringLiteral("origin_url"), listen.originUrl);
        QJsonObject metadata{
            {QStringLiteral("artist_name"), listen.artist},
            {QStringLiteral("track_name"), listen.track},
            {QStringLiteral("additional_info"), info},
        };
        if (!listen.release.isEmpty())
            metadata.insert(QStringLiteral("release_name"), listen.release);
        QJsonObject entry{{QStringLiteral("track_metadata"), metadata}};
        // ListenBrainz takes no listened_at with playing_now; the other types need it.
        if (listenType != QLatin1String("playing_now"))
            entry.insert(QStringLiteral("listened_at"), static_cast<double>(listen.listenedAt));
        payload.append(entry);
    }
    const QJsonObject body{{QStringLiteral("listen_type"), listenType}, {QStringLiteral("payload"), payload}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

VTScrobbleOutcome VTListenBrainzClient::outcomeOf(bool hasData, int statusCode) {
    // 429 has to be caught before the general 4xx test below, which would turn "slow down" into a
    // final refusal: 429 and 503 give Retry, 404 gives Rejected.
    if (!hasData || statusCode == 429 || statusCode >= 500)
        return VTScrobbleOutcome::Retry;
    if (statusCode == 200)
        return VTScrobbleOutcome::Accepted;
    if (statusCode == 401)
        return VTScrobbleOutcome::AuthError;
    if (statusCode >= 400)
        return VTScrobbleOutcome::Rejected;
    return VTScrobbleOutcome::Retry; // a redirect or an informational answer: not taken
}

bool VTListenBrainzClient::tokenUsable() const {
    if (token_.isEmpty())
        return false;
    for (QChar c : token_)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

void VTListenBrainzClient::playingNow(const VTListen& listen, const Done& done) {
    send(QStringLiteral("playing_now"), {listen}, done);
}

void VTListenBrainzClient::submit(const QList<VTListen>& listens, const Done& done) {
    // The type follows the uncut list, yet always fits the cut one: 1500 listens go out as an
    // "import" of the first 1000. The outcome covers only those, so a caller must not count
    // listens beyond kMaxBatch as delivered.
    send(listens.size() == 1 ? QStringLiteral("single") : QStringLiteral("import"), listens.mid(0, kMaxBatch),
         done);
}

void VTListenBrainzClient::send(const QString& listenType, const QList<VTListen>& listens, const Done& done) {
    if (!tokenUsable()) {
        // The refusal goes through post_ like a real answer, so done is called under the same
        // conditions on both paths.
        post_.post([done] { done(VTScrobbleOutcome::AuthError, QStringLiteral("no usable token")); });
        return;
    }
    VTHttpRequest request;
    request.url = QUrl(base_ + QStringLiteral("/1/submit-listens"));
    request.method = "POST";
    request.body = submissionBody(listenType, listens);
    request.headers = {{"Authorization", "Token " + token_.toUtf8()}, {"Content-Type", "application/json"}};
    request.timeoutMs = kListenBrainzTimeoutMs;
    request.allowCache = false;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    // The completion captures the ticket and done but not this, since the client may be destroyed
    // before the answer comes; outcomeOf is static and needs no client.
    VTHttpClient::shared().send(request, [ticket = post_.ticket(), done](const VTHttpResponse& response) {
        const VTScrobbleOutcome outcome = outcomeOf(response.hasData, response.statusCode);
        const QString message = response.hasData ? messageOf(response.body) : response.errorString;
        VTMainThreadPost::post(ticket, [done, outcome, message] { done(outcome, message); });
    });
}

void VTListenBrainzClient::validateToken(const Validated& done) {
    if (!tokenUsable()) {
        // reachable is true although nothing was sent: the token itself is judged bad, which a
        // caller must not mistake for a lost connection.
        post_.post([done] { done(true, false, QString()); });
        return;
    }
    VTHttpRequest request;
    request.url = QUrl(base_ + QStringLiteral("/1/validate-token"));
    request.headers = {{"Authorization", "Token " + token_.toUtf8()}};
    request.timeoutMs = kListenBrainzTimeoutMs;
    request.allowCache = false;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    VTHttpClient::shared().send(request, [ticket = post_.ticket(), done](const VTHttpResponse& response) {
        // A 5xx answer counts as unreachable because it says nothing about the token; a 401 gives
        // reachable but not valid.
        const bool reachable = response.hasData && response.statusCode < 500;
        const QJsonObject object = QJsonDocument::fromJson(response.body).object();
        const bool valid =
            reachable && response.statusCode == 200 && object.value(QStringLiteral("valid")).toBool();
        const QString user = valid ? object.value(QStringLiteral("user_name")).toString() : QString();
        VTMainThreadPost::post(ticket, [done, reachable, valid, user] { done(reachable, valid, user); });
    });
}
