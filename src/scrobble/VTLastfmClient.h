#pragma once
// The Last.fm API (2.0) over VTHttpClient: the desktop authentication (auth.getToken, the user
// approves the token in the browser, auth.getSession) and track.updateNowPlaying and
// track.scrobble. Every call is a signed form POST to <base>/2.0/ with format=json.
//
// The application's key and secret come from the configuration; the secret only enters the
// signature and is never sent, the session key only travels in the form body, and neither is
// logged. Requests are asynchronous; answers reach the callbacks on the main thread, and not at
// all once the client is destroyed.

#include "base/VTExport.h"
#include "scrobble/VTListen.h"
#include "scrobble/VTMainThreadPost.h"
#include "scrobble/VTScrobbleOutcome.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class VANTLE_EXPORT VTLastfmClient {
public:
    static constexpr int kMaxBatch = 50; // scrobbles of one track.scrobble

    using Params = QList<QPair<QString, QString>>;
    using Done = std::function<void(VTScrobbleOutcome outcome, const QString& message)>;
    // An auth step's answer: the token (auth.getToken) or session key and user name
    // (auth.getSession); empty values unless the outcome is Accepted.
    using Authenticated =
        std::function<void(VTScrobbleOutcome outcome, const QString& value, const QString& user)>;

    VTLastfmClient(QString base, QString apiKey, QString secret, QString sessionKey = QString());

    void setSessionKey(const QString& key) { sessionKey_ = key; }
    const QString& sessionKey() const { return sessionKey_; }
    bool hasApplicationKey() const { return !apiKey_.isEmpty() && !secret_.isEmpty(); }

    void getToken(const Authenticated& done);
    // The page where the user approves `token` (authBase: the web site's scheme and host).
    QUrl approvalUrl(const QString& authBase, const QString& token) const;
    void getSession(const QString& token, const Authenticated& done);

    void updateNowPlaying(const VTListen& listen, const Done& done);
    // Up to kMaxBatch listens in one call.
    void scrobble(const QList<VTListen>& listens, const Done& done);

    // md5 (lower-case hex) of every parameter but format and callback, sorted by name, each
    // as name followed by value (UTF-8), then the secret.
    static QString apiSignature(const Params& params, const QString& secret);
    // The parameters of a call with api_key, sk (when set) and api_sig added, format=json last.
    Params signedParams(Params params, bool withSession) const;
    // The outcome of an answer: no answer or a server error retry; an error code of the body
    // decides otherwise (auth and key errors, service errors to retry, the rest rejected).
    static VTScrobbleOutcome outcomeOf(bool hasData, int statusCode, const QByteArray& body,
                                       QString* message);
    // The form parameters of a track.scrobble of these listens (unsigned).
    static Params scrobbleParams(const QList<VTListen>& listens);

private:
    using Answer =
        std::function<void(VTScrobbleOutcome outcome, const QByteArray& body, const QString& message)>;
    void call(const Params& params, bool withSession, const Answer& answer);

    QString base_;
    QString apiKey_;
    QString secret_;
    QString sessionKey_;
    VTMainThreadPost post_;
};
