/*
 * Loads covers on worker threads and hands them to the main thread as pixmaps. cover() answers
 * from the cache or queues the address and starts a worker if fewer than kWorkers run; work()
 * takes addresses until the queue is empty, and deliver() files the result and emits coverReady.
 * The cache and the sets of failed and loading addresses belong to the main thread, while the
 * queue is shared and guarded by its mutex.
 */
#include "gui/VTCoverCache.h"

#include "gui/VTWebImage.h"
#include "service/VTHttpClient.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QThreadPool>

// The mutex guards the other three fields, which the main thread and the workers both use.
struct VTCoverCache::Queue {
    std::mutex mutex;
    std::deque<QString> waiting; // newest at the back
    int running = 0;
    bool stopping = false;
};

namespace {
QImage scaledCover(const QByteArray& body, QSize size) {
    if (body.isEmpty() || body.size() > VTWebImage::kMaximumBodyBytes)
        return {};
    QByteArray bytes = body;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    // The size comes from the image's header, so too large a picture is refused before its pixels
    // are decoded. A 600 by 300 picture for a 100 by 100 target is decoded at 100 by 50.
    if (full.isValid()) {
        if (full.width() > VTWebImage::kMaximumDimension || full.height() > VTWebImage::kMaximumDimension)
            return {};
        // JPEG decodes straight to the smaller size.
        reader.setScaledSize(full.scaled(size, Qt::KeepAspectRatio));
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    // Catches pictures whose size the reader could not tell beforehand.
    if (image.width() > size.width() || image.height() > size.height())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
} // namespace

VTCoverCache::VTCoverCache(QSize size, QObject* parent)
    : QObject(parent), size_(size), queue_(std::make_shared<Queue>()),
      pool_(std::make_unique<QThreadPool>()) {
    // Cost in kilobytes: about 8 MiB of covers, several screens of them.
    cache_.setMaxCost(8 * 1024);
    // A pool of its own lets the destructor wait for these loads alone.
    pool_->setMaxThreadCount(kWorkers);
    pool_->setObjectName(QStringLiteral("VTImageLoad"));
}

VTCoverCache::~VTCoverCache() {
    {
        std::lock_guard lock(queue_->mutex);
        // Workers see the flag when they next take the lock and leave.
        queue_->stopping = true;
        queue_->waiting.clear();
    }
    // Waits outside the lock, which the workers need in order to finish. They use this object, so
    // it must outlive them; a download under way is waited for.
    pool_->waitForDone();
}

QPixmap VTCoverCache::cover(const QString& url) {
    if (url.isEmpty() || failed_.contains(url))
        return {};
    // Returns a copy, which stays valid if the cache later drops its own.
    if (const QPixmap* cached = cache_.object(url))
        return *cached;
    bool start = false;
    {
        std::lock_guard lock(queue_->mutex);
        if (loading_.contains(url)) {
            // Asked again: it is on screen, so it moves to the front of the line.
            const auto found = std::find(queue_->waiting.begin(), queue_->waiting.end(), url);
            if (found != queue_->waiting.end()) {
                queue_->waiting.erase(found);
                queue_->waiting.push_back(url);
            }
            return {};
        }
        loading_.insert(url);
        queue_->waiting.push_back(url);
        while (queue_->waiting.size() > kMaxWaiting) {
            // Forgetting the dropped address lets a later cover() queue it again; left in
            // loading_, it would count as under way for good.
            loading_.remove(queue_->waiting.front());
            queue_->waiting.pop_front();
        }
        // A worker lowers the count under the same lock under which it finds the queue empty, so a
        // new address is either seen by a running worker or gets a new one here.
        if (queue_->running < kWorkers) {
            ++queue_->running;
            start = true;
        }
    }
    if (start)
        pool_->start([this] { work(); });
    return {};
}

void VTCoverCache::work() {
    const std::shared_ptr<Queue> queue = queue_;
    for (;;) {
        QString url;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->stopping || queue->waiting.empty()) {
                --queue->running;
                return;
            }
            url = queue->waiting.back();
            queue->waiting.pop_back();
        }
        QImage image;
        const QUrl address(url);
        // An address that may not be fetched leaves the image null, as a failed download does, and
        // deliver() records both as failed.
        if (VTHttpClient::isFetchableUrl(address)) {
            VTHttpRequest request;
            request.url = address;
            request.timeoutMs = VTWebImage::kTimeoutMs;
            const VTHttpResponse response = VTHttpClient::shared().sendBlocking(request);
            if (response.hasData)
                image = scaledCover(response.body, size_);
        }
        // Pixmaps belong to the main thread, so the worker passes on a QImage. The queued call is
        // discarded if this object is gone by then.
        QMetaObject::invokeMethod(
            this, [this, url, image] { deliver(url, image); }, Qt::QueuedConnection);
    }
}

void VTCoverCache::deliver(const QString& url, const QImage& image) {
    {
        std::lock_guard lock(queue_->mutex);
        loading_.remove(url);
    }
    if (image.isNull()) {
        failed_.insert(url);
    } else {
        auto* pixmap = new QPixmap(QPixmap::fromImage(image));
        // The cache owns the pixmap from here. The cost is in kilobytes and at least 1, so tiny
        // covers count too: 100 by 100 at 4 bytes is 40000 / 1024 = 39.
        cache_.insert(url, pixmap, std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    }
    // Emitted after the result is filed, so a slot that calls cover() finds it.
    Q_EMIT coverReady(url);
}
