#pragma once
// A media player double that behaves as the real one promises (VTMediaPlayer.h): the rate is set
// at once by play() and pause(), and every change is reported to the observer later, queued on the
// main thread. An item "loads" when it becomes current: its duration and the ready status are
// reported queued as well, or the failed status for an address the test calls broken. Tests end
// or fail the current item by hand.

#include "base/VTService.h"
#include "playback/VTMediaPlayer.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class VTFakeMediaPlayer : public VTMediaPlayer {
public:
    // Seconds of media for an address; 200 unless the test says otherwise.
    using DurationFor = std::function<double(const QUrl&)>;
    // Whether the audio at an address cannot be played; none unless the test says otherwise.
    using BrokenFor = std::function<bool(const QUrl&)>;

    VTFakeMediaPlayer(VTMediaItemPtr first, DurationFor durationFor, BrokenFor brokenFor = {})
        : durationFor_(std::move(durationFor)), brokenFor_(std::move(brokenFor)) {
        replaceCurrentItem(std::move(first));
    }
    // On the main thread, where the queued reports run: none runs after this.
    ~VTFakeMediaPlayer() override { *alive_ = false; }

    void replaceCurrentItem(VTMediaItemPtr item) override {
        {
            std::lock_guard lock(mutex_);
            current_ = item;
            ++replacements;
        }
        time_.store(0);
        if (!item)
            return;
        const double duration = durationFor_ ? durationFor_(item->url()) : 200.0;
        if (brokenFor_ && brokenFor_(item->url())) {
            queue([this, item] {
                item->reportStatus(VTMediaItem::StatusFailed);
                if (currentItem() == item)
                    setRate(0.0f);
            });
            return;
        }
        queue([item, duration] {
            item->reportDuration(duration);
            if (item->status() != VTMediaItem::StatusFailed)
                item->reportStatus(VTMediaItem::StatusReadyToPlay);
        });
    }
    VTMediaItemPtr currentItem() const override {
        std::lock_guard lock(mutex_);
        return current_;
    }

    void play() override {
        ++plays;
        setRate(1.0f);
    }
    void pause() override {
        ++pauses;
        setRate(0.0f);
    }
    float rate() const override { return rate_.load(); }

    float volume() const override { return volume_.load(); }
    void setVolume(float volume) override {
        volume = std::clamp(volume, 0.0f, 1.0f);
        volume_.store(volume);
        std::lock_guard lock(mutex_);
        volumes.append(volume);
    }

    double currentTime() const override { return time_.load(); }
    void seekToTime(double seconds) override {
        time_.store(seconds);
        std::lock_guard lock(mutex_);
        seeks.append(seconds);
    }

    void setRateObserver(std::function<void(float)> observer) override {
        std::lock_guard lock(mutex_);
        observer_ = std::move(observer);
    }
    bool isObserved() const {
        std::lock_guard lock(mutex_);
        return bool(observer_);
    }

    // The current item plays to its end: the player stops there.
    void finishItem() {
        const VTMediaItemPtr item = currentItem();
        time_.store(item ? item->duration() : 0);
        setRate(0.0f);
    }
    // The current stream fails: status 2 once, then the rate drops.
    void failItem() {
        if (const VTMediaItemPtr item = currentItem())
            item->reportStatus(VTMediaItem::StatusFailed);
        setRate(0.0f);
    }
    void setTime(double seconds) { time_.store(seconds); }

    QList<float> volumesSnapshot() const {
        std::lock_guard lock(mutex_);
        return volumes;
    }
    QList<double> seeksSnapshot() const {
        std::lock_guard lock(mutex_);
        return seeks;
    }

    std::atomic<int> replacements{0};
    std::atomic<int> plays{0};
    std::atomic<int> pauses{0};

private:
    void setRate(float rate) {
        if (rate_.exchange(rate) == rate)
            return;
        queue([this, rate] {
            std::function<void(float)> observer;
            {
                std::lock_guard lock(mutex_);
                observer = observer_;
            }
            if (observer)
                observer(rate);
        });
    }
    // Through the main queue (made on the main thread; the player itself may be made on any).
    void queue(std::function<void()> work) {
        VTService::performOnMainQueue([alive = alive_, work = std::move(work)] {
            if (*alive)
                work();
        });
    }

    const DurationFor durationFor_;
    const BrokenFor brokenFor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::mutex mutex_;
    VTMediaItemPtr current_;
    std::function<void(float)> observer_;
    std::atomic<float> rate_{0.0f};
    std::atomic<float> volume_{1.0f};
    std::atomic<double> time_{0.0};
    QList<float> volumes;
    QList<double> seeks;
};
