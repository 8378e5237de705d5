#pragma once
// The shares, in SQLite (WAL, synchronous FULL): a share is on disk before add() returns.
//
// Writes go through one writer thread that commits whatever requests are waiting in one
// transaction (group commit), so many concurrent shares cost one disk flush, not one each.
// Reads use a small pool of read-only connections and never wait for the writer.
// Every statement binds its values; nothing from outside is spliced into SQL.

#include "VTShareRecord.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class VTShareStore {
public:
    static constexpr std::size_t kCodeLength = 10; // 50 random bits each

    // Opens (and creates) the database; nothing with a reason in `error`.
    static std::unique_ptr<VTShareStore> open(const std::string& path, std::string* error);
    ~VTShareStore(); // commits what is waiting, then closes

    // The short code of the share: a new one, or the code already stored for the same sealed form
    // (`digest`), so a repeated request stores nothing. Nothing when the database failed.
    std::optional<std::string> add(const VTShareRecord& record, const std::string& digest);
    std::optional<VTShareRecord> find(const std::string& code);

    // Codes use the alphabet below only; anything else cannot name a share.
    static bool isCode(const std::string& text);
    static std::string newCode(); // from the OpenSSL CSPRNG

private:
    struct Pending {
        VTShareRecord record;
        std::string digest;
        std::promise<std::optional<std::string>> result;
    };
    struct Reader {
        sqlite3* db = nullptr;
        sqlite3_stmt* find = nullptr;
    };

    VTShareStore() = default;
    void writerLoop();
    void commit(std::vector<Pending>& batch);
    std::optional<std::string> insert(const VTShareRecord& record, const std::string& digest);
    Reader* takeReader();
    void giveBack(Reader* reader);

    std::string path_;
    sqlite3* writer_ = nullptr;
    sqlite3_stmt* byDigest_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::vector<Pending> queue_;
    bool stopping_ = false;
    std::thread writerThread_;

    std::mutex readersMutex_;
    std::vector<Reader*> freeReaders_;
    std::vector<std::unique_ptr<Reader>> readers_;
};
