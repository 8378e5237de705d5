#pragma once
// The ListenBrainz API (`POST /1/submit-listens`, `GET /1/validate-token`) over VTHttpClient.
//
// Every request is asynchronous; its answer is handed to the callback on the main thread, and
// not at all once the client is destroyed. The token goes only into the Authorization field and
// is never logged; a token with a control character (which could end the header field) is not
// sent and counts as an auth error.

#include "base/VTExport.h"
#include "scrobble/VTListen.h"
#include "scrobble/VTMainThreadPost.h"
#include "scrobble/VTScrobbleOutcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class VANTLE_EXPORT VTListenBrainzClient {
public:
    static constexpr int kMaxBatch = 1000; // listens of one "import"

    using Done = std::function<void(VTScrobbleOutcome outcome, const QString& message)>;
    // valid: the service knows the token; userName then holds the account's name. reachable is
    // false when no answer came (the token is then neither valid nor invalid).
    using Validated = std::function<void(bool reachable, bool valid, const QString& userName)>;

    // base: scheme and host (optionally port), no trailing slash.
    VTListenBrainzClient(QString base, QString token);

    void setToken(const QString& token) { token_ = token; }
    const QString& token() const { return token_; }

    void playingNow(const VTListen& listen, const Done& done);
    // One listen as "single", more (up to kMaxBatch) as "import".
    void submit(const QList<VTListen>& listens, const Done& done);
    void validateToken(const Validated& done);

    // The request body of a submission ("playing_now", "single" or "import").
    static QByteArray submissionBody(const QString& listenType, const QList<VTListen>& listens);
    // The outcome of an answer: status 200 accepted, 401 auth error, 429 and 5xx or no answer retry,
    // any other rejected.
    static VTScrobbleOutcome outcomeOf(bool hasData, int statusCode);

private:
    void send(const QString& listenType, const QList<VTListen>& listens, const Done& done);
    bool tokenUsable() const;

    QString base_;
    QString token_;
    VTMainThreadPost post_;
};
