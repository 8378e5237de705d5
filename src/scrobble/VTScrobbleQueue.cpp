/*
 * Keeps listens in an SQLite table until both services are done with them. Each row has one state
 * per service, lb and lfm: 0 is nothing left to do, 1 is waiting, and lfm alone can also be 2,
 * marked as sent. add sets the starting states, waiting returns rows in state 1, markSent and
 * unmarkSent move lfm between 1 and 2, and finish, forget and abandonSent set 0. A row with both
 * at 0 is deleted. open must succeed before the other calls do anything.
 */
#include "scrobble/VTScrobbleQueue.h"

#include <sqlite3.h>

namespace {
// A column name cannot be bound as a parameter, so callers splice this into their SQL; only these
// two literals can come out.
const char* columnOf(VTScrobbleService service) {
    return service == VTScrobbleService::ListenBrainz ? "lb" : "lfm";
}

bool fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return false;
}
} // namespace

bool VTScrobbleQueue::open(const QString& path, QString* error) {
    close();
    if (!db_.openFile(path, error))
        return false;
    // WAL with a full sync: each commit is on disk when it returns, and a commit costs one sync.
    if (!db_.exec("PRAGMA journal_mode=WAL", error) || !db_.exec("PRAGMA synchronous=FULL", error) ||
        !db_.exec("CREATE TABLE IF NOT EXISTS listens ("
                  " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                  " listened_at INTEGER NOT NULL,"
                  " artist TEXT NOT NULL, track TEXT NOT NULL, release TEXT, origin_url TEXT,"
                  " duration_ms INTEGER NOT NULL DEFAULT 0,"
                  " lb INTEGER NOT NULL DEFAULT 0, lfm INTEGER NOT NULL DEFAULT 0)",
                  error)) {
        close();
        return false;
    }
    insert_ = VTSqliteStatement(db_.handle(), "INSERT INTO listens (listened_at, artist, track, release, "
                                              "origin_url, duration_ms, lb, lfm) VALUES (?,?,?,?,?,?,?,?)");
    if (!insert_.isValid()) {
        // Copied before close, as the error text belongs to the connection.
        const QString message = db_.lastError();
        close();
        return fail(error, message);
    }
    return true;
}

void VTScrobbleQueue::close() {
    // The prepared statement goes before its connection, because sqlite3_close refuses to close
    // while one is outstanding.
    insert_ = VTSqliteStatement();
    db_.close();
}

bool VTScrobbleQueue::add(VTListen& listen, unsigned services, QString* error) {
    if (!insert_.isValid())
        return fail(error, QStringLiteral("the queue is not open"));
    // SQLite rejects new bindings on a statement that was stepped and not reset.
    insert_.reset();
    insert_.bindInt64(1, listen.listenedAt);
    // artist and track are NOT NULL columns, so a null QString is made an empty one first; release
    // and origin_url may be NULL.
    insert_.bindText(2, listen.artist.isNull() ? QString(QLatin1String("")) : listen.artist);
    insert_.bindText(3, listen.track.isNull() ? QString(QLatin1String("")) : listen.track);
    insert_.bindText(4, listen.release);
    insert_.bindText(5, listen.originUrl);
    insert_.bindInt64(6, listen.durationMs);
    insert_.bindInt64(7, (services & kListenBrainz) ? 1 : 0);
    insert_.bindInt64(8, (services & kLastfm) ? 1 : 0);
    const int rc = insert_.step();
    // Resetting at once ends the statement, so it holds no lock until the next add; rc keeps the
    // result.
    insert_.reset();
    if (rc != SQLITE_DONE)
        return fail(error, db_.lastError());
    listen.id = sqlite3_last_insert_rowid(db_.handle());
    return true;
}

// Oldest first, since ids grow with each insert. Rows with lfm at 2 are not returned, so a listen
// marked as sent is not handed out again until unmarkSent.
QList<VTListen> VTScrobbleQueue::waiting(VTScrobbleService service, int limit) {
    QList<VTListen> listens;
    if (!db_.isOpen())
        return listens;
    const QByteArray sql =
        QByteArray("SELECT id, listened_at, artist, track, release, origin_url, duration_ms "
                   "FROM listens WHERE ") +
        columnOf(service) + " = 1 ORDER BY id LIMIT ?";
    VTSqliteStatement statement(db_.handle(), sql.constData());
    statement.bindInt64(1, limit);
    while (statement.step() == SQLITE_ROW) {
        VTListen listen;
        listen.id = statement.int64Column(0);
        listen.listenedAt = statement.int64Column(1);
        listen.artist = statement.textColumn(2);
        listen.track = statement.textColumn(3);
        listen.release = statement.textColumn(4);
        listen.originUrl = statement.textColumn(5);
        listen.durationMs = statement.int64Column(6);
        listens.append(listen);
    }
    return listens;
}

int VTScrobbleQueue::waitingCount(VTScrobbleService service) {
    if (!db_.isOpen())
        return 0;
    const QByteArray sql = QByteArray("SELECT COUNT(*) FROM listens WHERE ") + columnOf(service) + " = 1";
    return db_.queryText(sql.constData()).toInt();
}

// Runs sql once for each id, with the id as its only parameter, and prunes in the same
// transaction, so a batch changes as a whole or not at all. An id that matches no row is not an
// error.
bool VTScrobbleQueue::setState(const char* sql, const QList<qint64>& ids, QString* error) {
    if (!db_.isOpen())
        return fail(error, QStringLiteral("the queue is not open"));
    // IMMEDIATE takes the write lock here, so a competing writer shows up before any row is
    // touched.
    if (!db_.exec("BEGIN IMMEDIATE", error))
        return false;
    VTSqliteStatement update(db_.handle(), sql);
    bool ok = update.isValid();
    for (qint64 id : ids) {
        if (!ok)
            break;
        update.reset();
        update.bindInt64(1, id);
        ok = update.step() == SQLITE_DONE;
    }
    // A row at lb 1, lfm 2 stays when Last.fm finishes (1, 0) and is deleted when ListenBrainz
    // does too (0, 0).
    VTSqliteStatement prune(db_.handle(), "DELETE FROM listens WHERE lb = 0 AND lfm = 0");
    ok = ok && prune.step() == SQLITE_DONE;
    if (!ok) {
        // Read before ROLLBACK, which would overwrite the connection's last error.
        const QString message = db_.lastError();
        db_.exec("ROLLBACK");
        return fail(error, message);
    }
    return db_.exec("COMMIT", error);
}

bool VTScrobbleQueue::markSent(const QList<qint64>& ids, QString* error) {
    // The lfm != 0 condition keeps a listen already finished for Last.fm from coming back as sent.
    return setState("UPDATE listens SET lfm = 2 WHERE id = ? AND lfm != 0", ids, error);
}

bool VTScrobbleQueue::unmarkSent(const QList<qint64>& ids, QString* error) {
    return setState("UPDATE listens SET lfm = 1 WHERE id = ? AND lfm = 2", ids, error);
}

// Gives up on the listens marked as sent, for Last.fm only: a row still waiting for ListenBrainz
// stays. Returns how many there were, or -1 on failure.
int VTScrobbleQueue::abandonSent(QString* error) {
    if (!db_.isOpen()) {
        fail(error, QStringLiteral("the queue is not open"));
        return -1;
    }
    // Counted before the update, after which no row has state 2 any more.
    const int count = db_.queryText("SELECT COUNT(*) FROM listens WHERE lfm = 2").toInt();
    if (count == 0)
        return 0;
    if (!db_.exec("BEGIN IMMEDIATE", error))
        return -1;
    if (!db_.exec("UPDATE listens SET lfm = 0 WHERE lfm = 2", error) ||
        !db_.exec("DELETE FROM listens WHERE lb = 0 AND lfm = 0", error)) {
        db_.exec("ROLLBACK");
        return -1;
    }
    return db_.exec("COMMIT", error) ? count : -1;
}

// Sets 0 from any state, so it serves listens that were taken and those refused for good.
bool VTScrobbleQueue::finish(VTScrobbleService service, const QList<qint64>& ids, QString* error) {
    return setState(service == VTScrobbleService::ListenBrainz ? "UPDATE listens SET lb = 0 WHERE id = ?"
                                                               : "UPDATE listens SET lfm = 0 WHERE id = ?",
                    ids, error);
}

bool VTScrobbleQueue::forget(VTScrobbleService service, QString* error) {
    if (!db_.isOpen())
        return fail(error, QStringLiteral("the queue is not open"));
    const bool ok = db_.exec(service == VTScrobbleService::ListenBrainz ? "UPDATE listens SET lb = 0"
                                                                        : "UPDATE listens SET lfm = 0",
                             error);
    // Rows the other service still waits for survive. If this delete fails, the leftover rows are
    // in no waiting list and go with the next prune.
    return ok && db_.exec("DELETE FROM listens WHERE lb = 0 AND lfm = 0", error);
}
