#include "service/VTHttpClient.h"

#include "service/VTCookieStore.h"
#include "service/VTForwardingCookieJar.h"

#include "base/VTLogText.h"
#include "base/VTThreadHandoff.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>

namespace {

constexpr int kDefaultTimeoutMs = 60000;

const QByteArray kUserAgent = QByteArrayLiteral("Vantle/" VANTLE_VERSION);

void logRefusedScheme(const QUrl& url) {
    // The scheme only: the rest of the address may carry a secret.
    const QByteArray scheme = url.scheme().left(16).toLatin1();
    const QByteArray line = "VTHttpClient: refused to fetch an address whose scheme is \"" + scheme +
                            "\" (only http and https are fetched)\n";
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

VTHttpResponse failure(const QUrl& url, const QString& why, bool timedOut = false) {
    VTHttpResponse r;
    r.url = url;
    r.errorString = why;
    r.timedOut = timedOut;
    return r;
}

void logAbandoned(const QUrl& url, const QString& why) {
    // The path only: the query may carry a secret.
    const QByteArray line =
        ("Rejected answer: " + VTLogText::escaped(url.path()) + ": " + why).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

// Errors that Qt reports for a complete answer with an HTTP error status (4xx, 5xx): the body
// arrived. Everything else is a transport failure.
bool isHttpStatusError(QNetworkReply::NetworkError e) {
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError) ||
           e == QNetworkReply::ProtocolInvalidOperationError;
}

QString errorName(QNetworkReply::NetworkError e) {
    // Qt's errorString() may quote the address; the enum's name never does.
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(e);
    return key ? QString::fromLatin1(key) : QStringLiteral("NetworkError %1").arg(int(e));
}

// A thread with its own event loop and, once a job asks for it, a network manager. The manager is
// created on the thread, and destroyed with `context` when the thread ends.
struct NetworkThread {
    QThread thread;
    VTThreadHandoff* context = nullptr;
    QNetworkAccessManager* manager = nullptr; // touched on `thread` only

    explicit NetworkThread(const QString& name) {
        thread.setObjectName(name);
        context = new VTThreadHandoff(&thread);
        QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
        thread.start();
    }

    QNetworkAccessManager* managerOnThread() {
        if (!manager) {
            manager = new QNetworkAccessManager(context);
            manager->setCookieJar(new VTForwardingCookieJar(VTCookieStore::shared()));
        }
        return manager;
    }
};

// Starts `request` on `manager` (on its thread); `done` runs there exactly once, unless the
// manager is destroyed first.
void startRequest(QNetworkAccessManager* manager, const VTHttpRequest& request,
                  std::function<void(const VTHttpResponse&)> done) {
    QNetworkRequest r(request.url);
    r.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                   request.allowCache ? QNetworkRequest::PreferNetwork : QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, request.allowCache);
    const QByteArray method = request.method.isEmpty() ? QByteArrayLiteral("GET") : request.method.toUpper();
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        r.setRawHeader(name, value);
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasContentType && (method == "POST" || !request.body.isEmpty()))
        r.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArrayLiteral("application/x-www-form-urlencoded"));

    QNetworkReply* reply = nullptr;
    if (method == "GET" && request.body.isEmpty())
        reply = manager->get(r);
    else if (method == "HEAD")
        reply = manager->head(r);
    else
        reply = manager->sendCustomRequest(r, method, request.body);

    enum class Abandoned { No, TimedOut, PastDeadline, TooLarge };
    auto abandoned = std::make_shared<Abandoned>(Abandoned::No);
    const int idleMs = request.timeoutMs > 0 ? request.timeoutMs : kDefaultTimeoutMs;
    const int deadlineMs = request.deadlineMs > 0 ? request.deadlineMs : 3 * idleMs;
    const qint64 maxBytes =
        request.maxBodyBytes > 0 ? request.maxBodyBytes : VTHttpRequest::kDefaultMaxBodyBytes;
    auto abandon = [reply, abandoned](Abandoned why) {
        if (*abandoned != Abandoned::No)
            return;
        *abandoned = why;
        reply->abort();
    };
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(idleMs);
    QObject::connect(timer, &QTimer::timeout, reply, [abandon] { abandon(Abandoned::TimedOut); });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, [abandon] { abandon(Abandoned::PastDeadline); });
    auto restart = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, abandon, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            abandon(Abandoned::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [abandon, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes)
                             abandon(Abandoned::TooLarge);
                     });
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);

    const QUrl url = request.url;
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [reply, timer, deadline, abandoned, url, done = std::move(done), maxBytes, deadlineMs] {
            timer->stop();
            deadline->stop();
            reply->deleteLater();
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const QNetworkReply::NetworkError error = reply->error();
            switch (*abandoned) {
            case Abandoned::No:
                break;
            case Abandoned::TimedOut:
                done(failure(url, QStringLiteral("TimeoutError"), true));
                return;
            case Abandoned::PastDeadline:
                logAbandoned(url, QStringLiteral("not complete after %1 ms").arg(deadlineMs));
                done(failure(url, QStringLiteral("TimeoutError"), true));
                return;
            case Abandoned::TooLarge: {
                logAbandoned(url, QStringLiteral("larger than %1 bytes").arg(maxBytes));
                VTHttpResponse tooLarge = failure(url, QStringLiteral("AnswerTooLargeError"));
                tooLarge.tooLarge = true;
                done(tooLarge);
                return;
            }
            }
            VTHttpResponse response;
            response.url = reply->url();
            response.statusCode = status.isValid() ? status.toInt() : 0;
            if (response.statusCode > 0 && (error == QNetworkReply::NoError || isHttpStatusError(error))) {
                response.body = reply->readAll();
                // A compressed answer is counted as it unpacks: the cap holds for what is kept.
                if (response.body.size() > maxBytes) {
                    logAbandoned(url, QStringLiteral("larger than %1 bytes").arg(maxBytes));
                    VTHttpResponse tooLarge = failure(url, QStringLiteral("AnswerTooLargeError"));
                    tooLarge.tooLarge = true;
                    done(tooLarge);
                    return;
                }
                response.hasData = true;
                response.headers = reply->rawHeaderPairs();
            } else {
                response.errorString = errorName(error);
            }
            done(response);
        });
    timer->start();
    deadline->start(deadlineMs);
}

// The waiting side of one blocking request. If the job is dropped before it answers (the client
// shuts down), the last reference going away answers the caller with a failure.
struct BlockingAnswer {
    std::promise<VTHttpResponse> promise;
    std::atomic<bool> answered{false};
    QUrl url;

    void answer(const VTHttpResponse& response) {
        if (!answered.exchange(true))
            promise.set_value(response);
    }
    ~BlockingAnswer() { answer(failure(url, QStringLiteral("OperationCanceledError"))); }
};

} // namespace

struct VTHttpClient::Impl {
    std::mutex mutex;
    bool stopped = false;
    std::shared_ptr<const RequestObserver> observer; // under mutex

    void observe(const VTHttpRequest& request) {
        std::shared_ptr<const RequestObserver> seen;
        {
            std::lock_guard lock(mutex);
            seen = observer;
        }
        if (seen && *seen)
            (*seen)(request);
    }
    // Every request runs on the network thread's one manager, which runs any number of them
    // side by side; Qt's manager keeps a thread of its own for the transfers, so one manager
    // costs two threads. Asynchronous completions are handed to the completion thread, which has
    // no manager: a completion may make a blocking request, whose answer the network thread
    // delivers meanwhile.
    std::unique_ptr<NetworkThread> network;
    std::unique_ptr<NetworkThread> completion;

    Impl() {
        completion = std::make_unique<NetworkThread>(QStringLiteral("VTHttpCompletion"));
        network = std::make_unique<NetworkThread>(QStringLiteral("VTHttpNetwork"));
    }

    // Queues `job` on the network thread; false once the client has shut down.
    bool postRequest(std::function<void(QNetworkAccessManager*)> job) {
        std::lock_guard lock(mutex);
        if (stopped)
            return false;
        NetworkThread* target = network.get();
        target->context->post([target, job = std::move(job)] { job(target->managerOnThread()); });
        return true;
    }

    // Queues `job` on the completion thread; dropped once the client has shut down.
    void postCompletion(std::function<void()> job) {
        std::lock_guard lock(mutex);
        if (!stopped)
            completion->context->post(std::move(job));
    }

    void shutdown() {
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            stopped = true;
            // After every job already queued: the context (and its manager, and the replies in
            // flight) is deleted when the thread finishes.
            for (NetworkThread* t : {network.get(), completion.get()})
                t->context->post([] { QThread::currentThread()->quit(); });
        }
        for (NetworkThread* t : {network.get(), completion.get()})
            if (QThread::currentThread() != &t->thread)
                t->thread.wait();
    }
};

VTHttpClient& VTHttpClient::shared() {
    // Never destroyed (threads may still call it while the process ends); its threads stop when
    // the application object goes away.
    static VTHttpClient* client = [] {
        auto* c = new VTHttpClient;
        qAddPostRoutine([] { VTHttpClient::shared().shutdown(); });
        return c;
    }();
    return *client;
}

VTHttpClient::VTHttpClient() : d(std::make_unique<Impl>()) {}

VTHttpClient::~VTHttpClient() {
    shutdown();
}

bool VTHttpClient::isFetchableUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void VTHttpClient::setRequestObserver(RequestObserver observer) {
    std::lock_guard lock(d->mutex);
    d->observer = std::make_shared<const RequestObserver>(std::move(observer));
}

void VTHttpClient::send(const VTHttpRequest& request, Completion completion) {
    d->observe(request);
    if (!completion)
        completion = [](const VTHttpResponse&) {};
    if (!isFetchableUrl(request.url)) {
        logRefusedScheme(request.url);
        const VTHttpResponse refused = failure(request.url, QStringLiteral("ProtocolUnknownError"));
        d->postCompletion([refused, completion] { completion(refused); });
        return;
    }
    Impl* const impl = d.get(); // the client is never destroyed while its threads run
    impl->postRequest([request, completion, impl](QNetworkAccessManager* manager) {
        startRequest(manager, request, [completion, impl](const VTHttpResponse& response) {
            impl->postCompletion([completion, response] { completion(response); });
        });
    });
}

VTHttpResponse VTHttpClient::sendBlocking(const VTHttpRequest& request) {
    d->observe(request);
    if (!isFetchableUrl(request.url)) {
        logRefusedScheme(request.url);
        return failure(request.url, QStringLiteral("ProtocolUnknownError"));
    }
    auto answer = std::make_shared<BlockingAnswer>();
    answer->url = request.url;
    std::future<VTHttpResponse> future = answer->promise.get_future();
    const bool posted = d->postRequest([request, answer](QNetworkAccessManager* manager) {
        startRequest(manager, request,
                     [answer](const VTHttpResponse& response) { answer->answer(response); });
    });
    if (!posted)
        return failure(request.url, QStringLiteral("OperationCanceledError"));
    // From here only the network thread holds the answer: it answers when the reply ends (the
    // time-out included), and a job dropped at shutdown answers with a failure as it is
    // destroyed. That thread runs no caller code, so this wait cannot wait on itself.
    answer.reset();
    return future.get();
}

void VTHttpClient::preconnect(const QList<QUrl>& urls) {
    // One connection per scheme, host and port.
    QList<QUrl> origins;
    for (const QUrl& url : urls) {
        if (!isFetchableUrl(url))
            continue;
        QUrl origin;
        origin.setScheme(url.scheme().toLower());
        origin.setHost(url.host());
        origin.setPort(url.port());
        if (!origins.contains(origin))
            origins.append(origin);
    }
    if (origins.isEmpty())
        return;
    // Two per origin: a blocking request and an asynchronous one may be under way at once.
    auto connect = [origins](QNetworkAccessManager* manager) {
        for (int i = 0; i < 2; ++i) {
            for (const QUrl& origin : origins) {
                if (origin.scheme() == QLatin1String("https"))
                    manager->connectToHostEncrypted(origin.host(), static_cast<quint16>(origin.port(443)));
                else
                    manager->connectToHost(origin.host(), static_cast<quint16>(origin.port(80)));
            }
        }
    };
    d->postRequest(connect);
}

QThread* VTHttpClient::completionThread() const {
    return &d->completion->thread;
}

void VTHttpClient::shutdown() {
    d->shutdown();
}
