/*
 * add(), find() and remove() each borrow a connection with take(), send their statements through
 * run() or command(), and return it with giveBack(), which decides whether it can be used again.
 * add() wraps tryAdd() in a retry loop and owns the cleanup: tryAdd() may return with its
 * transaction still open, and add() rolls it back before the connection goes to another thread.
 * The pool (free_ and opened_) is guarded by mutex_, while connecting and querying happen outside
 * that lock. open() creates the tables the other methods need.
 */
#include "VTPostgresShareStore.h"

#include <libpq-fe.h>

#include <cstring>

namespace {
// Digests and client keys go as binary, since raw hash bytes may contain zeros; the rest goes as
// text.
struct Param {
    std::string value;
    bool binary = false;
};

// One statement with bound parameters; the result, which the caller clears.
PGresult* run(PGconn* conn, const char* sql, const std::vector<Param>& params = {}) {
    // These pointers lead into `params`, which must stay alive until PQexecParams returns. libpq
    // reads a length for binary values only; a text value ends at its first zero byte.
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const Param& p : params) {
        values.push_back(p.value.data());
        lengths.push_back(int(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    // The null type list lets the server infer each type, so the text "1700000000" can fill a
    // bigint column. The last argument asks for text results, which value() relies on.
    return PQexecParams(conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(),
                        0);
}

// A statement without rows and one that returns rows succeed with different codes; zero rows still
// counts as success.
bool ok(PGresult* r) {
    const auto s = PQresultStatus(r);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// Runs a statement whose result is not needed; false on an error.
bool command(PGconn* conn, const char* sql, const std::vector<Param>& params = {}) {
    PGresult* r = run(conn, sql, params);
    const bool good = ok(r);
    PQclear(r);
    return good;
}

// The field is null when the failure carries no SQLSTATE, as when the connection drops, so that
// case is not taken for a duplicate.
bool isUniqueViolation(PGresult* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state && std::strcmp(state, "23505") == 0;
}

// Copies the cell, so the string stays valid after PQclear.
std::string value(PGresult* r, int row, int column) {
    return std::string(PQgetvalue(r, row, column), std::size_t(PQgetlength(r, row, column)));
}

constexpr const char* kSchema[] = {
    ("CREATE TABLE IF NOT EXISTS share (code text PRIMARY KEY, digest bytea NOT NULL UNIQUE, "
     "title text NOT NULL, album text NOT NULL, artist text NOT NULL, sid text NOT NULL, ssid text NOT NULL, "
     "cover text NOT NULL, album_page text NOT NULL, created bigint NOT NULL)"),
    "CREATE INDEX IF NOT EXISTS share_created ON share (created)",
    ("CREATE TABLE IF NOT EXISTS quota (client bytea NOT NULL, day bigint NOT NULL, shares integer NOT NULL, "
     "PRIMARY KEY (client, day))"),
};
// Instances starting together create the schema one at a time.
constexpr const char* kSchemaLock = "7161802";
} // namespace

// Prepares the schema on the first connection, which then becomes the pool's first free one. No
// lock is taken because no other thread can see the store yet.
std::unique_ptr<VTPostgresShareStore> VTPostgresShareStore::open(const std::string& conninfo,
                                                                 std::string* error, int connections) {
    std::unique_ptr<VTPostgresShareStore> store(new VTPostgresShareStore);
    store->conninfo_ = conninfo;
    store->maxConnections_ = std::size_t(std::max(1, connections));
    PGconn* conn = store->connect(error);
    if (!conn)
        return nullptr;
    ++store->opened_;
    // The advisory lock belongs to the session, so the schema statements and the unlock must use
    // this same connection. After a failed statement the remaining ones are skipped, but the
    // unlock still runs.
    bool ready = command(conn, "SELECT pg_advisory_lock($1)", {{kSchemaLock}});
    for (const char* sql : kSchema)
        ready = ready && command(conn, sql);
    command(conn, "SELECT pg_advisory_unlock($1)", {{kSchemaLock}});
    if (!ready) {
        *error = "cannot prepare the database: " + std::string(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    store->free_.push_back(conn);
    return store;
}

// Closes only the connections that are back in the pool, so add(), find() and remove() must have
// returned before the store goes.
VTPostgresShareStore::~VTPostgresShareStore() {
    for (PGconn* c : free_)
        PQfinish(c);
}

// The caller owns the result and has already counted it in opened_ or will do so. `error` may be
// null, as take() passes it.
PGconn* VTPostgresShareStore::connect(std::string* error) {
    PGconn* conn = PQconnectdb(conninfo_.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        if (error)
            *error = "cannot connect to PostgreSQL: " + std::string(PQerrorMessage(conn));
        // A failed PQconnectdb still hands back an object that has to be freed.
        PQfinish(conn);
        return nullptr;
    }
    // An answered share must survive a crash of the database server too, whatever its default.
    if (!command(conn, "SET synchronous_commit = on") ||
        !command(conn, "SET client_min_messages = warning")) {
        if (error)
            *error = "cannot set up the PostgreSQL session: " + std::string(PQerrorMessage(conn));
        PQfinish(conn);
        return nullptr;
    }
    return conn;
}

// Gives a free connection, or opens a new one while fewer than maxConnections_ exist; otherwise it
// blocks until giveBack() frees one. Null means that connecting failed. Each non-null result must
// go to giveBack() exactly once.
PGconn* VTPostgresShareStore::take() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !free_.empty() || opened_ < maxConnections_; });
    if (!free_.empty()) {
        PGconn* c = free_.back();
        free_.pop_back();
        return c;
    }
    // The slot is reserved before the lock is released. Without that, several threads could
    // connect at the same time and exceed the cap.
    ++opened_;
    lock.unlock();
    PGconn* c = connect(nullptr);
    if (!c) {
        lock.lock();
        // Hands the reserved slot back and wakes a waiter, which may now try to connect itself.
        --opened_;
        available_.notify_one();
    }
    return c;
}

// Keeps a connection only when it is alive and outside a transaction. Any other is closed and its
// slot freed, and in both cases one waiter can go on. `conn` must not be used after this call.
void VTPostgresShareStore::giveBack(PGconn* conn) {
    std::lock_guard lock(mutex_);
    if (PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_IDLE) {
        free_.push_back(conn);
    } else {
        PQfinish(conn);
        --opened_;
    }
    available_.notify_one();
}

VTShareStore::Added VTPostgresShareStore::add(const VTShareRecord& record, const std::string& digest,
                                              const std::string& client) {
    // A retry covers a drawn code that exists, a row deleted between the insert and the read, and
    // one broken connection.
    for (int attempt = 0; attempt < 8; ++attempt) {
        PGconn* conn = take();
        if (!conn)
            return {};
        bool retry = false;
        Added added = tryAdd(conn, record, digest, client, &retry);
        // Covers the early returns of tryAdd(), including OverQuota, where this undoes the
        // inserted share. It comes before purge(), whose deletes would otherwise join the open
        // transaction.
        if (PQtransactionStatus(conn) != PQTRANS_IDLE)
            command(conn, "ROLLBACK");
        if (added.outcome != Outcome::Failed)
            purge(conn);
        // A connection lost during COMMIT leaves the outcome unknown. If the share was stored
        // after all, the second attempt meets its digest and returns the existing code instead of
        // adding another row.
        if (PQstatus(conn) != CONNECTION_OK)
            retry = attempt == 0;
        // The status is read before this call because giveBack() may free the connection.
        giveBack(conn);
        if (!retry)
            return added;
    }
    return {};
}

// One attempt in one transaction: clear an expired copy, insert, count the quota, commit. `*retry`
// is set only where a fresh attempt could end differently.
VTShareStore::Added VTPostgresShareStore::tryAdd(PGconn* conn, const VTShareRecord& r,
                                                 const std::string& digest, const std::string& client,
                                                 bool* retry) {
    const std::int64_t t = now();
    const std::string code = newCode();
    if (code.empty() || !command(conn, "BEGIN"))
        return {};
    // An expired row may still be waiting for purge(). Left in place, it would win the digest
    // conflict, and the client would get a code that find() no longer serves.
    if (expirySeconds_ > 0 && !command(conn, "DELETE FROM share WHERE digest = $1 AND created < $2",
                                       {{digest, true}, {std::to_string(expiredBefore())}}))
        return {};
    PGresult* res =
        run(conn,
            "INSERT INTO share (code, digest, title, album, artist, sid, ssid, cover, album_page, "
            "created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) "
            "ON CONFLICT (digest) DO NOTHING RETURNING code",
            {{code},
             {digest, true},
             {r.title},
             {r.album},
             {r.artist},
             {r.sidHex},
             {r.ssid},
             {r.cover},
             {r.albumPage},
             {std::to_string(t)}});
    // ON CONFLICT names the digest alone, so a code collision arrives here as an error. It also
    // aborts the transaction, so the next draw needs a new one.
    if (!ok(res)) {
        *retry = isUniqueViolation(res); // the code exists: draw another
        PQclear(res);
        return {};
    }
    const bool inserted = PQntuples(res) == 1;
    PQclear(res);
    if (!inserted) {
        // Stored before, by this instance or another: its code.
        res = run(conn, "SELECT code FROM share WHERE digest = $1", {{digest, true}});
        Added existing;
        if (ok(res) && PQntuples(res) == 1)
            existing = {Outcome::Existing, value(res, 0, 0)};
        else
            *retry = ok(res); // deleted in between
        PQclear(res);
        if (existing.outcome == Outcome::Existing && !command(conn, "COMMIT"))
            return {};
        return existing;
    }
    // Reached only for a newly inserted share, so sending the same form again costs no quota. With
    // a quota of 3, the first insert sets 1 and the next two updates give 2 and 3; a fourth fails
    // the WHERE and returns no row.
    if (const int quota = dailyQuota_; quota > 0) {
        res = run(conn,
                  "INSERT INTO quota (client, day, shares) VALUES ($1, $2, 1) ON CONFLICT (client, day) "
                  "DO UPDATE SET shares = quota.shares + 1 WHERE quota.shares < $3 RETURNING shares",
                  {{client, true}, {std::to_string(t / 86400)}, {std::to_string(quota)}});
        const bool good = ok(res);
        const bool counted = good && PQntuples(res) == 1;
        PQclear(res);
        if (!good)
            return {};
        if (!counted)
            return {Outcome::OverQuota, {}}; // the caller rolls the share back
    }
    if (!command(conn, "COMMIT"))
        return {};
    return {Outcome::Stored, code};
}

// Expired shares and old quota days go at most once an hour per instance.
void VTPostgresShareStore::purge(PGconn* conn) {
    const std::int64_t t = now();
    std::int64_t last = lastPurge_;
    // When several threads see that the hour is over, the exchange lets one of them through.
    // lastPurge_ starts at 0, so the first call after a start normally purges.
    if (t - last < 3600 || !lastPurge_.compare_exchange_strong(last, t))
        return;
    if (expirySeconds_ > 0)
        command(conn, "DELETE FROM share WHERE created < $1", {{std::to_string(expiredBefore())}});
    // Keeps today and yesterday: at t = 1000000 the day is 11, and days below 10 are deleted.
    command(conn, "DELETE FROM quota WHERE day < $1", {{std::to_string(t / 86400 - 1)}});
}

// The age condition hides expired rows that purge() has not reached. A query that succeeds without
// a row ends the search; only a broken connection leads to the second attempt.
std::optional<VTShareRecord> VTPostgresShareStore::find(const std::string& code) {
    if (!isCode(code))
        return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        PGconn* conn = take();
        if (!conn)
            return std::nullopt;
        PGresult* res = run(conn,
                            "SELECT title, album, artist, sid, ssid, cover, album_page FROM share "
                            "WHERE code = $1 AND created >= $2",
                            {{code}, {std::to_string(expiredBefore())}});
        std::optional<VTShareRecord> found;
        const bool good = ok(res);
        if (good && PQntuples(res) == 1)
            found = VTShareRecord{value(res, 0, 0), value(res, 0, 1), value(res, 0, 2), value(res, 0, 3),
                                  value(res, 0, 4), value(res, 0, 5), value(res, 0, 6)};
        PQclear(res);
        const bool broken = PQstatus(conn) != CONNECTION_OK;
        giveBack(conn);
        if (good || !broken)
            return found;
    }
    return std::nullopt;
}

VTShareStore::Removed VTPostgresShareStore::remove(const std::string& code) {
    if (!isCode(code))
        return Removed::NotFound;
    PGconn* conn = take();
    if (!conn)
        return Removed::Failed;
    PGresult* res = run(conn, "DELETE FROM share WHERE code = $1", {{code}});
    Removed result = Removed::Failed;
    // The server reports the number of deleted rows as text, so "0" means that no such code was
    // stored.
    if (ok(res))
        result = std::strcmp(PQcmdTuples(res), "0") == 0 ? Removed::NotFound : Removed::Removed;
    PQclear(res);
    giveBack(conn);
    return result;
}
