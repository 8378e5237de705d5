#pragma once
// The sealed share form of the client's share-link request: AES-256-CBC with PKCS#7 padding under
// the share key and IV of the config, in standard base64.
//
// The key text is used as up to 32 key bytes, filled up with zero bytes; the IV text likewise as
// 16 bytes.

#include <optional>
#include <string>

class VTShareCipher {
public:
    VTShareCipher(std::string key, std::string iv);

    std::optional<std::string> open(const std::string& base64) const;
    std::string seal(const std::string& plain) const;

private:
    std::string key_; // 32 bytes
    std::string iv_;  // 16 bytes
};
