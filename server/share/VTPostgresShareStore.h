#pragma once
// The shares in PostgreSQL, for any number of server instances on one database.
//
// Codes are unique through the primary key (a collision, odds n / 2^50, is drawn again); the same
// sealed form gets the same code through the unique digest index (INSERT ... ON CONFLICT DO
// NOTHING RETURNING, then the stored row), whichever instance it reaches. A share is committed
// with synchronous_commit on before add() returns. The quota is counted in the database, so it
// holds across instances. Every value is a bound parameter.
//
// Connections come from a pool of at most `connections`, opened when first needed; a broken one
// is reset and the operation tried once more.

#include "VTShareStore.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct pg_conn;

class VTPostgresShareStore : public VTShareStore {
public:
    // `conninfo`: a libpq connection string or URI. Creates the tables when missing.
    static std::unique_ptr<VTPostgresShareStore> open(const std::string& conninfo, std::string* error,
                                                      int connections = 8);
    ~VTPostgresShareStore() override;

    Added add(const VTShareRecord& record, const std::string& digest, const std::string& client) override;
    std::optional<VTShareRecord> find(const std::string& code) override;
    Removed remove(const std::string& code) override;

private:
    VTPostgresShareStore() = default;
    pg_conn* connect(std::string* error);
    pg_conn* take();
    void giveBack(pg_conn* conn);
    Added tryAdd(pg_conn* conn, const VTShareRecord& record, const std::string& digest,
                 const std::string& client, bool* retry);
    void purge(pg_conn* conn);

    std::string conninfo_;
    std::size_t maxConnections_ = 8;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<pg_conn*> free_;
    std::size_t opened_ = 0;
    std::atomic<std::int64_t> lastPurge_{0};
};
