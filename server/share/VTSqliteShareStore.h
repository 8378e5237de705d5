#pragma once
// The shares in SQLite (WAL, synchronous FULL): a share is on disk before add() returns.
//
// Writes go through one writer thread that commits whatever requests are waiting in one
// transaction (group commit), so many concurrent shares cost one disk flush, not one each.
// Reads use a small pool of read-only connections and never wait for the writer.
// Every statement binds its values; nothing from outside is spliced into SQL.
// One process only: two server instances need the PostgreSQL store.

#include "VTShareStore.h"

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class VTSqliteShareStore : public VTShareStore {
public:
    // Opens (and creates) the database; nothing with a reason in `error`.
    static std::unique_ptr<VTSqliteShareStore> open(const std::string& path, std::string* error);
    ~VTSqliteShareStore() override; // commits what is waiting, then closes

    Added add(const VTShareRecord& record, const std::string& digest, const std::string& client) override;
    std::optional<VTShareRecord> find(const std::string& code) override;
    Removed remove(const std::string& code) override;

private:
    struct Pending {
        VTShareRecord record;
        std::string digest;
        std::string client;
        std::promise<Added> result;
    };
    struct Reader {
        sqlite3* db = nullptr;
        sqlite3_stmt* find = nullptr;
    };

    VTSqliteShareStore() = default;
    bool prepare(std::string* error);
    void writerLoop();
    void commit(std::vector<Pending>& batch);
    Added insert(const VTShareRecord& record, const std::string& digest, const std::string& client);
    void purge();
    Reader* takeReader();
    void giveBack(Reader* reader);

    std::string path_;
    sqlite3* writer_ = nullptr;
    sqlite3_stmt* dropExpired_ = nullptr;
    sqlite3_stmt* byDigest_ = nullptr;
    sqlite3_stmt* quotaUsed_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* countShare_ = nullptr;
    std::int64_t lastPurge_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::vector<Pending> queue_;
    bool stopping_ = false;
    std::thread writerThread_;

    std::mutex readersMutex_;
    std::vector<Reader*> freeReaders_;
    std::vector<std::unique_ptr<Reader>> readers_;
};
