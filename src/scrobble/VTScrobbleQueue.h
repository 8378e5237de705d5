#pragma once
// The durable queue of listens waiting for the services: one SQLite file in the data folder.
//
// One row per listen, with a state per service: 0 nothing to send, 1 waiting, 2 (Last.fm only)
// handed to the service without its answer yet (the sent marker, committed before the request). add() commits
// (synchronous=FULL, WAL) before it returns, so a listen is on disk before any request about it leaves. A row
// goes when no service waits for it any more; the change of state and the removal are one transaction. Rows
// are read back in the order they were added. Not thread-safe: one owner (the scrobbler, on the main thread).

#include "base/VTExport.h"
#include "record/VTSqliteDatabase.h"
#include "record/VTSqliteStatement.h"
#include "scrobble/VTListen.h"

#include <QList>
#include <QString>

enum class VTScrobbleService { ListenBrainz = 0, Lastfm = 1 };

class VANTLE_EXPORT VTScrobbleQueue {
public:
    static constexpr unsigned kListenBrainz = 1u << 0;
    static constexpr unsigned kLastfm = 1u << 1;

    VTScrobbleQueue() = default;
    VTScrobbleQueue(const VTScrobbleQueue&) = delete;
    VTScrobbleQueue& operator=(const VTScrobbleQueue&) = delete;

    // Opens (creating) the queue file. False with *error on failure.
    bool open(const QString& path, QString* error);
    bool isOpen() const { return db_.isOpen(); }
    void close();

    // Queues the listen for the services of the mask (kListenBrainz | kLastfm); sets its id.
    bool add(VTListen& listen, unsigned services, QString* error = nullptr);
    // Up to `limit` listens waiting for the service, oldest first (not those marked sent).
    QList<VTListen> waiting(VTScrobbleService service, int limit);
    int waitingCount(VTScrobbleService service);
    // Marks listens as handed to Last.fm, before the request leaves.
    bool markSent(const QList<qint64>& ids, QString* error = nullptr);
    // Takes the sent marker back: the service answered that it did not take them.
    bool unmarkSent(const QList<qint64>& ids, QString* error = nullptr);
    // Listens marked sent whose answer never came (the program ended meanwhile) are not sent
    // again: Last.fm keeps a second copy of a scrobble, and one lost listen is the lesser harm.
    // Returns how many there were (-1 on failure).
    int abandonSent(QString* error = nullptr);
    // The service accepted (or finally rejected) the listens: nothing more to send them there.
    bool finish(VTScrobbleService service, const QList<qint64>& ids, QString* error = nullptr);
    // Nothing more waits for the service (it was switched off).
    bool forget(VTScrobbleService service, QString* error = nullptr);

private:
    bool setState(const char* sql, const QList<qint64>& ids, QString* error);

    VTSqliteDatabase db_;
    VTSqliteStatement insert_;
};
