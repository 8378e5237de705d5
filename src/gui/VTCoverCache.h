#pragma once
// Small covers for the record browser, fetched and scaled off the main thread and kept in a
// bounded cache.
//
// cover() answers at once: the cached picture, or a null pixmap while it loads. Loads run on a few
// worker threads, newest request first (the items on screen are the ones painted last), and
// requests that waited too long are dropped: a grid scrolled past asks again when it comes back.
// A cover that failed is not fetched again during the run. coverReady() is emitted on the main
// thread when a picture arrived (or failed).

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>

class QThreadPool;

class VTCoverCache : public QObject {
    Q_OBJECT
public:
    // A picture is scaled to fit size (device pixels).
    explicit VTCoverCache(QSize size, QObject* parent = nullptr);
    ~VTCoverCache() override;

    // The cover of url, or null while it loads or when it failed (failed(url) tells which).
    QPixmap cover(const QString& url);
    bool failed(const QString& url) const { return failed_.contains(url); }

    // At most this many requests wait; older ones are dropped first.
    static constexpr size_t kMaxWaiting = 48;
    static constexpr int kWorkers = 3;

Q_SIGNALS:
    void coverReady(const QString& url);

private:
    struct Queue;
    void work();
    void deliver(const QString& url, const QImage& image);

    QSize size_;
    QCache<QString, QPixmap> cache_;
    QSet<QString> failed_;
    QSet<QString> loading_; // asked for and not yet delivered (main thread)
    std::shared_ptr<Queue> queue_;
    std::unique_ptr<QThreadPool> pool_;
};
