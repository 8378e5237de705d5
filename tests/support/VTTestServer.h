#pragma once
// A scripted HTTP server on 127.0.0.1 (random port) for tests.
//
// Answers are scripted per path (exact match on the path without query): a sticky answer, a queue
// of one-time answers consumed first, or a handler. Unscripted paths answer 404. Every request is
// recorded (method, path, raw query, headers, Cookie, body) before it is answered. Every answer
// carries "Connection: close", so stopping never waits on an idle keep-alive connection.
// An answer can be delayed, never sent (the handler waits until the server stops), cut off after
// some bytes (the connection is dropped), or stalled after some bytes (the body stops flowing).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

struct VTRecordedRequest {
    QString method;
    QString path;     // without query
    QString rawQuery; // exactly as sent, without "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray cookieHeader; // the Cookie field, empty when none
    QByteArray body;

    QUrlQuery query() const { return QUrlQuery(rawQuery); }
    QByteArray header(const QByteArray& name) const;
    // The value of one cookie of the Cookie field; null when absent.
    QString cookie(const QString& name) const;
};

struct VTScriptedAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // e.g. {"Set-Cookie", "a=b; Path=/"}
    int delayMs = 0;                              // wait before answering
    bool neverAnswer = false;                     // hold the connection open, send nothing
    int dropAfterBytes = -1;  // send a Content-Length for the whole body, then close after N bytes
    int stallAfterBytes = -1; // send N bytes of the body, then stop sending (connection stays open)
    // Chunk pacing for long bodies (bytes per second); 0 sends as fast as possible.
    int bytesPerSecond = 0;

    static VTScriptedAnswer json(const QByteArray& body, int status = 200);
    static VTScriptedAnswer file(const QString& path, const QByteArray& contentType);
};

class VTTestServer {
public:
    using Handler = std::function<VTScriptedAnswer(const VTRecordedRequest&)>;

    VTTestServer();
    ~VTTestServer();
    VTTestServer(const VTTestServer&) = delete;
    VTTestServer& operator=(const VTTestServer&) = delete;

    int port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void answer(const QString& path, const VTScriptedAnswer& answer);
    void answerOnce(const QString& path,
                    const VTScriptedAnswer& answer); // queued, used before the sticky one
    void setHandler(const QString& path, Handler handler);
    void clearScripts();

    QList<VTRecordedRequest> requests() const;
    QList<VTRecordedRequest> requestsFor(const QString& path) const;
    void clearRequests();
    // Waits (processing Qt events) until at least `count` requests for `path` arrived.
    bool waitForRequests(const QString& path, int count, int timeoutMs = 5000) const;

    // Stops answering; held connections are released.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
