#include "platform/gst/VTGstMediaPlayer.h"

#include "platform/gst/VTGstPipelinePreparation.h"

#include "base/VTErrorLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace {
const QString kObject = QStringLiteral("VTGstMediaPlayer");

bool isPlayableUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString describeRefusal(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("refused an invalid address");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return QStringLiteral("refused an address without host");
    return QStringLiteral("refused an address with scheme \"%1\"").arg(url.scheme());
}

// The text of an error the pipeline has posted but the bus has not delivered yet.
QString pendingError(GstElement* pipeline) {
    QString text;
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (error) {
            text = QString::fromUtf8(error->message);
            g_error_free(error);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
}

// Drops every message waiting on the pipeline's bus (as going to NULL does).
void dropPendingMessages(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_object_unref(bus);
}
} // namespace

VTGstMediaPlayer::VTGstMediaPlayer(VTMediaItemPtr firstItem, QObject* parent) : QObject(parent) {
    watchdog_ = new QTimer(this);
    watchdog_->setTimerType(Qt::CoarseTimer);
    connect(watchdog_, &QTimer::timeout, this, &VTGstMediaPlayer::checkProgress);

    // Bus messages are dispatched by the main context, which Qt's main thread runs.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && !parent && thread() != app->thread())
        moveToThread(app->thread()); // the watchdog moves along
    if (QAbstractEventDispatcher* dispatcher =
            app ? QAbstractEventDispatcher::instance(app->thread()) : nullptr;
        dispatcher && !dispatcher->inherits("QEventDispatcherGlib"))
        qWarning("VTGstMediaPlayer: the event loop does not run GLib's main context; no player events");

    // The playbin prepared in the background, else one made now.
    QString sinkError;
    GstElement* playbin = VTGstPipelinePreparation::take(&sinkError);
    if (!playbin)
        playbin = VTGstPipelinePreparation::makePlaybin(&sinkError);
    if (!sinkError.isEmpty())
        VTErrorLog::logErrorWith(kObject, QStringLiteral("init"), sinkError);
    if (!playbin) {
        VTErrorLog::logErrorWith(kObject, QStringLiteral("init"), QStringLiteral("GStreamer has no playbin"));
    } else {
        pipeline_ = playbin;
        g_signal_connect(pipeline_, "source-setup", G_CALLBACK(&VTGstMediaPlayer::onSourceSetup), this);
    }

    // The first item starts loading here, on the creating thread, when that is not the main
    // thread: a busy main thread (a desktop starting up) would hold back the first song's audio
    // request. Nothing else can reach the player yet, and the bus watch that hands the pipeline's
    // messages to the main thread is attached only afterwards.
    if (!isOwnerThread() && startFirstLoad(firstItem)) {
        // Loading; the pipeline's messages wait on the bus.
    } else {
        replaceCurrentItem(std::move(firstItem));
    }

    if (pipeline_) {
        GstBus* bus = gst_element_get_bus(pipeline_);
        busWatch_ = gst_bus_create_watch(bus);
        g_source_set_callback(busWatch_, G_SOURCE_FUNC(&VTGstMediaPlayer::onBusMessage), this, nullptr);
        g_source_attach(busWatch_, g_main_context_default());
        gst_object_unref(bus);
    }
}

bool VTGstMediaPlayer::startFirstLoad(const VTMediaItemPtr& item) {
    if (!pipeline_ || !item || !isPlayableUrl(item->url()))
        return false;
    {
        std::lock_guard lock(mutex_);
        item_ = item;
    }
    loadedItem_ = item;
    g_object_set(pipeline_, "uri", item->url().toEncoded().constData(), nullptr);
    restartProgressClock();
    requested_ = GST_STATE_PAUSED;
    // A refusal is reported from the main thread, as every status is: the caller may be inside
    // the player's creation.
    if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString error = pendingError(pipeline_);
                fail(QStringLiteral("play"),
                     error.isEmpty() ? QStringLiteral("the pipeline refused to change state") : error);
            },
            Qt::QueuedConnection);
    return true;
}

VTGstMediaPlayer::~VTGstMediaPlayer() {
    if (busWatch_) {
        g_source_destroy(busWatch_);
        g_source_unref(busWatch_);
    }
    if (pipeline_) {
        g_signal_handlers_disconnect_by_data(pipeline_, this);
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
}

VTMediaPlayerFactory VTGstMediaPlayer::factory() {
    return [](VTMediaItemPtr firstItem) -> std::unique_ptr<VTMediaPlayer> {
        return std::make_unique<VTGstMediaPlayer>(std::move(firstItem));
    };
}

bool VTGstMediaPlayer::isOwnerThread() const {
    return QThread::currentThread() == thread();
}

template <typename F> void VTGstMediaPlayer::runOnOwner(F&& work) {
    if (isOwnerThread())
        work();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(work), Qt::QueuedConnection);
}

// --- Operations (any thread) ---

void VTGstMediaPlayer::replaceCurrentItem(VTMediaItemPtr item) {
    {
        std::lock_guard lock(mutex_);
        item_ = item;
    }
    // What callers read changes at once; the pipeline follows on the main thread.
    failed_.store(item && !isPlayableUrl(item->url()));
    ended_.store(false);
    seekTarget_.store(-1.0);
    positionKnown_.store(false);
    lastPosition_.store(0.0);
    runOnOwner([this, item] { load(item); });
}

VTMediaItemPtr VTGstMediaPlayer::currentItem() const {
    std::lock_guard lock(mutex_);
    return item_;
}

void VTGstMediaPlayer::play() {
    if (!currentItem() || failed_.load())
        return;
    setRate(1.0f);
    if (ended_.load()) {
        // At the end there is nothing left to play: the player stops there again (observed after
        // the change to 1).
        QMetaObject::invokeMethod(
            this, [this] { finishAtEnd(); }, Qt::QueuedConnection);
        return;
    }
    runOnOwner([this] { syncState(); });
}

void VTGstMediaPlayer::pause() {
    setRate(0.0f);
    runOnOwner([this] { syncState(); });
}

void VTGstMediaPlayer::setVolume(float volume) {
    if (!std::isfinite(volume))
        return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    volume_.store(volume);
    if (pipeline_)
        g_object_set(pipeline_, "volume", static_cast<gdouble>(volume), nullptr);
}

double VTGstMediaPlayer::outputVolume() const {
    gdouble volume = 0.0;
    if (pipeline_)
        g_object_get(pipeline_, "volume", &volume, nullptr);
    return volume;
}

bool VTGstMediaPlayer::isPipelinePaused() const {
    if (!pipeline_)
        return false;
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_, &current, &pending, 0);
    return current == GST_STATE_PAUSED && pending == GST_STATE_VOID_PENDING;
}

double VTGstMediaPlayer::currentTime() const {
    if (ended_.load())
        return endTime_.load();
    const double target = seekTarget_.load();
    if (target >= 0)
        return target;
    double position = 0.0;
    if (positionKnown_.load() && queryPosition(&position)) {
        lastPosition_.store(position);
        return position;
    }
    return lastPosition_.load();
}

void VTGstMediaPlayer::seekToTime(double seconds) {
    const VTMediaItemPtr item = currentItem();
    if (!item || failed_.load())
        return;
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    if (item->duration() > 0)
        seconds = std::min(seconds, item->duration());
    ended_.store(false);
    seekTarget_.store(seconds);
    lastPosition_.store(seconds);
    runOnOwner([this, seconds] { applySeek(seconds); });
}

void VTGstMediaPlayer::setRateObserver(std::function<void(float)> observer) {
    std::lock_guard lock(mutex_);
    rateObserver_ = std::move(observer);
}

void VTGstMediaPlayer::setNetworkTimeout(int milliseconds) {
    networkTimeoutMs_.store(std::max(100, milliseconds));
    runOnOwner([this] {
        if (watchdog_->isActive())
            watchdog_->setInterval(watchdogInterval());
    });
}

void VTGstMediaPlayer::setRate(float rate) {
    if (rate_.exchange(rate) == rate)
        return;
    QMetaObject::invokeMethod(
        this, [this, rate] { notifyRate(rate); }, Qt::QueuedConnection);
}

void VTGstMediaPlayer::notifyRate(float rate) {
    std::function<void(float)> observer;
    {
        std::lock_guard lock(mutex_);
        observer = rateObserver_;
    }
    if (observer)
        observer(rate);
}

// --- Pipeline (main thread) ---

bool VTGstMediaPlayer::loadedIsCurrent() const {
    return loadedItem_ && loadedItem_ == currentItem();
}

bool VTGstMediaPlayer::shouldPlay() const {
    return rate_.load() > 0 && !ended_.load() && !failed_.load();
}

void VTGstMediaPlayer::load(const VTMediaItemPtr& item) {
    if (item != currentItem())
        return; // a later replacement loads its own item
    // The previous stream stops at READY when another item follows: taking the playbin to NULL
    // between items leaks the software volume element that its audio sink chain makes anew for
    // every stream (about 4 KiB a song with GStreamer 1.22). NULL, when nothing follows, lets the
    // audio device go. Either way the bus is emptied, so no message of the previous stream
    // reaches this item.
    if (pipeline_) {
        const GstState rest = item ? GST_STATE_READY : GST_STATE_NULL;
        gst_element_set_state(pipeline_, rest);
        dropPendingMessages(pipeline_);
        requested_ = rest;
    } else {
        requested_ = GST_STATE_NULL;
    }
    loadedItem_ = item;
    prerolled_ = false;
    seeking_ = false;
    failureReported_ = false;
    buffering_ = false;
    pendingSeek_ = -1.0;
    if (!item) {
        setRate(0.0f);
        updateWatchdog();
        return;
    }
    if (!isPlayableUrl(item->url())) {
        fail(QStringLiteral("replaceCurrentItem"), describeRefusal(item->url()));
        return;
    }
    if (!pipeline_) {
        fail(QStringLiteral("replaceCurrentItem"), QStringLiteral("GStreamer has no playbin"));
        return;
    }
    g_object_set(pipeline_, "uri", item->url().toEncoded().constData(), nullptr);
    restartProgressClock();
    // PAUSED loads the item (its status and duration arrive); PLAYING follows the preroll.
    if (setPipelineState(GST_STATE_PAUSED))
        updateWatchdog();
}

// The pipeline's state follows what callers want only once it has settled: state changes while
// it prerolls (at load, after a seek) can leave it stuck in PAUSED, so the wanted state is
// applied at the next ASYNC_DONE instead.
void VTGstMediaPlayer::syncState() {
    if (!pipeline_ || !loadedItem_ || failureReported_ || ended_.load() || !prerolled_ || seeking_) {
        updateWatchdog();
        return;
    }
    const GstState target = shouldPlay() && !buffering_ ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_, &current, &pending, 0);
    if (target != requested_ || (current != target && pending == GST_STATE_VOID_PENDING))
        setPipelineState(target);
    updateWatchdog();
}

bool VTGstMediaPlayer::setPipelineState(int state) {
    requested_ = state;
    if (gst_element_set_state(pipeline_, static_cast<GstState>(state)) != GST_STATE_CHANGE_FAILURE)
        return true;
    const QString error = pendingError(pipeline_);
    fail(QStringLiteral("play"),
         error.isEmpty() ? QStringLiteral("the pipeline refused to change state") : error);
    return false;
}

void VTGstMediaPlayer::applySeek(double seconds) {
    if (!loadedIsCurrent() || failureReported_)
        return;
    restartProgressClock();
    if (!prerolled_) {
        pendingSeek_ = seconds;
        return;
    }
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    seeking_ = gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags,
                                       static_cast<gint64>(std::llround(seconds * GST_SECOND)));
    if (!seeking_) {
        VTErrorLog::logErrorWith(kObject, QStringLiteral("seekToTime"),
                                 QStringLiteral("the stream refused a seek to %1 s").arg(seconds));
        seekTarget_.store(-1.0);
    }
    syncState(); // after the seek's preroll, or now when there is none
}

void VTGstMediaPlayer::finishAtEnd() {
    if (loadedIsCurrent() && ended_.load())
        setRate(0.0f);
}

int VTGstMediaPlayer::onBusMessage(GstBus*, GstMessage* message, void* self) {
    static_cast<VTGstMediaPlayer*>(self)->handleMessage(message);
    return G_SOURCE_CONTINUE;
}

void VTGstMediaPlayer::onSourceSetup(GstElement*, GstElement* source, void* self) {
    // Runs on the thread that changes the pipeline's state; reads only atomics.
    const auto* player = static_cast<VTGstMediaPlayer*>(self);
    GObjectClass* klass = G_OBJECT_GET_CLASS(source);
    if (g_object_class_find_property(klass, "user-agent"))
        g_object_set(source, "user-agent", "Vantle/" VANTLE_VERSION, nullptr);
    if (GParamSpec* property = g_object_class_find_property(klass, "timeout");
        property && property->value_type == G_TYPE_UINT) {
        const guint seconds = static_cast<guint>((player->networkTimeoutMs_.load() + 999) / 1000);
        g_object_set(source, "timeout", seconds, nullptr);
    }
}

void VTGstMediaPlayer::handleMessage(GstMessage* message) {
    const bool fromPipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        // The debug text is left out: it holds the full address, query included.
        const QString reason = QString::fromUtf8(error ? error->message : "unknown error");
        if (error)
            g_error_free(error);
        fail(QStringLiteral("play"), reason);
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        if (fromPipeline)
            handlePrerolled();
        break;
    case GST_MESSAGE_DURATION_CHANGED:
        handleDuration();
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        handleBuffering(percent);
        break;
    }
    case GST_MESSAGE_EOS:
        handleEnd();
        break;
    case GST_MESSAGE_LATENCY:
        gst_bin_recalculate_latency(GST_BIN(pipeline_));
        break;
    case GST_MESSAGE_CLOCK_LOST:
        // Choose a new clock by going through PAUSED.
        if (requested_ == GST_STATE_PLAYING && !failureReported_) {
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        }
        break;
    default:
        break;
    }
}

void VTGstMediaPlayer::handlePrerolled() {
    if (!loadedIsCurrent() || failureReported_)
        return;
    if (prerolled_) {
        // A seek has completed: the position query tells the truth again.
        seeking_ = false;
        seekTarget_.store(-1.0);
        syncState();
        return;
    }
    prerolled_ = true;
    positionKnown_.store(true);
    handleDuration();
    if (pendingSeek_ >= 0) {
        const double seconds = pendingSeek_;
        pendingSeek_ = -1.0;
        applySeek(seconds); // plays, if wanted, once the seek has prerolled
    } else {
        seekTarget_.store(-1.0);
        syncState();
    }
    if (failureReported_ || !loadedIsCurrent())
        return;
    // Last: the status observer may replace the item or play it from here.
    const VTMediaItemPtr item = loadedItem_;
    item->reportStatus(VTMediaItem::StatusReadyToPlay);
}

void VTGstMediaPlayer::handleDuration() {
    if (!loadedIsCurrent() || failureReported_)
        return;
    const double seconds = queryDuration();
    if (seconds > 0)
        loadedItem_->reportDuration(seconds);
}

void VTGstMediaPlayer::handleBuffering(int percent) {
    // The stream waits (paused) until its buffer is full again; rate() stays as requested.
    const bool buffering = percent < 100;
    if (buffering == buffering_ || failureReported_)
        return;
    buffering_ = buffering;
    syncState();
}

void VTGstMediaPlayer::handleEnd() {
    if (!loadedIsCurrent() || failureReported_ || ended_.load())
        return;
    double position = lastPosition_.load();
    queryPosition(&position);
    const double duration = queryDuration();
    const double end = duration > 0 ? duration : position;
    if (loadedItem_->duration() <= 0 && end > 0)
        loadedItem_->reportDuration(end); // a stream of unknown length: its length is known now
    endTime_.store(end);
    ended_.store(true);
    seekTarget_.store(-1.0);
    pendingSeek_ = -1.0;
    // The player rests at the end of the item; it never advances by itself.
    requested_ = GST_STATE_PAUSED;
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    updateWatchdog();
    setRate(0.0f);
}

void VTGstMediaPlayer::fail(const QString& method, const QString& reason) {
    if (!loadedItem_ || failureReported_)
        return;
    failureReported_ = true;
    const VTMediaItemPtr item = loadedItem_;
    // Stops the network and drops the stream's remaining messages: one report per item.
    if (pipeline_)
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    requested_ = GST_STATE_NULL;
    prerolled_ = false;
    seeking_ = false;
    buffering_ = false;
    pendingSeek_ = -1.0;
    // An item already replaced gets no report: its owner has moved on, and its replacement's
    // load is on its way.
    if (!loadedIsCurrent())
        return;
    VTErrorLog::logErrorWith(kObject, method, reason);
    failed_.store(true);
    ended_.store(false);
    seekTarget_.store(-1.0);
    positionKnown_.store(false);
    updateWatchdog();
    setRate(0.0f); // observed after the status below (queued)
    // Last: the status observer may replace the item from here.
    item->reportStatus(VTMediaItem::StatusFailed);
}

// --- Watchdog (main thread, only while the player should be playing) ---

int VTGstMediaPlayer::watchdogInterval() const {
    return std::clamp(networkTimeoutMs_.load() / 4, 50, 1000);
}

void VTGstMediaPlayer::restartProgressClock() {
    progressPosition_ = -1.0;
    progressClock_.start();
}

void VTGstMediaPlayer::updateWatchdog() {
    const bool run = pipeline_ && loadedIsCurrent() && !failureReported_ && shouldPlay();
    if (run && !watchdog_->isActive()) {
        restartProgressClock();
        watchdog_->start(watchdogInterval());
    } else if (!run && watchdog_->isActive()) {
        watchdog_->stop();
    }
}

void VTGstMediaPlayer::checkProgress() {
    if (!shouldPlay() || !loadedIsCurrent() || failureReported_) {
        watchdog_->stop();
        return;
    }
    double position = 0.0;
    if (prerolled_ && queryPosition(&position) && std::abs(position - progressPosition_) > 0.001) {
        progressPosition_ = position;
        progressClock_.restart();
        return;
    }
    if (progressClock_.elapsed() >= networkTimeoutMs_.load())
        fail(QStringLiteral("play"),
             QStringLiteral("no audio arrived for %1 ms").arg(networkTimeoutMs_.load()));
}

bool VTGstMediaPlayer::queryPosition(double* seconds) const {
    gint64 position = 0;
    if (!pipeline_ || !gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) || position < 0)
        return false;
    *seconds = static_cast<double>(position) / GST_SECOND;
    return true;
}

double VTGstMediaPlayer::queryDuration() const {
    gint64 duration = 0;
    if (!pipeline_ || !gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) || duration <= 0)
        return 0.0;
    return static_cast<double>(duration) / GST_SECOND;
}
