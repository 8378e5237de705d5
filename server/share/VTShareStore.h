#pragma once
// Where the shares are kept: SQLite in one file (one machine), or PostgreSQL (any number of
// server instances on one database). Either way a share is durable before add() returns, codes
// are unique through the table's key, and the same sealed form (its digest, a unique index) always
// gives the same code.
//
// Policy, changeable while running:
// - a daily quota of new shares per client key (the UTC day; repeats of a stored share are free);
// - an expiry: a share older than it is no longer found, a new share of the same form gets a new
//   code, and expired rows are deleted from time to time.

#include "VTShareRecord.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct VTShareServerConfig;

class VTShareStore {
public:
    static constexpr std::size_t kCodeLength = 10; // 50 random bits each

    enum class Outcome { Stored, Existing, OverQuota, Failed };
    struct Added {
        Outcome outcome = Outcome::Failed;
        std::string code;
    };
    enum class Removed { Removed, NotFound, Failed };

    // The store the config names ("store": "sqlite" or "postgresql"); nothing with a reason.
    static std::unique_ptr<VTShareStore> open(const VTShareServerConfig& config, std::string* error);
    virtual ~VTShareStore() = default;

    // `digest` names the sealed form; `client` is the key the quota counts by (opaque bytes).
    virtual Added add(const VTShareRecord& record, const std::string& digest, const std::string& client) = 0;
    virtual std::optional<VTShareRecord> find(const std::string& code) = 0;
    // Takes a share down for good.
    virtual Removed remove(const std::string& code) = 0;

    // 0: no quota / no expiry.
    void setPolicy(int dailyQuota, std::int64_t expirySeconds) {
        dailyQuota_ = dailyQuota;
        expirySeconds_ = expirySeconds;
    }

    // Codes use the alphabet below only; anything else cannot name a share.
    static bool isCode(const std::string& text);
    static std::string newCode(); // from the OpenSSL CSPRNG

protected:
    static std::int64_t now(); // seconds since the epoch
    // Shares created before this are expired (the smallest value when nothing expires).
    std::int64_t expiredBefore() const;

    std::atomic<int> dailyQuota_{0};
    std::atomic<std::int64_t> expirySeconds_{0};
};
