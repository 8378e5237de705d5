#pragma once
// The HTTP client: asynchronous requests with completions on one completion context, and blocking
// requests that truly block their caller.
//
// Every request runs on one network thread. Asynchronous completions run on another background
// thread (the completion context), one at a time, in the order the requests complete. The caller
// of a blocking request waits on a future: no event loop runs on the caller's thread, and a
// blocking request may be made from any thread, the completion context included. Every request
// attaches the matching cookies of the shared VTCookieStore and stores the cookies its answer
// sets. Only http and https addresses are fetched; any other is answered at once as a transport
// failure with a log line. TLS verification stays on. Every request carries the User-Agent
// "Vantle/<version>".
//
// The time-out is one of inactivity, as the platform's request time-out is: a request fails when
// nothing arrives for timeoutMs (so a server that never answers fails at the time-out). Besides it
// every request has an overall deadline, so a server that trickles an endless answer fails too,
// and a cap on the size of its body: a larger answer is abandoned as soon as it is announced or
// has grown past the cap, and fails like a transport failure, with one line on the standard error
// stream naming the address's path and why. After shutdown() every request fails at once; an
// asynchronous one then calls nothing.

#include "base/VTExport.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QThread;

struct VANTLE_EXPORT VTHttpRequest {
    QUrl url;
    QByteArray method = "GET";
    QByteArray body;                              // sent when not empty (or when method is POST)
    QList<QPair<QByteArray, QByteArray>> headers; // extra header fields
    int timeoutMs = 60000;                        // inactivity time-out; 0 or less means the default of 60 s
    bool allowCache = true; // the protocol's default caching; false always goes to the network
    // Overall deadline from the start; 0 or less means three times the inactivity time-out.
    int deadlineMs = 0;
    // Largest body accepted; 0 or less means kDefaultMaxBodyBytes. Answers of a known kind set
    // the cap that fits it (a playlist is a few kilobytes, a cover a few hundred).
    qint64 maxBodyBytes = 0;

    static constexpr qint64 kDefaultMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr qint64 kJsonAnswerBytes = 1024 * 1024; // playlists, accounts, albums
    static constexpr qint64 kImageBytes = 8 * 1024 * 1024;  // covers, icons, the captcha
    static constexpr qint64 kNoticeBytes = 64 * 1024;
};

struct VANTLE_EXPORT VTHttpResponse {
    // True when an answer arrived (any HTTP status); false on a transport failure or time-out.
    bool hasData = false;
    int statusCode = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // raw header fields, in order
    QUrl url;                                     // the address that answered
    QString errorString;                          // the transport error when !hasData (never holds the URL)
    bool timedOut = false;                        // the inactivity time-out or the deadline passed
    bool tooLarge = false;                        // the body was larger than the request's cap
};

class VANTLE_EXPORT VTHttpClient {
public:
    using Completion = std::function<void(const VTHttpResponse&)>;

    static VTHttpClient& shared();

    // Starts the request and returns at once; completion runs later on the completion context.
    void send(const VTHttpRequest& request, Completion completion);

    // Blocks the calling thread until the answer or the time-out.
    VTHttpResponse sendBlocking(const VTHttpRequest& request);

    // Opens two connections to each host of `urls` (http or https with a host; others are
    // ignored), so that the first requests there need not wait for a connection and its TLS
    // handshake. Returns at once; nothing is reported, and a connection that fails is
    // simply made again by the first request.
    void preconnect(const QList<QUrl>& urls);

    // Sees every request as a caller hands it over (on the caller's thread, before it is sent), so
    // that a test can read what the caller asked for, its time-out among it; none by default.
    using RequestObserver = std::function<void(const VTHttpRequest&)>;
    void setRequestObserver(RequestObserver observer);

    // The completion context's thread.
    QThread* completionThread() const;

    // Whether the client fetches this address at all: http or https with a host.
    static bool isFetchableUrl(const QUrl& url);

    // Ends the client's threads (at exit; also lets tests finish cleanly).
    void shutdown();

    ~VTHttpClient();

private:
    VTHttpClient();
    struct Impl;
    std::unique_ptr<Impl> d;
};
