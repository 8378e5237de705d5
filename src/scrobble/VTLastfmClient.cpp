/*
 * Sends signed form requests to the Last.fm web service and sorts each answer into Accepted,
 * Retry, AuthError or Rejected. The public methods build a parameter list; call() has it signed,
 * posts it, classifies the answer with outcomeOf() and passes the result to the callback through
 * VTMainThreadPost. Connecting takes three steps in order: getToken(), the user's approval at
 * approvalUrl(), then getSession() with the same token. getSession() hands the session key to its
 * caller without storing it here; updateNowPlaying() and scrobble() need a client constructed with
 * that key.
 */
#include "scrobble/VTLastfmClient.h"

#include "service/VTHttpClient.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
constexpr int kLastfmTimeoutMs = 30000;

// A missing or non-text value gives a null string, which callers test with isEmpty() like an empty
// one.
QString lastfmText(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}
} // namespace

VTLastfmClient::VTLastfmClient(QString base, QString apiKey, QString secret, QString sessionKey)
    : base_(std::move(base)), apiKey_(std::move(apiKey)), secret_(std::move(secret)),
      sessionKey_(std::move(sessionKey)) {}

// Hashes each name directly followed by its value, without separators, then the secret. With
// method=auth.getToken, api_key=K and secret S the hashed text is "api_keyKmethodauth.getTokenS".
// The service leaves format and callback out of its own calculation, so they are skipped here.
QString VTLastfmClient::apiSignature(const Params& params, const QString& secret) {
    QList<QPair<QByteArray, QByteArray>> sorted;
    for (const auto& [name, value] : params)
        if (name != QLatin1String("format") && name != QLatin1String("callback"))
            sorted.append({name.toUtf8(), value.toUtf8()});
    // The order is by bytes, not by number: "artist[10]" sorts before "artist[1]" because '0' is
    // less than ']'.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const auto& [name, value] : sorted) {
        hash.addData(name);
        hash.addData(value);
    }
    hash.addData(secret.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

VTLastfmClient::Params VTLastfmClient::signedParams(Params params, bool withSession) const {
    params.append({QStringLiteral("api_key"), apiKey_});
    if (withSession)
        params.append({QStringLiteral("sk"), sessionKey_});
    // The signature covers what is in the list at this point, so api_key and sk must already be
    // there. A signed parameter added later would make the service refuse the call.
    params.append({QStringLiteral("api_sig"), apiSignature(params, secret_)});
    params.append({QStringLiteral("format"), QStringLiteral("json")});
    return params;
}

VTScrobbleOutcome VTLastfmClient::outcomeOf(bool hasData, int statusCode, const QByteArray& body,
                                            QString* message) {
    // No answer or a server error says nothing about the request itself, so it may be sent again;
    // the body is not looked at.
    if (!hasData || statusCode >= 500) {
        if (message)
            *message = hasData ? QStringLiteral("HTTP %1").arg(statusCode) : QStringLiteral("no answer");
        return VTScrobbleOutcome::Retry;
    }
    // A body that is not a JSON object yields an empty object, so it has no error code and is
    // judged by the HTTP status below.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    if (!error.isDouble()) {
        // Status 200 alone is not enough: a web page sent with 200 parses to an empty object and
        // ends as Rejected.
        if (statusCode == 200 && !object.isEmpty())
            return VTScrobbleOutcome::Accepted;
        if (message)
            *message = QStringLiteral("HTTP %1").arg(statusCode);
        return statusCode == 429                        ? VTScrobbleOutcome::Retry
               : statusCode == 401 || statusCode == 403 ? VTScrobbleOutcome::AuthError
                                                        : VTScrobbleOutcome::Rejected;
    }
    // An error code in the body outweighs the HTTP status here: status 403 with code 29 gives
    // Retry, not AuthError.
    const int code = error.toInt();
    if (message)
        *message = QStringLiteral("error %1: %2")
                       .arg(code)
                       .arg(lastfmText(object.value(QStringLiteral("message"))).left(200));
    switch (code) {
    case 4:  // authentication failed
    case 9:  // invalid session key
    case 10: // invalid API key
    case 14: // token not authorised (yet)
    case 15: // token expired
    case 26: // API key suspended
        return VTScrobbleOutcome::AuthError;
    case 8:  // operation failed, try again
    case 11: // service offline
    case 16: // temporary error
    case 29: // rate limit exceeded
        return VTScrobbleOutcome::Retry;
    // Any other code is a refusal of this request, which sending it again unchanged is not
    // expected to cure.
    default:
        return VTScrobbleOutcome::Rejected;
    }
}

void VTLastfmClient::call(const Params& params, bool withSession, const Answer& answer) {
    if (!hasApplicationKey() || (withSession && sessionKey_.isEmpty())) {
        // The refusal takes the way through post_ like a real answer, instead of calling answer
        // from inside call().
        post_.post([answer] {
            answer(VTScrobbleOutcome::AuthError, QByteArray(), QStringLiteral("not connected"));
        });
        return;
    }
    // Everything but the unreserved characters is percent-encoded ("+" too, which a form reader
    // would take for a space).
    QByteArray form;
    // Signing comes before encoding: the signature is made from the plain UTF-8 values, while the
    // form carries them encoded.
    for (const auto& [name, value] : signedParams(params, withSession)) {
        if (!form.isEmpty())
            form.append('&');
        // Only the separators stay bare, so a value "a&b+c" travels as "a%26b%2Bc" and cannot
        // split the form.
        form.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    }
    VTHttpRequest request;
    // base_ must come without a trailing slash, since the path appended here begins with one.
    request.url = QUrl(base_ + QStringLiteral("/2.0/"));
    request.method = "POST";
    request.body = form;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.timeoutMs = kLastfmTimeoutMs;
    request.allowCache = false;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    // The handler captures a ticket and the callback but not this, so it uses no member of the
    // client when the answer arrives. Keep it so when adding to it.
    VTHttpClient::shared().send(request, [ticket = post_.ticket(), answer](const VTHttpResponse& response) {
        QString message;
        const VTScrobbleOutcome outcome =
            outcomeOf(response.hasData, response.statusCode, response.body, &message);
        const QByteArray body = response.body;
        VTMainThreadPost::post(ticket, [answer, outcome, body, message] { answer(outcome, body, message); });
    });
}

void VTLastfmClient::getToken(const Authenticated& done) {
    call({{QStringLiteral("method"), QStringLiteral("auth.getToken")}}, false,
         [done](VTScrobbleOutcome outcome, const QByteArray& body, const QString&) {
             const QString token =
                 lastfmText(QJsonDocument::fromJson(body).object().value(QStringLiteral("token")));
             // An accepted answer without a token is turned into Retry, so done never gets
             // Accepted together with an empty token.
             if (outcome == VTScrobbleOutcome::Accepted && token.isEmpty())
                 outcome = VTScrobbleOutcome::Retry;
             done(outcome, outcome == VTScrobbleOutcome::Accepted ? token : QString(), QString());
         });
}

QUrl VTLastfmClient::approvalUrl(const QString& authBase, const QString& token) const {
    QUrl url(authBase + QStringLiteral("/api/auth/"));
    // Both values are already percent-encoded, hence plain ASCII, and strict mode takes the query
    // as it stands instead of mending it.
    url.setQuery(QString::fromLatin1("api_key=" + QUrl::toPercentEncoding(apiKey_) +
                                     "&token=" + QUrl::toPercentEncoding(token)),
                 QUrl::StrictMode);
    return url;
}

// Called without a session, since this call is what obtains one. While the user has not yet
// approved the token, the service answers code 14, which reaches done as AuthError.
void VTLastfmClient::getSession(const QString& token, const Authenticated& done) {
    call({{QStringLiteral("method"), QStringLiteral("auth.getSession")}, {QStringLiteral("token"), token}},
         false, [done](VTScrobbleOutcome outcome, const QByteArray& body, const QString&) {
             const QJsonObject session =
                 QJsonDocument::fromJson(body).object().value(QStringLiteral("session")).toObject();
             const QString key = lastfmText(session.value(QStringLiteral("key")));
             if (outcome == VTScrobbleOutcome::Accepted && key.isEmpty())
                 outcome = VTScrobbleOutcome::Retry;
             // Only the key is required for success; the name may be empty even then.
             const bool ok = outcome == VTScrobbleOutcome::Accepted;
             done(outcome, ok ? key : QString(),
                  ok ? lastfmText(session.value(QStringLiteral("name"))) : QString());
         });
}

void VTLastfmClient::updateNowPlaying(const VTListen& listen, const Done& done) {
    Params params{{QStringLiteral("method"), QStringLiteral("track.updateNowPlaying")},
                  {QStringLiteral("artist"), listen.artist},
                  {QStringLiteral("track"), listen.track}};
    if (!listen.release.isEmpty())
        params.append({QStringLiteral("album"), listen.release});
    // An unknown length is left out rather than sent as zero. Whole seconds are sent, rounded
    // down: 215900 ms becomes "215".
    if (listen.durationMs > 0)
        params.append({QStringLiteral("duration"), QString::number(listen.durationMs / 1000)});
    call(params, true, [done](VTScrobbleOutcome outcome, const QByteArray&, const QString& message) {
        done(outcome, message);
    });
}

VTLastfmClient::Params VTLastfmClient::scrobbleParams(const QList<VTListen>& listens) {
    Params params{{QStringLiteral("method"), QStringLiteral("track.scrobble")}};
    // Listens past kMaxBatch are not put into the request, so the outcome speaks only for the
    // first kMaxBatch of the list.
    const qsizetype count = std::min<qsizetype>(listens.size(), kMaxBatch);
    for (qsizetype i = 0; i < count; ++i) {
        const VTListen& listen = listens.at(i);
        // The index ties the fields of one listen together: the first sends artist[0], track[0]
        // and timestamp[0], and album[0] or duration[0] only when known.
        const QString n = QStringLiteral("[%1]").arg(i);
        params.append({QStringLiteral("artist") + n, listen.artist});
        params.append({QStringLiteral("track") + n, listen.track});
        params.append({QStringLiteral("timestamp") + n, QString::number(listen.listenedAt)});
        if (!listen.release.isEmpty())
            params.append({QStringLiteral("album") + n, listen.release});
        if (listen.durationMs > 0)
            params.append({QStringLiteral("duration") + n, QString::number(listen.durationMs / 1000)});
    }
    return params;
}

// One outcome stands for the whole batch; the answer's body, with any detail on single listens, is
// not passed on.
void VTLastfmClient::scrobble(const QList<VTListen>& listens, const Done& done) {
    call(scrobbleParams(listens), true,
         [done](VTScrobbleOutcome outcome, const QByteArray&, const QString& message) {
             done(outcome, message);
         });
}
