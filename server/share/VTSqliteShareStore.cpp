/*
 * Keeps shares in one SQLite file with a single writer thread and a pool of read-only connections.
 * add() queues a share and blocks on a future; the writer takes all that is waiting, stores it in
 * one transaction and answers after the commit, so concurrent shares split the cost of one disk
 * sync. find() borrows a reader for one query, and remove() opens a connection of its own.
 * Connections and statements are not locked, so each must stay with one thread at a time.
 */
#include "VTSqliteShareStore.h"

#include <sqlite3.h>

namespace {
bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the statement
// runs.
void bindText(sqlite3_stmt* st, int at, const std::string& text) {
    sqlite3_bind_text(st, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(sqlite3_stmt* st, int at, const std::string& bytes) {
    sqlite3_bind_blob(st, at, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

// The text is fetched before its length, because the byte count refers to the converted text. The
// copy matters too: the pointer dies with the next step or reset.
std::string columnText(sqlite3_stmt* st, int at) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, at));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st, at))) : std::string();
}

// Runs a statement that returns no rows; false on an error.
bool step(sqlite3_stmt* st) {
    // The result is kept before the reset, which ends the statement's run and lets it be bound
    // again.
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt** st) {
    return sqlite3_prepare_v2(db, sql, -1, st, nullptr) == SQLITE_OK;
}
} // namespace

// The thread starts last because writerLoop() uses the statements prepare() makes. It holds the
// raw pointer, which stays valid when the unique_ptr moves. On an early return the destructor
// cleans up whatever was opened.
std::unique_ptr<VTSqliteShareStore> VTSqliteShareStore::open(const std::string& path, std::string* error) {
    std::unique_ptr<VTSqliteShareStore> store(new VTSqliteShareStore);
    store->path_ = path;
    if (sqlite3_open_v2(path.c_str(), &store->writer_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open the database: " + std::string(sqlite3_errmsg(store->writer_));
        return nullptr;
    }
    if (!store->prepare(error))
        return nullptr;
    store->writerThread_ = std::thread([s = store.get()] { s->writerLoop(); });
    return store;
}

bool VTSqliteShareStore::prepare(std::string* error) {
    sqlite3* db = writer_;
    sqlite3_busy_timeout(db, 5000);
    // Order matters: the tables must exist before statements naming them can be prepared. The
    // first failure stops the chain, so the error text still describes it. WAL lets readers go on
    // during a write, and synchronous=FULL syncs the log at each commit.
    const bool ready =
        exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
        exec(db, "CREATE TABLE IF NOT EXISTS share ("
                 "code TEXT PRIMARY KEY NOT NULL, digest BLOB NOT NULL UNIQUE, "
                 "title TEXT NOT NULL, album TEXT NOT NULL, artist TEXT NOT NULL, "
                 "sid TEXT NOT NULL, ssid TEXT NOT NULL, cover TEXT NOT NULL, "
                 "album_page TEXT NOT NULL, created INTEGER NOT NULL)") &&
        exec(db, "CREATE INDEX IF NOT EXISTS share_created ON share (created)") &&
        exec(db, "CREATE TABLE IF NOT EXISTS quota (client BLOB NOT NULL, day INTEGER NOT NULL, "
                 "shares INTEGER NOT NULL, PRIMARY KEY (client, day))") &&
        ::prepare(db, "DELETE FROM share WHERE digest = ?1 AND created < ?2", &dropExpired_) &&
        ::prepare(db, "SELECT code FROM share WHERE digest = ?1", &byDigest_) &&
        ::prepare(db, "SELECT shares FROM quota WHERE client = ?1 AND day = ?2", &quotaUsed_) &&
        ::prepare(db,
                  "INSERT INTO share (code, digest, title, album, artist, sid, ssid, cover, album_page, "
                  "created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                  &insert_) &&
        ::prepare(db,
                  "INSERT INTO quota (client, day, shares) VALUES (?1, ?2, 1) "
                  "ON CONFLICT (client, day) DO UPDATE SET shares = shares + 1",
                  &countShare_);
    if (!ready)
        *error = "cannot prepare the database: " + std::string(sqlite3_errmsg(db));
    return ready;
}

// The writer must have ended before its statements are finalized. It empties the queue first, so
// callers already waiting in add() still get their answer.
VTSqliteShareStore::~VTSqliteShareStore() {
    {
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueReady_.notify_all();
    if (writerThread_.joinable())
        writerThread_.join();
    // Goes through readers_, the owning list; freeReaders_ only borrows from it.
    for (auto& r : readers_) {
        sqlite3_finalize(r->find);
        sqlite3_close_v2(r->db);
    }
    for (sqlite3_stmt* st : {dropExpired_, byDigest_, quotaUsed_, insert_, countShare_})
        sqlite3_finalize(st);
    if (writer_)
        sqlite3_close_v2(writer_);
}

VTShareStore::Added VTSqliteShareStore::add(const VTShareRecord& record, const std::string& digest,
                                            const std::string& client) {
    std::future<Added> result;
    {
        std::lock_guard lock(queueMutex_);
        if (stopping_)
            return {};
        queue_.push_back(Pending{record, digest, client, {}});
        // Taken under the lock: once it is released, the writer may swap the entry out of the
        // queue.
        result = queue_.back().result.get_future();
    }
    queueReady_.notify_one();
    return result.get();
}

void VTSqliteShareStore::writerLoop() {
    std::vector<Pending> batch;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping alone does not end the loop; only an empty queue does, so entries queued
            // before the stop are still committed.
            if (queue_.empty())
                return; // stopping, and nothing waits
            // Leaves the queue empty and frees the lock before the disk work, so new shares gather
            // for the next batch meanwhile.
            batch.swap(queue_);
        }
        commit(batch);
        batch.clear();
    }
}

void VTSqliteShareStore::commit(std::vector<Pending>& batch) {
    std::vector<Added> added;
    added.reserve(batch.size());
    // IMMEDIATE takes the write lock at the start, so the lookups and quota checks in insert()
    // hold until the commit.
    bool ok = exec(writer_, "BEGIN IMMEDIATE");
    // An entry is added even when BEGIN failed, to keep added[i] matched with batch[i].
    for (Pending& p : batch)
        added.push_back(ok ? insert(p.record, p.digest, p.client) : Added{});
    if (ok && !exec(writer_, "COMMIT")) {
        exec(writer_, "ROLLBACK");
        ok = false;
    }
    // Nobody is told of a code before the commit. If it fails the whole batch reports Failed,
    // since the rollback took each row with it.
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].result.set_value(ok ? added[i] : Added{});
    // Runs after the answers are out, so no caller in this batch waits for the clean-up.
    if (ok)
        purge();
}

// Expired shares and old quota days go at most once an hour, outside the shares' transactions.
void VTSqliteShareStore::purge() {
    const std::int64_t t = now();
    if (t - lastPurge_ < 3600)
        return;
    // Set before the deletes, so a failing purge is not repeated after each batch but waits for
    // the next hour.
    lastPurge_ = t;
    sqlite3_stmt* st = nullptr;
    if (::prepare(writer_, "DELETE FROM share WHERE created < ?1", &st)) {
        // Without an expiry the limit is the smallest integer, and no row lies below it.
        sqlite3_bind_int64(st, 1, sqlite3_int64(expiredBefore()));
        step(st);
    }
    sqlite3_finalize(st);
    st = nullptr;
    if (::prepare(writer_, "DELETE FROM quota WHERE day < ?1", &st)) {
        // Keeps today and yesterday: on day 20000, rows with a day below 19999 go.
        sqlite3_bind_int64(st, 1, sqlite3_int64(t / 86400 - 1));
        step(st);
    }
    sqlite3_finalize(st);
}

VTShareStore::Added VTSqliteShareStore::insert(const VTShareRecord& r, const std::string& digest,
                                               const std::string& client) {
    // One reading of the clock serves both the creation time and the quota day. Called by commit()
    // inside its transaction, so this sees shares stored earlier in the same batch, and two equal
    // forms in one batch get one code.
    const std::int64_t t = now();
    const std::int64_t day = t / 86400;
    // An expired share of the same form goes first, so the form gets a fresh code below.
    if (expirySeconds_ > 0) {
        sqlite3_reset(dropExpired_);
        bindBlob(dropExpired_, 1, digest);
        sqlite3_bind_int64(dropExpired_, 2, sqlite3_int64(expiredBefore()));
        if (!step(dropExpired_))
            return {};
    }
    sqlite3_reset(byDigest_);
    bindBlob(byDigest_, 1, digest);
    if (sqlite3_step(byDigest_) == SQLITE_ROW) {
        Added existing{Outcome::Existing, columnText(byDigest_, 0)};
        sqlite3_reset(byDigest_);
        return existing;
    }
    sqlite3_reset(byDigest_);
    // Read once, so a policy change midway cannot check against one quota and count under another.
    const int quota = dailyQuota_;
    if (quota > 0) {
        sqlite3_reset(quotaUsed_);
        bindBlob(quotaUsed_, 1, client);
        sqlite3_bind_int64(quotaUsed_, 2, sqlite3_int64(day));
        // No row means nothing was used today. With a quota of 200, a count of 199 lets one more
        // through and 200 refuses.
        const bool over =
            sqlite3_step(quotaUsed_) == SQLITE_ROW && sqlite3_column_int64(quotaUsed_, 0) >= quota;
        sqlite3_reset(quotaUsed_);
        if (over)
            return {Outcome::OverQuota, {}};
    }
    // A new code collides with a stored one with odds of n / 2^50; draw again when it does.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string code = newCode();
        if (code.empty())
            return {};
        sqlite3_reset(insert_);
        bindText(insert_, 1, code);
        bindBlob(insert_, 2, digest);
        bindText(insert_, 3, r.title);
        bindText(insert_, 4, r.album);
        bindText(insert_, 5, r.artist);
        bindText(insert_, 6, r.sidHex);
        bindText(insert_, 7, r.ssid);
        bindText(insert_, 8, r.cover);
        bindText(insert_, 9, r.albumPage);
        sqlite3_bind_int64(insert_, 10, sqlite3_int64(t));
        // A constraint failure undoes only this statement; the transaction and the batch's earlier
        // rows remain, so another code can be tried.
        const int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        if (rc == SQLITE_DONE) {
            // Only a stored share is counted, in the same transaction as its row.
            if (quota > 0) {
                sqlite3_reset(countShare_);
                bindBlob(countShare_, 1, client);
                sqlite3_bind_int64(countShare_, 2, sqlite3_int64(day));
                if (!step(countShare_))
                    return {};
            }
            return {Outcome::Stored, code};
        }
        // Errors other than a constraint, such as a full disk, would not be cured by a new code.
        if (rc != SQLITE_CONSTRAINT)
            return {};
    }
    return {};
}

VTShareStore::Removed VTSqliteShareStore::remove(const std::string& code) {
    if (!isCode(code))
        return Removed::NotFound;
    // Its own connection: the writer thread owns the writer's, and this runs from another process
    // as well as from this one.
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    Removed result = Removed::Failed;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        ::prepare(db, "DELETE FROM share WHERE code = ?1", &st)) {
        sqlite3_busy_timeout(db, 5000);
        bindText(st, 1, code);
        // A delete that matches no row also ends in SQLITE_DONE; the change count tells the two
        // cases apart.
        if (sqlite3_step(st) == SQLITE_DONE)
            result = sqlite3_changes(db) > 0 ? Removed::Removed : Removed::NotFound;
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return result;
}

// Reuses the reader given back last, or opens one when none is free. The pool thus grows to the
// highest number of lookups that ran at once and is not shrunk before the destructor. Null when
// the database cannot be opened.
VTSqliteShareStore::Reader* VTSqliteShareStore::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!freeReaders_.empty()) {
            Reader* r = freeReaders_.back();
            freeReaders_.pop_back();
            return r;
        }
    }
    // Opened outside the lock, so other threads can take and return readers meanwhile.
    auto reader = std::make_unique<Reader>();
    if (sqlite3_open_v2(path_.c_str(), &reader->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        !::prepare(reader->db,
                   "SELECT title, album, artist, sid, ssid, cover, album_page FROM share "
                   "WHERE code = ?1 AND created >= ?2",
                   &reader->find)) {
        // A failed open can still leave a handle to close; both calls accept null.
        sqlite3_finalize(reader->find);
        sqlite3_close_v2(reader->db);
        return nullptr;
    }
    sqlite3_busy_timeout(reader->db, 5000);
    std::lock_guard lock(readersMutex_);
    readers_.push_back(std::move(reader));
    return readers_.back().get();
}

// The caller must be done with the statement, since another thread may get this reader at once.
void VTSqliteShareStore::giveBack(Reader* reader) {
    std::lock_guard lock(readersMutex_);
    freeReaders_.push_back(reader);
}

// An unknown code, an expired share and a database error all come back as nothing.
std::optional<VTShareRecord> VTSqliteShareStore::find(const std::string& code) {
    if (!isCode(code))
        return std::nullopt;
    Reader* reader = takeReader();
    if (!reader)
        return std::nullopt;
    sqlite3_stmt* st = reader->find;
    sqlite3_reset(st);
    bindText(st, 1, code);
    // The query keeps created >= limit while the deletes use created < limit, so a share exactly
    // at the limit is still found and not yet deleted.
    sqlite3_bind_int64(st, 2, sqlite3_int64(expiredBefore()));
    std::optional<VTShareRecord> found;
    if (sqlite3_step(st) == SQLITE_ROW)
        found = VTShareRecord{columnText(st, 0), columnText(st, 1), columnText(st, 2), columnText(st, 3),
                              columnText(st, 4), columnText(st, 5), columnText(st, 6)};
    // Ends the read before the reader goes back; an idle reader with an open read would hold an
    // old snapshot and keep the WAL from being reset.
    sqlite3_reset(st);
    giveBack(reader);
    return found;
}
