/*
 * Encrypts and authenticates a byte array with AES-256-GCM and undoes it, using a key the caller
 * holds. seal() builds magic, nonce, ciphertext and tag in one buffer, and open() cuts the same
 * layout apart by the same constants, so a change to a length or to the order must be made in
 * both. No state is shared between calls: each has its own OpenSSL context, freed on every return
 * path by ContextDeleter.
 */
#include "service/VTCookieCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

const QByteArray kMagic = QByteArrayLiteral("VTCK\x01");
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

const auto* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

QByteArray VTCookieCipher::newKey() {
    QByteArray key(kKeyBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) != 1)
        return {};
    return key;
}

// Compares the four letters without the version byte, so a file of another version still counts as
// sealed although open() refuses it.
bool VTCookieCipher::isSealed(const QByteArray& bytes) {
    return bytes.startsWith(kMagic.left(4));
}

std::optional<QByteArray> VTCookieCipher::seal(const QByteArray& plain, const QByteArray& key) {
    if (key.size() != kKeyBytes)
        return std::nullopt;
    // GCM must not see the same nonce twice under one key, so each call draws a new one.
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1)
        return std::nullopt;
    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    QByteArray out = kMagic + nonce;
    const qsizetype head = out.size();
    // The head is 5 + 12 = 17 bytes, so 10 bytes of plaintext make 17 + 10 + 16 = 43.
    out.resize(head + plain.size() + kTagBytes);
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + head;
    int length = 0;
    int finalLength = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce given. An update with a null output adds the magic as authenticated data, before
    // any plaintext. The tag exists only after the final call.
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(kMagic), static_cast<int>(kMagic.size())) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher, &length, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + length + finalLength) != 1)
        return std::nullopt;
    out.resize(head + length + finalLength + kTagBytes);
    return out;
}

std::optional<QByteArray> VTCookieCipher::open(const QByteArray& sealed, const QByteArray& key) {
    // The least size is 5 + 12 + 16 = 33 bytes, an empty plaintext; the check keeps cipherLength
    // from going negative.
    if (key.size() != kKeyBytes || !sealed.startsWith(kMagic) ||
        sealed.size() < kMagic.size() + kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray nonce = sealed.mid(kMagic.size(), kNonceBytes);
    const qsizetype cipherStart = kMagic.size() + kNonceBytes;
    const qsizetype cipherLength = sealed.size() - cipherStart - kTagBytes;
    QByteArray tag = sealed.right(kTagBytes);
    Context context(EVP_CIPHER_CTX_new());
    if (!context)
        return std::nullopt;
    QByteArray plain(cipherLength, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int length = 0;
    int finalLength = 0;
    // The tag has to be set before the final call, which compares it. Until that succeeds the
    // bytes in plain are unverified, so a failure returns none of them.
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(kMagic), static_cast<int>(kMagic.size())) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, bytesOf(sealed) + cipherStart,
                          static_cast<int>(cipherLength)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) != 1)
        return std::nullopt;
    plain.resize(length + finalLength);
    return plain;
}
