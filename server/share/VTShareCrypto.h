#pragma once
// The sealed share form: AES-256-CBC with PKCS#7 padding under the share key and IV, carried in
// standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
//
// A key text shorter than 32 bytes is filled up with zero bytes, an IV text shorter than 16 bytes
// likewise; longer texts are refused by the config reader, not here. The key material is wiped
// when the object goes.

#include <optional>
#include <string>
#include <string_view>

class VTShareCrypto {
public:
    VTShareCrypto(std::string_view key, std::string_view iv);
    ~VTShareCrypto();
    VTShareCrypto(const VTShareCrypto&) = delete;
    VTShareCrypto& operator=(const VTShareCrypto&) = delete;

    // The plain bytes, or nothing when the text is not strict base64, the padding is wrong or
    // decryption fails. Never says why: a caller must not tell a padding error from another.
    std::optional<std::string> open(std::string_view base64) const;
    std::string seal(std::string_view plain) const;

    // Strict standard base64: only the RFC 4648 alphabet, length a multiple of 4, "=" only at
    // the end, unused bits zero.
    static std::optional<std::string> decodeBase64(std::string_view text);
    static std::string encodeBase64(std::string_view bytes);

private:
    unsigned char key_[32];
    unsigned char iv_[16];
};
