/*
 * Fills, moves and wipes a fixed key buffer, keeping its bytes and valid flag in step, so a
 * moved-from key ends up empty.
 */
#include "service/VTSecretKey.h"

#include <cstring>
#include <string.h> // NOLINT(modernize-deprecated-headers): explicit_bzero

VTSecretKey::~VTSecretKey() {
    wipe();
}

VTSecretKey::VTSecretKey(VTSecretKey&& other) noexcept {
    *this = std::move(other);
}

VTSecretKey& VTSecretKey::operator=(VTSecretKey&& other) noexcept {
    // Without this check, moving a key onto itself would wipe it before the copy.
    if (this != &other) {
        wipe();
        std::memcpy(bytes_.data(), other.bytes_.data(), kBytes);
        valid_ = other.valid_;
        other.wipe();
    }
    return *this;
}

bool VTSecretKey::assign(const void* bytes, std::size_t size) {
    // Wiped before the checks, so a refused input leaves no old key behind.
    wipe();
    if (bytes == nullptr || size != kBytes)
        return false;
    std::memcpy(bytes_.data(), bytes, kBytes);
    valid_ = true;
    return true;
}

void VTSecretKey::wipe() {
    // Not optimised away, unlike a memset of memory about to die.
    explicit_bzero(bytes_.data(), kBytes);
    valid_ = false;
}
