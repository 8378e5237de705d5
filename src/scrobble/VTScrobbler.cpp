/*
 * Turns song starts and stops into listens and moves them from the queue to the services.
 * addListen() stores a listen and calls drain(), which sends one batch per service; the client's
 * answer lands in finished(), which updates the queue and the lane and drains again until nothing
 * waits or the lane is held. Each service has its own Lane, so trouble with one does not hold up
 * the other. Replacing the settings rebuilds the clients and frees both lanes.
 */
#include "scrobble/VTScrobbler.h"

#include "scrobble/VTListenRules.h"

#include <QDateTime>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace {
const char* nameOf(VTScrobbleService service) {
    return service == VTScrobbleService::ListenBrainz ? "ListenBrainz" : "Last.fm";
}

void logLine(const QString& text) {
    std::fprintf(stderr, "scrobble: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

constexpr VTScrobbleService kServices[] = {VTScrobbleService::ListenBrainz, VTScrobbleService::Lastfm};
} // namespace

// abandonSent() has to run before the first drain(): drain() marks a new batch sent, and that
// batch would then be counted as abandoned too.
VTScrobbler::VTScrobbler(const VTScrobbleSettings& settings, const QString& queuePath, QObject* parent)
    : QObject(parent), settings_(settings) {
    QString error;
    if (!queue_.open(queuePath, &error)) {
        logLine(QStringLiteral("the listen queue cannot be opened, nothing is scrobbled: %1").arg(error));
    } else if (const int abandoned = queue_.abandonSent(&error); abandoned != 0) {
        logLine(abandoned > 0
                    ? QStringLiteral("%1 listens were handed to Last.fm when the program ended without "
                                     "its answer; they are not sent again")
                          .arg(abandoned)
                    : QStringLiteral("the Last.fm sent markers could not be cleared: %1").arg(error));
    }
    for (VTScrobbleService service : kServices) {
        Lane& l = lane(service);
        // A single-shot timer is already inactive when its timeout fires. A repeating one would
        // still count as active, and drain() would return without sending.
        l.retry.setSingleShot(true);
        connect(&l.retry, &QTimer::timeout, this, [this, service] { drain(service); });
    }
    makeClients();
    drain();
}

VTScrobbler::~VTScrobbler() = default;

void VTScrobbler::makeClients() {
    // Answers to the old clients no longer arrive: nothing is in flight any more.
    listenBrainz_ =
        std::make_unique<VTListenBrainzClient>(settings_.listenBrainzBase, settings_.listenBrainzToken);
    lastfm_ = std::make_unique<VTLastfmClient>(settings_.lastfmBase, settings_.lastfmApiKey,
                                               settings_.lastfmSecret, settings_.lastfmSessionKey);
    // busy is cleared by hand because the answer that would clear it no longer comes; left set, it
    // would block the lane for good.
    for (Lane& l : lanes_) {
        l.busy = false;
        l.stopped = false;
        l.backoffMs = 0;
        l.retry.stop();
    }
}

void VTScrobbler::setSettings(const VTScrobbleSettings& settings) {
    settings_ = settings;
    makeClients();
    drain();
}

void VTScrobbler::useStoredCredentials(const std::shared_ptr<VTScrobbleCredentials>& credentials) {
    QThreadPool::globalInstance()->start([ticket = post_.ticket(), credentials, this] {
        QString error;
        const bool ok = credentials->load(&error);
        VTMainThreadPost::post(ticket, [this, credentials, ok, error] {
            if (!ok) {
                logLine(error);
                return;
            }
            // Starts from the settings as they are now, not as they were when loading began, so a
            // setSettings() call made meanwhile is kept. A stored value fills only an empty field.
            VTScrobbleSettings s = settings_;
            if (s.listenBrainzToken.isEmpty() && !credentials->listenBrainzToken.isEmpty()) {
                s.listenBrainzToken = credentials->listenBrainzToken;
                s.listenBrainz = true;
            }
            if (s.lastfmSessionKey.isEmpty() && !credentials->lastfmSessionKey.isEmpty()) {
                s.lastfmSessionKey = credentials->lastfmSessionKey;
                s.lastfm = !s.lastfmApiKey.isEmpty() && !s.lastfmSecret.isEmpty();
            }
            // Runs even when no field was filled, so the clients are rebuilt and a stopped lane
            // starts again either way.
            setSettings(s);
        });
    });
}

bool VTScrobbler::isOn(VTScrobbleService service) const {
    return service == VTScrobbleService::ListenBrainz ? settings_.listenBrainz : settings_.lastfm;
}

// A stopped service is still in the mask: its listens are queued and go out once the settings
// change. With both services on the mask is 1 | 2 = 3.
unsigned VTScrobbler::activeServices() const {
    unsigned mask = 0;
    if (isOn(VTScrobbleService::ListenBrainz))
        mask |= VTScrobbleQueue::kListenBrainz;
    if (isOn(VTScrobbleService::Lastfm))
        mask |= VTScrobbleQueue::kLastfm;
    return mask;
}

bool VTScrobbler::isStopped(VTScrobbleService service) const {
    return lane(service).stopped;
}

int VTScrobbler::waitingCount(VTScrobbleService service) {
    return queue_.waitingCount(service);
}

void VTScrobbler::songDidStart(const VTPlayableItemPtr& item) {
    // Set before the advertisement check, so songDidStop() knows the item in either case. A null
    // item clears it, and a late stop of the earlier song is then ignored.
    current_ = item;
    startedAt_ = QDateTime::currentSecsSinceEpoch();
    if (!item || VTListenRules::isAdvertisement(item->musicInfo()))
        return;
    const VTListen listen = VTListenRules::listenOf(
        item->musicInfo(), VTListenRules::lengthSeconds(item->musicInfo(), item->floatDuration()),
        startedAt_);
    // The notice goes past the queue and the busy flag, so it can run beside a batch. Only an auth
    // error matters here, because it concerns the batches as well.
    if (isOn(VTScrobbleService::ListenBrainz) && !lane(VTScrobbleService::ListenBrainz).stopped)
        listenBrainz_->playingNow(listen, [this](VTScrobbleOutcome outcome, const QString& message) {
            if (outcome == VTScrobbleOutcome::AuthError)
                stop(VTScrobbleService::ListenBrainz, message);
        });
    if (isOn(VTScrobbleService::Lastfm) && !lane(VTScrobbleService::Lastfm).stopped)
        lastfm_->updateNowPlaying(listen, [this](VTScrobbleOutcome outcome, const QString& message) {
            if (outcome == VTScrobbleOutcome::AuthError)
                stop(VTScrobbleService::Lastfm, message);
        });
}

void VTScrobbler::songDidStop(const VTPlayableItemPtr& item, double playedSeconds, VTSongStop how,
                              bool heardOnlyAsFade) {
    // Clearing current_ below makes a second stop of the same item return here, so one start gives
    // at most one listen.
    if (!item || item != current_)
        return;
    current_.reset();
    const QVariantMap& info = item->musicInfo();
    VTListenRules::Facts facts;
    facts.lengthSeconds = VTListenRules::lengthSeconds(info, item->floatDuration());
    facts.playedSeconds = playedSeconds;
    facts.how = how;
    facts.advertisement = VTListenRules::isAdvertisement(info);
    facts.heardOnlyAsFade = heardOnlyAsFade;
    if (VTListenRules::isListen(facts))
        addListen(VTListenRules::listenOf(info, facts.lengthSeconds, startedAt_));
}

bool VTScrobbler::addListen(VTListen listen) {
    const unsigned services = activeServices();
    if (services == 0 || !queue_.isOpen())
        return false;
    QString error;
    if (!queue_.add(listen, services, &error)) {
        logLine(QStringLiteral("a listen could not be queued: %1").arg(error));
        return false;
    }
    Q_EMIT queueChanged();
    drain();
    return true;
}

void VTScrobbler::drain() {
    for (VTScrobbleService service : kServices)
        drain(service);
}

void VTScrobbler::drain(VTScrobbleService service) {
    Lane& l = lane(service);
    // Apart from a queue that did not open, each condition has something that drains again later:
    // setSettings() for a service that is off or stopped, finished() for a busy lane, the timer
    // for a pending retry.
    if (!isOn(service) || l.stopped || l.busy || l.retry.isActive() || !queue_.isOpen())
        return;
    const bool lb = service == VTScrobbleService::ListenBrainz;
    const int limit =
        l.singlesLeft > 0 ? 1 : (lb ? VTListenBrainzClient::kMaxBatch : VTLastfmClient::kMaxBatch);
    const QList<VTListen> batch = queue_.waiting(service, limit);
    if (batch.isEmpty())
        return;
    QList<qint64> ids;
    ids.reserve(batch.size());
    for (const VTListen& listen : batch)
        ids.append(listen.id);
    auto done = [this, service, ids](VTScrobbleOutcome outcome, const QString& message) {
        finished(service, ids, outcome, message);
    };
    // Set before the client is called: if the answer came during the call, setting it afterwards
    // would leave the lane busy with nothing in flight.
    l.busy = true;
    if (lb) {
        listenBrainz_->submit(batch, done);
    } else {
        QString error;
        if (!queue_.markSent(ids, &error))
            logLine(QStringLiteral("the Last.fm sent marker could not be saved: %1").arg(error));
        lastfm_->scrobble(batch, done);
    }
}

void VTScrobbler::finished(VTScrobbleService service, const QList<qint64>& ids, VTScrobbleOutcome outcome,
                           const QString& message) {
    Lane& l = lane(service);
    l.busy = false;
    // Not taken: the listens wait for Last.fm again (a refused single is dropped below).
    const bool taken =
        outcome == VTScrobbleOutcome::Accepted || (outcome == VTScrobbleOutcome::Rejected && ids.size() == 1);
    // Has to come before the drain() at the end: waiting() leaves out listens marked sent, so a
    // batch still marked would not be picked up again.
    if (service == VTScrobbleService::Lastfm && !taken) {
        QString error;
        if (!queue_.unmarkSent(ids, &error))
            logLine(QStringLiteral("the Last.fm sent marker could not be taken back: %1").arg(error));
    }
    switch (outcome) {
    case VTScrobbleOutcome::Rejected:
        if (ids.size() > 1) {
            // One bad listen refuses its whole batch: the others go one by one.
            logLine(QStringLiteral("%1 refused a batch of %2 listens, sending them one by one: %3")
                        .arg(QLatin1String(nameOf(service)))
                        .arg(ids.size())
                        .arg(message));
            // A refused batch of 3 sets this to 3. Each single that is accepted or refused takes
            // one off, a retry takes none, and at 0 full batches resume. As the queue is read
            // oldest first, listens added meanwhile come after these.
            l.singlesLeft = static_cast<int>(ids.size());
            break;
        }
        logLine(QStringLiteral("%1 refused a listen, it is dropped: %2")
                    .arg(QLatin1String(nameOf(service)), message));
        // A refused single leaves the queue like an accepted one; otherwise it would stay the
        // oldest and be fetched again ahead of all the others.
        [[fallthrough]];
    case VTScrobbleOutcome::Accepted: {
        QString error;
        if (!queue_.finish(service, ids, &error))
            logLine(QStringLiteral("the listen queue could not be updated: %1").arg(error));
        l.backoffMs = 0;
        if (l.singlesLeft > 0)
            --l.singlesLeft;
        Q_EMIT queueChanged();
        break;
    }
    case VTScrobbleOutcome::AuthError:
        // No drain here: the listens stay queued, and for Last.fm their marker was already taken
        // back above, so they are waiting when the credentials change.
        stop(service, message);
        return;
    case VTScrobbleOutcome::Retry:
        // With the defaults the delays are 5000, 10000, 20000 and so on up to 320000 ms; the next
        // doubling, 640000, is cut to 600000 and stays there. The active timer then holds the lane
        // until it fires.
        l.backoffMs =
            l.backoffMs == 0 ? settings_.retryFirstMs : std::min(l.backoffMs * 2, settings_.retryMaxMs);
        l.retry.start(std::max(0, l.backoffMs));
        return;
    }
    drain(service);
}

void VTScrobbler::stop(VTScrobbleService service, const QString& message) {
    Lane& l = lane(service);
    // A notice and a batch can both report the same bad credentials; only the first report logs
    // and emits.
    if (l.stopped)
        return;
    l.stopped = true;
    l.retry.stop();
    logLine(QStringLiteral("%1 refused the credentials; scrobbling there stops until they change (%2)")
                .arg(QLatin1String(nameOf(service)), message));
    Q_EMIT serviceStopped(service, message);
}
