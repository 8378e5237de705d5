#pragma once
// One song of a playlist, ready for the media player.
//
// Built from one playlist entry; its song record (musicInfo) never changes after creation and may
// be read from any thread. like, playState and cover may be read and written from any thread.
//
// Status reports: the player reports the media status through reportStatus (VTMediaItem); every
// change writes a diagnostic line to standard output and, when a delegate is set, calls
// playableItem(item, status) on the reporting thread. invalidItem and destruction stop them.

#include "base/VTExport.h"
#include "base/VTImageData.h"
#include "playback/VTMediaItem.h"
#include "playback/VTPlaybackTimings.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VTPlayableItem;

enum class ItemPlayState : int {
    waitToPlay = 0,
    playing = 1,
    playing_and_will_replay = 2,
    replaying = 3,
    replayed = 4,
};

class VANTLE_EXPORT VTPlayableItemDelegate {
public:
    virtual ~VTPlayableItemDelegate() = default;
    // status: 0 loading, 1 ready, 2 failed.
    virtual void playableItem(VTPlayableItem* item, int logStateChanged) = 0;
};

class VANTLE_EXPORT VTPlayableItem : public VTMediaItem, public std::enable_shared_from_this<VTPlayableItem> {
public:
    // Null when the entry lacks a required key (subtype, title, artist, albumtitle, url, picture,
    // like; with aid also sid, ssid, length, album), holds a value that is neither text nor number
    // there, has a length that is not a decimal number, or a url that is not an http(s) address.
    // The cover download gives up after coverTimeoutMs.
    static std::shared_ptr<VTPlayableItem>
    playableItemWithDictionary(const QVariantMap& dict,
                               int coverTimeoutMs = VTPlaybackTimings{}.coverTimeoutMs);
    static std::shared_ptr<VTPlayableItem>
    initWithDict(const QVariantMap& dict, int coverTimeoutMs = VTPlaybackTimings{}.coverTimeoutMs);

    ~VTPlayableItem() override;

    const QVariantMap& musicInfo() const { return musicInfo_; }
    QString title() const;

    bool like() const { return like_.load(); }
    void setLike(bool like) { like_.store(like); }

    ItemPlayState playState() const { return playState_.load(); }
    void setPlayState(ItemPlayState state) { playState_.store(state); }

    VTImageData cover() const;
    void setCover(const VTImageData& cover);

    VTPlayableItemDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(VTPlayableItemDelegate* delegate) { delegate_.store(delegate); }

    // Calls back at once (caller's thread) when a cover is set, else downloads the large picture
    // (5 s time-out) and calls back on the HTTP completion context. A failed download sets the
    // packaged "albumfail" image; a body that is no image leaves the cover empty (the callback then
    // gets a null image and a later call tries again). A call made while a download is under way
    // waits for that download: one request, and every waiting callback gets its result, in the
    // order of the calls.
    void prepareCoverWithCallbackBlock(std::function<void(const VTImageData& cover)> callback);

    // The media's duration in seconds as the player reports it (not the record's length).
    float floatDuration() const { return static_cast<float>(duration()); }

    void invalidItem();

    // The music site's address (the configured musicSiteBase).
    static QString douban_URL_prefix();

protected:
    void statusDidChange(int status) override;

private:
    VTPlayableItem(const QUrl& url, QVariantMap musicInfo, bool like, int coverTimeoutMs);
    // Stores the downloaded image (a null one leaves the cover as it is) and calls every waiter.
    void finishCoverDownload(const VTImageData& image);
    const QVariantMap musicInfo_;
    const int coverTimeoutMs_;
    std::atomic<bool> like_{false};
    std::atomic<ItemPlayState> playState_{ItemPlayState::waitToPlay};
    std::atomic<VTPlayableItemDelegate*> delegate_{nullptr};
    mutable std::mutex coverMutex_;
    VTImageData cover_;
    // Callbacks of the calls waiting for the download under way; empty when none runs.
    std::vector<std::function<void(const VTImageData&)>> coverWaiters_;
    bool coverFetching_ = false;
};

using VTPlayableItemPtr = std::shared_ptr<VTPlayableItem>;
