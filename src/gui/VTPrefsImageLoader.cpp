/*
 * Fetches an image on a thread of its own and hands the result to the callback on the main thread.
 * The worker sends a blocking request, decodes the body and queues the callback through the
 * application object. Any failure, be it no data, a status outside 200 to 299 or a refused body,
 * arrives as a null image.
 */
#include "gui/VTPrefsImageLoader.h"

#include "base/VTErrorLog.h"
#include "service/VTHttpClient.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace {
constexpr int kTimeoutMs = 3000;
// Decoding bombs: a small body that claims a huge canvas.
constexpr int kMaximumSide = 4096;

QImage decoded(const QByteArray& body) {
    if (body.isEmpty() || body.size() > VTPrefsImageLoader::kMaximumBodyBytes)
        return {};
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // Checked before read(), so a claimed 5000 x 100 is refused without decoding its pixels, while
    // 4096 x 4096 passes.
    if (size.isValid() && (size.width() > kMaximumSide || size.height() > kMaximumSide))
        return {};
    return reader.read();
}
} // namespace

void VTPrefsImageLoader::AsyncLoadImageWithURLString(const QString& url, QObject* context,
                                                     std::function<void(const QImage& image)> callback) {
    // Becomes null when the context is destroyed, and the callback is then dropped. A null context
    // therefore means it is never called.
    QPointer<QObject> guard(context);
    QThread* worker = QThread::create([url, guard, callback = std::move(callback)]() mutable {
        VTHttpRequest request;
        request.url = QUrl(url);
        request.timeoutMs = kTimeoutMs;
        const VTHttpResponse response = VTHttpClient::shared().sendBlocking(request);
        if (!response.hasData)
            VTErrorLog::logErrorWith(QStringLiteral("VTPrefsImageLoader"),
                                     QStringLiteral("AsyncLoadImageWithURLString"), response.errorString);
        const bool ok = response.hasData && response.statusCode >= 200 && response.statusCode <= 299;
        const QImage image = ok ? decoded(response.body) : QImage();
        if (!callback)
            return;
        // Hopped through the application object, which outlives every context; the guard is
        // read on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, image, callback = std::move(callback)] {
                if (guard)
                    callback(image);
            },
            Qt::QueuedConnection);
    });
    // Connected before start(), so even a very short run can't finish unnoticed and leave the
    // thread object behind.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}
