/*
 * Encrypts and decrypts strings with AES-256-CBC through OpenSSL, with base64 on the outside.
 * open() decodes and then decrypts, seal() encrypts and then encodes, and both use run(), whose
 * flag picks the direction. On failure open() gives no value and seal() an empty string.
 */
#include "VTShareCipher.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<std::string> run(bool encrypt, const std::string& key, const std::string& iv,
                               const std::string& in) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    // OpenSSL gets bare pointers and reads 32 key bytes and 16 IV bytes; the constructor's
    // resizing guarantees those lengths.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds at most one block of 16 bytes, so 32 spare bytes are enough.
    std::vector<unsigned char> out(in.size() + 32);
    int n = 0, total = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &n, reinterpret_cast<const unsigned char*>(in.data()),
                         int(in.size())) != 1)
        return std::nullopt;
    total = n;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &n) != 1)
        return std::nullopt; // wrong key or padding
    total += n;
    return std::string(reinterpret_cast<const char*>(out.data()), std::size_t(total));
}
} // namespace

VTShareCipher::VTShareCipher(std::string key, std::string iv) : key_(std::move(key)), iv_(std::move(iv)) {
    // Longer text is cut, shorter text is filled up.
    key_.resize(32, '\0');
    iv_.resize(16, '\0');
}

std::optional<std::string> VTShareCipher::open(const std::string& base64) const {
    if (base64.empty() || base64.size() % 4 != 0)
        return std::nullopt;
    std::vector<unsigned char> raw(base64.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                  int(base64.size()));
    if (n < 0)
        return std::nullopt;
    // "QQ==" decodes to a count of 3, and its two "=" bring that down to the one real byte.
    std::size_t len = std::size_t(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (base64.size() >= 1 && base64[base64.size() - 1] == '=')
        --len;
    if (base64.size() >= 2 && base64[base64.size() - 2] == '=')
        --len;
    return run(false, key_, iv_, std::string(reinterpret_cast<const char*>(raw.data()), len));
}

std::string VTShareCipher::seal(const std::string& plain) const {
    const auto cipher = run(true, key_, iv_, plain);
    if (!cipher)
        return {};
    // Room for the groups and the closing zero byte: 16 bytes need 24 + 1, and this gives 28.
    std::vector<unsigned char> out(cipher->size() / 3 * 4 + 8);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(cipher->data()),
                                  int(cipher->size()));
    return std::string(reinterpret_cast<const char*>(out.data()), std::size_t(n));
}
