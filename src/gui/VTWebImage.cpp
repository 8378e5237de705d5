/*
 * Each load runs on its own thread: fetch blocks there in a local event loop, decode checks and
 * reads the picture, and deliver queues the callback to the application's thread. Refused
 * addresses skip the thread but use the same queued path, so a callback never runs inside the call
 * that asked for the image. Failures along the way collapse into an empty body or a null image.
 */
#include "gui/VTWebImage.h"

#include "base/VTErrorLog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>

namespace {
// A QPointer is null both when no context was given and when the context has died; hadContext
// tells the two apart. The test runs inside the queued call, just before the callback, so a
// context destroyed while the call waits is noticed.
void deliver(VTWebImage::Callback callback, QPointer<QObject> context, bool hadContext, QImage image) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !callback)
        return;
    QMetaObject::invokeMethod(
        app,
        [callback = std::move(callback), context = std::move(context), hadContext, image = std::move(image)] {
            if (hadContext && !context)
                return;
            callback(image);
        },
        Qt::QueuedConnection);
}

// The body, or empty after a failure (logged); stops reading once the cap is passed.
QByteArray fetch(const QUrl& url) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setTransferTimeout(VTWebImage::kTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantle/" VANTLE_VERSION));
    QNetworkReply* reply = manager.get(request);
    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        // Tested after appending, so the body can pass the cap by one chunk before the transfer
        // stops. abort() also emits finished, which ends the loop.
        if (body.size() > VTWebImage::kMaximumBodyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished())
        loop.exec();
    // Collects what arrived after the last readyRead. This part is not measured against the cap
    // here; decode tests the size again.
    if (!tooLarge)
        body += reply->readAll();
    // tooLarge is looked at first because abort() leaves its own cancellation error on the reply,
    // which would hide the real reason.
    QString error;
    if (tooLarge)
        error = QStringLiteral("the body is larger than %1 bytes").arg(VTWebImage::kMaximumBodyBytes);
    else if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    delete reply;
    if (!error.isEmpty()) {
        VTErrorLog::logErrorWith(QStringLiteral("VTWebImage"),
                                 QStringLiteral("AsyncLoadImageWithURLString(_:andCallBackBlock:)"), error);
        return {};
    }
    return body;
}
} // namespace

QImage VTWebImage::decode(const QByteArray& body) {
    if (body.isEmpty() || body.size() > kMaximumBodyBytes)
        return {};
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // The bytes alone decide the format, as a buffer has no file name to go by.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {};
    // Reads the announced size before decoding, so an oversized picture is refused without
    // allocating its pixels. Some formats announce none, hence the second test on the decoded
    // image. A side of exactly 4096 passes, 4097 does not.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaximumDimension || size.height() > kMaximumDimension))
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.width() > kMaximumDimension || image.height() > kMaximumDimension)
        return {};
    return image;
}

void VTWebImage::AsyncLoadImageWithURLString(const QString& url, Callback callback, QObject* context) {
    const QPointer<QObject> guard(context);
    const bool hadContext = context != nullptr;
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        VTErrorLog::logErrorWith(QStringLiteral("VTWebImage"),
                                 QStringLiteral("AsyncLoadImageWithURLString(_:andCallBackBlock:)"),
                                 QStringLiteral("refused an address that is not http or https"));
        deliver(std::move(callback), guard, hadContext, QImage());
        return;
    }
    // The lambda is mutable so that it can move the callback on to deliver.
    QThread* worker = QThread::create([address, callback = std::move(callback), guard, hadContext]() mutable {
        const QByteArray body = fetch(address);
        deliver(std::move(callback), guard, hadContext, decode(body));
    });
    worker->setObjectName(QStringLiteral("VTImageLoad"));
    // Deleted by the main thread's loop, whichever thread asked (it may have no loop of its own).
    if (QCoreApplication* app = QCoreApplication::instance())
        worker->moveToThread(app->thread());
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Started last, once the object has its final thread and the finished connection exists; from
    // here on it may delete itself at any time.
    worker->start(QThread::HighPriority);
}
