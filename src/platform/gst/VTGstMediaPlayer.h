#pragma once
// The media player on GStreamer's playbin (VTMediaPlayer holds the contract).
//
// The object lives on the main thread: bus messages arrive through a bus watch on the GLib main
// context that Qt's event loop runs, item statuses are reported and rate observers called there.
// The operations may be called from any thread: rate(), currentItem() and volume() change at once,
// the pipeline work is carried to the main thread in call order.
//
// Audio goes to $VANTLE_AUDIO_SINK when set (a pipeline description, e.g. "fakesink sync=true"),
// else to the desktop's default sink. HTTP sources get the user agent "Vantle/<version>" and the
// network time-out. While the player should be playing, a watchdog fails the item when its
// position has not moved for the network time-out (a stalled server, a stuck buffer); nothing
// ticks while the player is paused. Only audio is decoded: an answer of another kind (a text page,
// a picture, video alone, bytes of no known type) fails the item like any other load error, with no
// decoder loaded for it (VTGstPipelinePreparation::makePlaybin).

#include "base/VTExport.h"
#include "playback/VTMediaPlayer.h"

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <mutex>

class QTimer;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
typedef struct _GstBus GstBus;
typedef struct _GSource GSource;

class VANTLE_EXPORT VTGstMediaPlayer : public QObject, public VTMediaPlayer {
    Q_OBJECT
public:
    static constexpr int kDefaultNetworkTimeoutMs = 10000;

    explicit VTGstMediaPlayer(VTMediaItemPtr firstItem, QObject* parent = nullptr);
    ~VTGstMediaPlayer() override;

    // Makes players with the default settings.
    static VTMediaPlayerFactory factory();

    void replaceCurrentItem(VTMediaItemPtr item) override;
    VTMediaItemPtr currentItem() const override;

    void play() override;
    void pause() override;
    float rate() const override { return rate_.load(); }

    float volume() const override { return volume_.load(); }
    void setVolume(float volume) override;

    double currentTime() const override;
    void seekToTime(double seconds) override;

    void setRateObserver(std::function<void(float rate)> observer) override;

    // How long the network may stay silent before the item fails; the HTTP source takes it in
    // whole seconds (rounded up) from the next item on, the watchdog at once.
    void setNetworkTimeout(int milliseconds);
    int networkTimeout() const { return networkTimeoutMs_.load(); }

    // The linear volume the pipeline applies now.
    double outputVolume() const;
    // Whether the pipeline stands paused with no change of state pending: from then on its
    // position holds (main thread).
    bool isPipelinePaused() const;

    // The playbin (null when GStreamer has none), for watching what it is made of; the player
    // keeps the reference.
    GstElement* pipeline() const { return pipeline_; }

private:
    static int onBusMessage(GstBus* bus, GstMessage* message, void* self);
    static void onSourceSetup(GstElement* playbin, GstElement* source, void* self);

    bool isOwnerThread() const;
    template <typename F> void runOnOwner(F&& work);

    // Loads the first item on the creating thread; false when it cannot (then it is loaded the
    // usual way).
    bool startFirstLoad(const VTMediaItemPtr& item);
    bool loadedIsCurrent() const;
    bool shouldPlay() const;
    void load(const VTMediaItemPtr& item);
    void syncState();
    bool setPipelineState(int state);
    void applySeek(double seconds);
    void finishAtEnd();
    void handleMessage(GstMessage* message);
    void handlePrerolled();
    void handleDuration();
    void handleBuffering(int percent);
    void handleEnd();
    void fail(const QString& method, const QString& reason);

    void setRate(float rate);
    void notifyRate(float rate);
    int watchdogInterval() const;
    void restartProgressClock();
    void updateWatchdog();
    void checkProgress();
    bool queryPosition(double* seconds) const;
    double queryDuration() const;

    GstElement* pipeline_ = nullptr;
    GSource* busWatch_ = nullptr;
    QTimer* watchdog_ = nullptr;

    mutable std::mutex mutex_;
    VTMediaItemPtr item_;                     // guarded by mutex_: the item callers see
    std::function<void(float)> rateObserver_; // guarded by mutex_
    std::atomic<float> rate_{0.0f};
    std::atomic<float> volume_{1.0f};
    std::atomic<int> networkTimeoutMs_{kDefaultNetworkTimeoutMs};
    // Readable from any thread; written where the item's state changes.
    std::atomic<bool> failed_{false};        // the current item failed (play() does nothing)
    std::atomic<bool> ended_{false};         // stopped at the end of the current item
    std::atomic<double> endTime_{0.0};       // currentTime() while ended_
    std::atomic<double> seekTarget_{-1.0};   // currentTime() while a seek is under way; < 0 when none
    std::atomic<bool> positionKnown_{false}; // the pipeline's position belongs to the current item
    mutable std::atomic<double> lastPosition_{0.0};

    // Main thread only: the item whose address the pipeline holds, and its load state.
    VTMediaItemPtr loadedItem_;
    bool prerolled_ = false;
    bool seeking_ = false; // a flushing seek is prerolling
    int requested_ = 0;    // the GstState last asked of the pipeline
    bool failureReported_ = false;
    bool buffering_ = false;
    double pendingSeek_ = -1.0;
    double progressPosition_ = -1.0;
    QElapsedTimer progressClock_;
};
