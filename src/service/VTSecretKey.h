#pragma once
// A 32-byte key of the login cookie file, held in one fixed buffer that is zero-filled when the
// key is replaced or destroyed. It cannot be copied (a copy would be one more place to wipe);
// moving wipes the source. Never logged.

#include "base/VTExport.h"

#include <array>
#include <cstddef>

class VANTLE_EXPORT VTSecretKey {
public:
    static constexpr std::size_t kBytes = 32;

    VTSecretKey() = default;
    ~VTSecretKey();
    VTSecretKey(const VTSecretKey&) = delete;
    VTSecretKey& operator=(const VTSecretKey&) = delete;
    VTSecretKey(VTSecretKey&& other) noexcept;
    VTSecretKey& operator=(VTSecretKey&& other) noexcept;

    // Takes exactly kBytes bytes; any other size leaves the key empty. Returns isValid().
    bool assign(const void* bytes, std::size_t size);
    void wipe();

    bool isValid() const { return valid_; }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, kBytes> bytes_{};
    bool valid_ = false;
};
