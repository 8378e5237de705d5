#pragma once
// The media library's item: one address to play, the status the player reports for it, and the
// media's duration. VTPlayableItem extends it with the song's data.
//
// The player sets status and duration (on the main thread). While the item observes its status,
// every change of status calls statusDidChange(newStatus) on the thread that reported it.

#include "base/VTExport.h"

#include <QUrl>

#include <atomic>
#include <memory>

class VANTLE_EXPORT VTMediaItem {
public:
    enum Status { StatusUnknown = 0, StatusReadyToPlay = 1, StatusFailed = 2 };

    explicit VTMediaItem(const QUrl& url);
    virtual ~VTMediaItem();
    VTMediaItem(const VTMediaItem&) = delete;
    VTMediaItem& operator=(const VTMediaItem&) = delete;

    QUrl url() const { return url_; }
    int status() const { return status_.load(); }
    // Seconds; 0 while unknown.
    double duration() const { return duration_.load(); }

    // Called by the player.
    void reportStatus(int status);
    void reportDuration(double seconds) { duration_.store(seconds); }

protected:
    virtual void statusDidChange(int /*status*/) {}
    void stopObservingStatus() { observing_.store(false); }

private:
    const QUrl url_;
    std::atomic<int> status_{StatusUnknown};
    std::atomic<double> duration_{0.0};
    std::atomic<bool> observing_{true};
};

using VTMediaItemPtr = std::shared_ptr<VTMediaItem>;
