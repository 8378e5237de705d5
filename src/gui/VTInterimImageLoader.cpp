/*
 * Fetches a picture over HTTP on a worker thread, decodes it there within size limits, and hands
 * it to a callback on the main thread. A refused address, a failed request or an unusable body
 * gives the callback a null image. Nothing is delivered once the context object is gone.
 */
#include "gui/VTInterimImageLoader.h"

#include "base/VTErrorLog.h"
#include "service/VTHttpClient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThread>

QImage VTInterimImageLoader::decode(const QByteArray& body) {
    if (body.isEmpty() || body.size() > kMaxBytes)
        return {};
    QByteArray bytes = body;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A small file may still claim a huge picture: refuse anything a cover could never be.
    const QSize size = reader.size();
    // The size is asked for before the pixels are decoded, so a refusal costs little memory. A
    // side of 8192 passes and 8193 does not; a format that reports no size goes on to the read.
    if (size.isValid() && (size.width() > 8192 || size.height() > 8192))
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

void VTInterimImageLoader::load(const QString& url, QObject* context,
                                std::function<void(const QImage&)> callback) {
    QPointer<QObject> guard(context);
    QThread* worker = QThread::create([url, guard, callback = std::move(callback)] {
        QImage image;
        const QUrl address(url);
        if (!VTHttpClient::isFetchableUrl(address)) {
            VTErrorLog::logErrorWith(QStringLiteral("VTImageLoad"),
                                     QStringLiteral("AsyncLoadImageWithURLString"),
                                     QStringLiteral("not an http(s) address"));
        } else {
            VTHttpRequest request;
            request.url = address;
            request.timeoutMs = 3000;
            const VTHttpResponse response = VTHttpClient::shared().sendBlocking(request);
            if (!response.hasData)
                VTErrorLog::logErrorWith(QStringLiteral("VTImageLoad"),
                                         QStringLiteral("AsyncLoadImageWithURLString"), response.errorString);
            else
                image = decode(response.body);
        }
        // Without a callback the request has still been made, but there is nobody to give the
        // image to.
        if (!callback)
            return;
        // The guard is read on the main thread only, where context lives and dies.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, callback, image] {
                if (guard)
                    callback(image);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("VTImageLoad"));
    // The unparented thread frees itself after its run.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::HighPriority);
}
