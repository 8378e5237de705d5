/*
 * Keeps share records in one SQLite table and hands out a short code per distinct digest. add()
 * queues a request and sleeps on a future; writerLoop() takes the whole queue, commit() runs
 * insert() for each entry in one transaction, and the futures are answered after that transaction
 * has ended. find() borrows a read-only connection from a pool that grows on demand. queueMutex_
 * guards queue_ and stopping_, readersMutex_ guards both reader lists, and the write connection
 * belongs to the writer thread from its start until the destructor has joined it.
 */
#include "VTShareStore.h"

#include <openssl/rand.h>
#include <sqlite3.h>

#include <chrono>

namespace {
constexpr char kCodeAlphabet[] = "0123456789abcdefghjkmnpqrstvwxyz"; // 32: no i, l, o, u

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The explicit length keeps embedded zero bytes, and an empty string is bound as '' rather than
// NULL, which the NOT NULL columns require.
void bindText(sqlite3_stmt* st, int at, const std::string& text) {
    sqlite3_bind_text(st, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* st, int at) {
    // The text is fetched before its size, so the byte count is that of the UTF-8 form. It is
    // copied because the pointer dies with the next step or reset.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, at));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st, at))) : std::string();
}
} // namespace

std::unique_ptr<VTShareStore> VTShareStore::open(const std::string& path, std::string* error) {
    std::unique_ptr<VTShareStore> store(new VTShareStore);
    store->path_ = path;
    if (sqlite3_open_v2(path.c_str(), &store->writer_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open the database: " + std::string(sqlite3_errmsg(store->writer_));
        // Dropping the store runs the destructor, which closes the handle SQLite provides even for
        // a failed open. The statements are still null and no thread runs yet, so the other steps
        // do nothing.
        return nullptr;
    }
    sqlite3* db = store->writer_;
    sqlite3_busy_timeout(db, 5000);
    // The chain stops at the first failure, so the message below describes that step. The table
    // has to exist before statements naming it can be prepared.
    const bool ready =
        exec(db, "PRAGMA journal_mode=WAL") && exec(db, "PRAGMA synchronous=FULL") &&
        exec(db, "CREATE TABLE IF NOT EXISTS share ("
                 "code TEXT PRIMARY KEY NOT NULL, digest BLOB NOT NULL UNIQUE, "
                 "title TEXT NOT NULL, album TEXT NOT NULL, artist TEXT NOT NULL, "
                 "sid TEXT NOT NULL, ssid TEXT NOT NULL, cover TEXT NOT NULL, "
                 "album_page TEXT NOT NULL, created INTEGER NOT NULL)") &&
        sqlite3_prepare_v2(db, "SELECT code FROM share WHERE digest = ?1", -1, &store->byDigest_, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO share (code, digest, title, album, artist, sid, ssid, "
                           "cover, album_page, created) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                           "?9, ?10)",
                           -1, &store->insert_, nullptr) == SQLITE_OK;
    if (!ready) {
        *error = "cannot prepare the database: " + std::string(sqlite3_errmsg(db));
        return nullptr;
    }
    store->writerThread_ = std::thread([s = store.get()] { s->writerLoop(); });
    return store;
}

VTShareStore::~VTShareStore() {
    {
        // Set under the mutex so the writer cannot test its condition, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueReady_.notify_all();
    if (writerThread_.joinable())
        writerThread_.join();
    for (auto& r : readers_) {
        sqlite3_finalize(r->find);
        sqlite3_close_v2(r->db);
    }
    sqlite3_finalize(byDigest_);
    sqlite3_finalize(insert_);
    if (writer_)
        sqlite3_close_v2(writer_);
}

bool VTShareStore::isCode(const std::string& text) {
    if (text.size() != kCodeLength)
        return false;
    for (const char c : text) {
        bool found = false;
        for (const char* a = kCodeAlphabet; *a; ++a)
            found = found || *a == c;
        if (!found)
            return false;
    }
    return true;
}

std::string VTShareStore::newCode() {
    unsigned char bytes[kCodeLength];
    // An empty code tells insert() to give up instead of storing a predictable one.
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
        return {};
    std::string code(kCodeLength, '0');
    // The low 5 bits of each byte pick a character: 42 & 31 is 10, which gives 'a'.
    for (std::size_t i = 0; i < kCodeLength; ++i)
        code[i] = kCodeAlphabet[bytes[i] & 31]; // 256 is a multiple of 32: uniform
    return code;
}

std::optional<std::string> VTShareStore::add(const VTShareRecord& record, const std::string& digest) {
    std::future<std::optional<std::string>> result;
    {
        std::lock_guard lock(queueMutex_);
        // Once stopping, the writer may already have left its loop, and a promise queued now would
        // never be answered.
        if (stopping_)
            return std::nullopt;
        queue_.push_back(Pending{record, digest, {}});
        // Taken before unlocking: afterwards the writer may swap the queue away, and back() would
        // no longer name this request.
        result = queue_.back().result.get_future();
    }
    queueReady_.notify_one();
    return result.get();
}

void VTShareStore::writerLoop() {
    std::vector<Pending> batch;
    for (;;) {
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return; // stopping, and nothing waits
            // The swap holds the lock only briefly, so callers can queue during the disk flush. If
            // 20 requests arrive while one is being committed, those 20 form the next batch.
            batch.swap(queue_);
        }
        commit(batch);
        // Without this the next swap would put answered requests back into the queue.
        batch.clear();
    }
}

void VTShareStore::commit(std::vector<Pending>& batch) {
    std::vector<std::optional<std::string>> codes;
    codes.reserve(batch.size());
    // IMMEDIATE takes the write lock here, so waiting for another writer happens before any row is
    // touched. If it fails, no insert runs and every caller gets nothing.
    bool ok = exec(writer_, "BEGIN IMMEDIATE");
    for (Pending& p : batch)
        codes.push_back(ok ? insert(p.record, p.digest) : std::nullopt);
    if (ok && !exec(writer_, "COMMIT")) {
        // Ends the open transaction, since the next batch could not begin inside it. All codes of
        // this batch are then withheld.
        exec(writer_, "ROLLBACK");
        ok = false;
    }
    for (std::size_t i = 0; i < batch.size(); ++i)
        batch[i].result.set_value(ok ? codes[i] : std::nullopt);
}

std::optional<std::string> VTShareStore::insert(const VTShareRecord& r, const std::string& digest) {
    sqlite3_reset(byDigest_);
    // Bound as a blob here and in the INSERT, because SQLite never treats a text and a blob as
    // equal. A duplicate within one batch is found too, as this connection sees its own
    // uncommitted rows.
    sqlite3_bind_blob(byDigest_, 1, digest.data(), int(digest.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(byDigest_) == SQLITE_ROW) {
        std::string code = columnText(byDigest_, 0);
        sqlite3_reset(byDigest_);
        return code;
    }
    sqlite3_reset(byDigest_);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A new code collides with a stored one with odds of n / 2^50; draw again when it does.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string code = newCode();
        if (code.empty())
            return std::nullopt;
        sqlite3_reset(insert_);
        bindText(insert_, 1, code);
        sqlite3_bind_blob(insert_, 2, digest.data(), int(digest.size()), SQLITE_TRANSIENT);
        bindText(insert_, 3, r.title);
        bindText(insert_, 4, r.album);
        bindText(insert_, 5, r.artist);
        bindText(insert_, 6, r.sidHex);
        bindText(insert_, 7, r.ssid);
        bindText(insert_, 8, r.cover);
        bindText(insert_, 9, r.albumPage);
        sqlite3_bind_int64(insert_, 10, sqlite3_int64(now));
        const int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        if (rc == SQLITE_DONE)
            return code;
        // The digest was just found absent, so a constraint failure is taken as a code collision
        // and retried, at most 8 draws in all. Other errors end the attempt at once.
        if (rc != SQLITE_CONSTRAINT)
            return std::nullopt;
    }
    return std::nullopt;
}

VTShareStore::Reader* VTShareStore::takeReader() {
    {
        std::lock_guard lock(readersMutex_);
        if (!freeReaders_.empty()) {
            Reader* r = freeReaders_.back();
            freeReaders_.pop_back();
            return r;
        }
    }
    // Opened without holding the lock, so a slow open does not stall other readers.
    auto reader = std::make_unique<Reader>();
    if (sqlite3_open_v2(path_.c_str(), &reader->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(
            reader->db,
            "SELECT title, album, artist, sid, ssid, cover, album_page FROM share WHERE code = ?1", -1,
            &reader->find, nullptr) != SQLITE_OK) {
        sqlite3_finalize(reader->find);
        sqlite3_close_v2(reader->db);
        return nullptr;
    }
    sqlite3_busy_timeout(reader->db, 5000);
    std::lock_guard lock(readersMutex_);
    // readers_ owns the connection until the destructor; freeReaders_ only lends pointers, which
    // stay valid when the vector grows because each Reader is allocated separately.
    readers_.push_back(std::move(reader));
    return readers_.back().get();
}

void VTShareStore::giveBack(Reader* reader) {
    std::lock_guard lock(readersMutex_);
    freeReaders_.push_back(reader);
}

std::optional<VTShareRecord> VTShareStore::find(const std::string& code) {
    if (!isCode(code))
        return std::nullopt;
    Reader* reader = takeReader();
    if (!reader)
        return std::nullopt;
    sqlite3_stmt* st = reader->find;
    sqlite3_reset(st);
    bindText(st, 1, code);
    std::optional<VTShareRecord> found;
    // Filled by position: the column order of the SELECT in takeReader() and this list must change
    // together.
    if (sqlite3_step(st) == SQLITE_ROW)
        found = VTShareRecord{columnText(st, 0), columnText(st, 1), columnText(st, 2), columnText(st, 3),
                              columnText(st, 4), columnText(st, 5), columnText(st, 6)};
    // Ends the read, so the idle connection does not pin an old WAL snapshot. It must precede
    // giveBack(), after which another thread may use the statement.
    sqlite3_reset(st);
    giveBack(reader);
    return found;
}
