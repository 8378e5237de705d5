/*
 * Runs an HTTP server on a loopback port in a thread of its own and answers from scripts set by
 * the test. Each request goes through Impl::handle(), which records it, asks scriptFor() for an
 * answer and sends that at once, late, slowly, in part or not at all. The test's thread and the
 * server's workers share the scripts and the record under one mutex. A condition variable wakes
 * delayed and stalled answers when stop() is called, so that the server thread can be joined.
 */
#include "VTTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

// Gives the first header of that name in any letter case; an absent header and an empty one both
// give an empty value.
QByteArray VTRecordedRequest::header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Splits at ";" and then at the first "=" only: in "a=1; b=x=y" the value of b is "x=y". Names are
// compared with case, and parts without "=" are skipped.
QString VTRecordedRequest::cookie(const QString& name) const {
    const QList<QByteArray> parts = cookieHeader.split(';');
    for (const QByteArray& raw : parts) {
        const QByteArray part = raw.trimmed();
        const int eq = part.indexOf('=');
        if (eq < 0)
            continue;
        if (QString::fromUtf8(part.left(eq)) == name)
            return QString::fromUtf8(part.mid(eq + 1));
    }
    return {};
}

VTScriptedAnswer VTScriptedAnswer::json(const QByteArray& body, int status) {
    VTScriptedAnswer a;
    a.body = body;
    a.status = status;
    return a;
}

// A file that cannot be opened becomes a 404 with an empty body.
VTScriptedAnswer VTScriptedAnswer::file(const QString& path, const QByteArray& contentType) {
    VTScriptedAnswer a;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        a.body = f.readAll();
    else
        a.status = 404;
    a.contentType = contentType;
    return a;
}

struct VTTestServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};

    // Guards the scripts and the recorded requests, and is the lock that waiters on the condition
    // variable use.
    mutable std::mutex mutex;
    std::condition_variable stopped;
    std::map<QString, VTScriptedAnswer> sticky;
    std::map<QString, std::deque<VTScriptedAnswer>> once;
    std::map<QString, Handler> handlers;
    QList<VTRecordedRequest> recorded;

    // Sleeps up to ms, returning early (false) when the server stops.
    bool waitUnlessStopping(int ms) {
        std::unique_lock lock(mutex);
        // wait_for() returns the predicate's value, so the negation gives true when the full time
        // passed without a stop.
        return !stopped.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
    }

    // A queued one-time answer comes first, then a handler, then the lasting answer, then 404.
    // With one answerOnce() and one answer() on a path, the first request gets the former and
    // later ones the latter.
    VTScriptedAnswer scriptFor(const VTRecordedRequest& req) {
        Handler handler;
        {
            std::lock_guard lock(mutex);
            auto q = once.find(req.path);
            if (q != once.end() && !q->second.empty()) {
                VTScriptedAnswer a = q->second.front();
                q->second.pop_front();
                return a;
            }
            auto h = handlers.find(req.path);
            if (h != handlers.end())
                handler = h->second;
            else {
                auto s = sticky.find(req.path);
                if (s != sticky.end())
                    return s->second;
            }
        }
        // Runs on a worker thread after the lock is released, so a handler may itself call methods
        // such as answer() without deadlock.
        if (handler)
            return handler(req);
        VTScriptedAnswer notFound;
        notFound.status = 404;
        notFound.body = "not found";
        notFound.contentType = "text/plain";
        return notFound;
    }

    void handle(const httplib::Request& hreq, httplib::Response& res) {
        VTRecordedRequest req;
        req.method = QString::fromStdString(hreq.method);
        const std::string& target = hreq.target;
        // The target is split by hand to keep it as sent: "/a?x=1" gives path "/a" and raw query
        // "x=1", neither decoded. Scripts are matched against this undecoded path.
        const auto q = target.find('?');
        req.path = QString::fromStdString(q == std::string::npos ? target : target.substr(0, q));
        req.rawQuery = q == std::string::npos ? QString() : QString::fromStdString(target.substr(q + 1));
        for (const auto& [k, v] : hreq.headers) {
            req.headers.append({QByteArray::fromStdString(k), QByteArray::fromStdString(v)});
            // Several Cookie headers are joined with "; ", so cookie() can search them as one.
            if (QByteArray::fromStdString(k).compare("Cookie", Qt::CaseInsensitive) == 0)
                req.cookieHeader = req.cookieHeader.isEmpty()
                                       ? QByteArray::fromStdString(v)
                                       : req.cookieHeader + "; " + QByteArray::fromStdString(v);
        }
        req.body = QByteArray::fromStdString(hreq.body);
        {
            // Recorded before the answer is chosen, so a request shows up in requests() even while
            // its answer is delayed or withheld.
            std::lock_guard lock(mutex);
            recorded.append(req);
        }

        const VTScriptedAnswer a = scriptFor(req);
        if (a.delayMs > 0 && !waitUnlessStopping(a.delayMs))
            return;
        // Occupies this worker thread until stop() is called.
        if (a.neverAnswer) {
            std::unique_lock lock(mutex);
            stopped.wait(lock, [&] { return stopping.load(); });
            res.status = 503;
            return;
        }
        res.status = a.status;
        // httplib answers a range request with 206 only when the status is left unset.
        if (a.status == 200 && !hreq.ranges.empty())
            res.status = -1;
        // The client closes its side after each answer, so stop() never waits for an idle
        // keep-alive connection (the library would hold it for its 5 s keep-alive time-out).
        res.set_header("Connection", "close");
        for (const auto& h : a.headers)
            res.set_header(h.first.toStdString(), h.second.toStdString());

        // Only a drop, a stall or a rate needs the piecewise provider below; other bodies are
        // handed over whole.
        const bool paced = a.bytesPerSecond > 0;
        if (a.dropAfterBytes < 0 && a.stallAfterBytes < 0 && !paced) {
            res.set_content(a.body.toStdString(), a.contentType.toStdString());
            return;
        }
        // The provider runs after this function has returned and its local answer is gone, so it
        // shares ownership of the body and copies the limits.
        auto body = std::make_shared<QByteArray>(a.body);
        const int dropAt = a.dropAfterBytes;
        const int stallAt = a.stallAfterBytes;
        const int rate = a.bytesPerSecond;
        res.set_content_provider(
            static_cast<size_t>(body->size()), a.contentType.toStdString(),
            [this, body, dropAt, stallAt, rate](size_t offset, size_t length, httplib::DataSink& sink) {
                if (dropAt >= 0 && offset >= static_cast<size_t>(dropAt))
                    return false; // closes the connection mid-body
                if (stallAt >= 0 && offset >= static_cast<size_t>(stallAt)) {
                    std::unique_lock lock(mutex);
                    stopped.wait(lock, [&] { return stopping.load(); });
                    return false;
                }
                // Pieces are cut to end exactly at a limit. With dropAfterBytes 20000 and a longer
                // body, the calls send 16384 and 3616 bytes, and the next one, at offset 20000,
                // fails.
                size_t n = std::min<size_t>(length, 16384);
                if (dropAt >= 0)
                    n = std::min(n, static_cast<size_t>(dropAt) - offset);
                if (stallAt >= 0)
                    n = std::min(n, static_cast<size_t>(stallAt) - offset);
                if (rate > 0) {
                    // Sends about a tenth of a second's worth at a time, after waiting as long as
                    // that piece should take: at 32000 bytes per second, 3200 bytes after 100 ms.
                    // The minimum of 1 keeps rates below 10 moving.
                    n = std::min<size_t>(n, static_cast<size_t>(std::max(1, rate / 10)));
                    if (!waitUnlessStopping(static_cast<int>(1000 * n / static_cast<size_t>(rate))))
                        return false;
                }
                sink.write(body->constData() + offset, n);
                return true;
            });
    }
};

VTTestServer::VTTestServer() : d(std::make_unique<Impl>()) {
    // Delayed, stalled and unanswered requests each hold a worker, so the pool needs room for
    // several of them beside normal traffic.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    d->server.set_keep_alive_max_count(100);
    auto route = [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); };
    d->server.Get(".*", route);
    d->server.Post(".*", route);
    d->server.Put(".*", route);
    d->server.Delete(".*", route);
    // Binding happens before the thread starts, so the port chosen by the system is known when the
    // constructor returns.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // Waits until the server loop runs, so that a stop() right after construction acts on a
    // running server.
    while (!d->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

VTTestServer::~VTTestServer() {
    stop();
}

void VTTestServer::stop() {
    {
        // The flag changes under the mutex so that a waiter cannot miss the wake-up between
        // testing it and going to sleep.
        std::lock_guard lock(d->mutex);
        // A repeated call, such as the destructor's after an explicit stop(), ends here once the
        // thread has been joined.
        if (d->stopping.exchange(true) && !d->thread.joinable())
            return;
    }
    // Waiting answers must be woken before the join, since the server thread ends only after its
    // workers have finished.
    d->stopped.notify_all();
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

int VTTestServer::port() const {
    return d->port;
}

QString VTTestServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

void VTTestServer::answer(const QString& path, const VTScriptedAnswer& a) {
    std::lock_guard lock(d->mutex);
    // Replaces any earlier lasting answer for the path, whereas answerOnce() adds to a queue.
    d->sticky[path] = a;
}

void VTTestServer::answerOnce(const QString& path, const VTScriptedAnswer& a) {
    std::lock_guard lock(d->mutex);
    d->once[path].push_back(a);
}

void VTTestServer::setHandler(const QString& path, Handler handler) {
    std::lock_guard lock(d->mutex);
    d->handlers[path] = std::move(handler);
}

// Recorded requests stay; clearRequests() empties those.
void VTTestServer::clearScripts() {
    std::lock_guard lock(d->mutex);
    d->sticky.clear();
    d->once.clear();
    d->handlers.clear();
}

QList<VTRecordedRequest> VTTestServer::requests() const {
    std::lock_guard lock(d->mutex);
    // Returns a copy made under the lock, so the caller can read it while further requests arrive.
    return d->recorded;
}

QList<VTRecordedRequest> VTTestServer::requestsFor(const QString& path) const {
    std::lock_guard lock(d->mutex);
    QList<VTRecordedRequest> list;
    for (const auto& r : d->recorded)
        if (r.path == path)
            list.append(r);
    return list;
}

void VTTestServer::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
}

bool VTTestServer::waitForRequests(const QString& path, int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    // Counts the requests recorded since the last clearRequests(), including those from before
    // this call, and accepts more than count.
    while (requestsFor(path).size() < count) {
        if (deadline.hasExpired())
            return false;
        // Lets a client living in this thread's event loop send its requests; without an
        // application object the loop only sleeps and polls.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}
