/*
 * Holds what the stores share: choosing a backend from the config, making and checking codes, and
 * working out the expiry limit. open() applies the policy to whichever store it got, and the
 * stores read that policy again on each use.
 */
#include "VTShareStore.h"

#include "VTPostgresShareStore.h"
#include "VTShareServerConfig.h"
#include "VTSqliteShareStore.h"

#include <openssl/rand.h>

#include <chrono>
#include <limits>

namespace {
constexpr char kCodeAlphabet[] = "0123456789abcdefghjkmnpqrstvwxyz"; // 32: no i, l, o, u
}

std::unique_ptr<VTShareStore> VTShareStore::open(const VTShareServerConfig& config, std::string* error) {
    std::unique_ptr<VTShareStore> store;
    if (config.store == "postgresql")
        store = VTPostgresShareStore::open(config.postgresql, error);
    else
        store = VTSqliteShareStore::open(config.database, error);
    // A failed open leaves the store null, with the reason already in *error. Days become seconds
    // here: 30 days give 2592000.
    if (store)
        store->setPolicy(config.dailyShareQuota, std::int64_t(config.expiryDays) * 86400);
    return store;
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
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1)
        return {};
    std::string code(kCodeLength, '0');
    // The low five bits pick the character: byte 42 gives 42 & 31 = 10, which is 'a'.
    for (std::size_t i = 0; i < kCodeLength; ++i)
        code[i] = kCodeAlphabet[bytes[i] & 31]; // 256 is a multiple of 32: uniform
    return code;
}

std::int64_t VTShareStore::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The policy can change on another thread, so it is read once; the test and the subtraction then
// use the same value.
std::int64_t VTShareStore::expiredBefore() const {
    const std::int64_t expiry = expirySeconds_;
    return expiry > 0 ? now() - expiry : std::numeric_limits<std::int64_t>::min();
}
