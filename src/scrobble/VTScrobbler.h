#pragma once
// The scrobbler: turns the songs the controller plays into "now playing" notices and listens,
// keeps the listens in the durable queue and drains it to ListenBrainz and Last.fm.
//
// Main thread only. A listen is written to the queue (one commit) before anything is sent; each
// service drains its part of the queue in order, in batches, one request at a time. A batch the
// service accepted leaves the queue. A failed request (no answer, a server error, "slow down") is
// tried again after retryFirstMs, doubling up to retryMaxMs; a batch refused for good is tried
// again listen by listen, and a listen refused alone is dropped with one log line. An auth error
// stops the service: serviceStopped is emitted once and nothing is sent there until the settings
// change; its listens stay queued. "Now playing" is sent once per start and never retried.
//
// Never twice: ListenBrainz keeps one listen per user, listened_at and track, so a batch whose
// answer was lost is simply sent again. Last.fm keeps every copy, so each batch is marked sent
// (one commit) before it leaves, and a listen still marked at the next start is not sent again.

#include "base/VTExport.h"
#include "playback/VTPlaybackObserver.h"
#include "scrobble/VTLastfmClient.h"
#include "scrobble/VTListenBrainzClient.h"
#include "scrobble/VTMainThreadPost.h"
#include "scrobble/VTScrobbleCredentials.h"
#include "scrobble/VTScrobbleQueue.h"
#include "scrobble/VTScrobbleSettings.h"

#include <QObject>
#include <QTimer>

#include <memory>

class VANTLE_EXPORT VTScrobbler : public QObject, public VTPlaybackObserver {
    Q_OBJECT
public:
    // queuePath: the queue file (opened at once; without it nothing is scrobbled, with a log line).
    VTScrobbler(const VTScrobbleSettings& settings, const QString& queuePath, QObject* parent = nullptr);
    ~VTScrobbler() override;

    bool isQueueOpen() const { return queue_.isOpen(); }
    // Reads the stored credentials on a pool thread (the key lookup may take up to its bound), then
    // uses those the settings lack: a token turns ListenBrainz on, a session key Last.fm (with the
    // application's key and secret). A file that cannot be read is one log line.
    void useStoredCredentials(const std::shared_ptr<VTScrobbleCredentials>& credentials);
    // New settings: a stopped service starts again, and the queue drains.
    void setSettings(const VTScrobbleSettings& settings);
    const VTScrobbleSettings& settings() const { return settings_; }

    // VTPlaybackObserver.
    void songDidStart(const VTPlayableItemPtr& item) override;
    void songDidStop(const VTPlayableItemPtr& item, double playedSeconds, VTSongStop how,
                     bool heardOnlyAsFade) override;

    // Queues a listen for every service switched on, then drains. False when it could not be saved.
    bool addListen(VTListen listen);
    int waitingCount(VTScrobbleService service);
    bool isStopped(VTScrobbleService service) const;
    // Starts draining now unless a retry is pending (the network came back, tests).
    void drain();

    VTListenBrainzClient& listenBrainz() { return *listenBrainz_; }
    VTLastfmClient& lastfm() { return *lastfm_; }

Q_SIGNALS:
    // The service refused the credentials; emitted once until the settings change.
    void serviceStopped(VTScrobbleService service, const QString& message);
    // A request about queued listens was answered (or failed): for the count in the preferences.
    void queueChanged();

private:
    struct Lane {
        bool busy = false;
        bool stopped = false;
        int backoffMs = 0;
        int singlesLeft = 0; // after a refused batch: listens to send one by one
        QTimer retry;
    };

    Lane& lane(VTScrobbleService service) { return lanes_[static_cast<int>(service)]; }
    const Lane& lane(VTScrobbleService service) const { return lanes_[static_cast<int>(service)]; }
    bool isOn(VTScrobbleService service) const;
    unsigned activeServices() const;
    void drain(VTScrobbleService service);
    void finished(VTScrobbleService service, const QList<qint64>& ids, VTScrobbleOutcome outcome,
                  const QString& message);
    void stop(VTScrobbleService service, const QString& message);
    void makeClients();

    VTScrobbleSettings settings_;
    VTScrobbleQueue queue_;
    std::unique_ptr<VTListenBrainzClient> listenBrainz_;
    std::unique_ptr<VTLastfmClient> lastfm_;
    Lane lanes_[2];
    // The song playing: when it started (seconds since 1970).
    VTPlayableItemPtr current_;
    qint64 startedAt_ = 0;
    VTMainThreadPost post_;
};
