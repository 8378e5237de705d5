/*
 * Turns short texts into Base64 of their AES-256-CBC ciphertext and back, with a key and IV kept
 * for the object's lifetime. seal() encrypts through run() and then encodes; open() decodes
 * strictly, checks the block size and decrypts through the same run(). Failures travel up as
 * nullopt, except from seal(), which answers an empty string.
 */
#include "VTShareCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

std::optional<std::string> run(bool encrypt, const unsigned char* key, const unsigned char* iv,
                               std::string_view in) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The limit of 1 MiB also keeps the size within the int that OpenSSL takes.
    if (!ctx || in.size() > std::size_t(1) << 20)
        return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes when encrypting: 16 bytes in give 32 out. The spare 32 cover
    // that, and the resize below cuts the rest.
    std::string out(in.size() + 32, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int n = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(in.data()),
                         int(in.size())) != 1)
        return std::nullopt;
    int total = n;
    // When decrypting, this call checks the padding and fails if it is malformed.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &n) != 1)
        return std::nullopt;
    total += n;
    out.resize(std::size_t(total));
    return out;
}
} // namespace

// A key or IV that is too short is filled up with zero bytes, and one that is too long is cut,
// without an error.
VTShareCrypto::VTShareCrypto(std::string_view key, std::string_view iv) {
    std::memset(key_, 0, sizeof key_);
    std::memset(iv_, 0, sizeof iv_);
    std::memcpy(key_, key.data(), std::min(key.size(), sizeof key_));
    std::memcpy(iv_, iv.data(), std::min(iv.size(), sizeof iv_));
}

VTShareCrypto::~VTShareCrypto() {
    // A plain memset just before the object ends may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(key_, sizeof key_);
    OPENSSL_cleanse(iv_, sizeof iv_);
}

std::optional<std::string> VTShareCrypto::open(std::string_view base64) const {
    const auto raw = decodeBase64(base64);
    // CBC ciphertext is whole 16-byte blocks, and even an empty text encrypts to one block, so
    // empty input is refused.
    if (!raw || raw->empty() || raw->size() % 16 != 0)
        return std::nullopt;
    return run(false, key_, iv_, *raw);
}

std::string VTShareCrypto::seal(std::string_view plain) const {
    const auto cipher = run(true, key_, iv_, plain);
    return cipher ? encodeBase64(*cipher) : std::string();
}

std::optional<std::string> VTShareCrypto::decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[at + std::size_t(k)];
            // Padding may stand only in the last two places of the final group; anywhere else
            // sextet() rejects the "=".
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0)
                return std::nullopt; // data after padding
            v[k] = sextet(c);
            if (v[k] < 0)
                return std::nullopt;
        }
        const unsigned bits =
            unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
        // "QQ==" gives 0x410000, whose low 16 bits are clear, and decodes to "A". "QR==" gives
        // 0x411000 and is refused, so each byte string has just one accepted spelling.
        if ((pad == 1 && (bits & 0xff)) || (pad == 2 && (bits & 0xffff)))
            return std::nullopt; // unused bits set: not the canonical form
        out.push_back(char(bits >> 16 & 0xff));
        if (pad < 2)
            out.push_back(char(bits >> 8 & 0xff));
        if (pad < 1)
            out.push_back(char(bits & 0xff));
    }
    return out;
}

std::string VTShareCrypto::encodeBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // Without the uint8_t cast a char above 0x7f could be sign-extended and spill into the
        // other bytes.
        const unsigned b = unsigned(uint8_t(bytes[at])) << 16 | unsigned(uint8_t(bytes[at + 1])) << 8 |
                           unsigned(uint8_t(bytes[at + 2]));
        out += kAlphabet[b >> 18 & 63];
        out += kAlphabet[b >> 12 & 63];
        out += kAlphabet[b >> 6 & 63];
        out += kAlphabet[b & 63];
    }
    const std::size_t rest = bytes.size() - at;
    // One byte left over gives two characters and "==", two give three and "=": "A" is 0x410000,
    // sextets 16 and 16, thus "QQ==".
    if (rest > 0) {
        unsigned b = unsigned(uint8_t(bytes[at])) << 16;
        if (rest == 2)
            b |= unsigned(uint8_t(bytes[at + 1])) << 8;
        out += kAlphabet[b >> 18 & 63];
        out += kAlphabet[b >> 12 & 63];
        out += rest == 2 ? kAlphabet[b >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}
