#include "service/VTCookieCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& array, qsizetype offset = 0) {
    return reinterpret_cast<const unsigned char*>(array.constData()) + offset;
}

unsigned char* bytes(QByteArray& array, qsizetype offset = 0) {
    return reinterpret_cast<unsigned char*>(array.data()) + offset;
}

std::optional<QByteArray> fail(VTCookieCipher::Failure reason, VTCookieCipher::Failure* failure) {
    if (failure)
        *failure = reason;
    return std::nullopt;
}
} // namespace

VTSecretKey VTCookieCipher::newKey() {
    unsigned char raw[VTSecretKey::kBytes];
    VTSecretKey key;
    if (RAND_bytes(raw, int(sizeof raw)) == 1)
        key.assign(raw, sizeof raw);
    OPENSSL_cleanse(raw, sizeof raw);
    return key;
}

bool VTCookieCipher::isSealed(const QByteArray& file) {
    return file.startsWith(QByteArray::fromRawData(kMagic, kMagicBytes));
}

std::optional<QByteArray> VTCookieCipher::seal(const QByteArray& plain, const VTSecretKey& key) {
    if (!key.isValid())
        return std::nullopt;
    QByteArray file(kOverheadBytes + plain.size(), Qt::Uninitialized);
    std::copy(kMagic, kMagic + kMagicBytes, file.begin());
    file[kMagicBytes] = char(kVersion);
    if (RAND_bytes(bytes(file, kHeaderBytes), int(kNonceBytes)) != 1)
        return std::nullopt;

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    const qsizetype body = kHeaderBytes + kNonceBytes;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(file, kHeaderBytes)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &n, bytes(file), int(kHeaderBytes)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), bytes(file, body), &n, bytes(plain), int(plain.size())) == 1 &&
              n == plain.size() && EVP_EncryptFinal_ex(ctx.get(), bytes(file, body + n), &n) == 1 && n == 0 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes),
                                  bytes(file, body + plain.size())) == 1;
    if (!ok)
        return std::nullopt;
    return file;
}

std::optional<QByteArray> VTCookieCipher::open(const QByteArray& file, const VTSecretKey& key,
                                               Failure* failure) {
    if (failure)
        *failure = Failure::None;
    if (!isSealed(file))
        return fail(Failure::NotSealed, failure);
    if (file.size() <= kMagicBytes)
        return fail(Failure::Truncated, failure);
    if (static_cast<unsigned char>(file.at(kMagicBytes)) != kVersion)
        return fail(Failure::UnknownVersion, failure);
    if (file.size() < kOverheadBytes)
        return fail(Failure::Truncated, failure);
    if (!key.isValid())
        return fail(Failure::NoKey, failure);

    const qsizetype body = kHeaderBytes + kNonceBytes;
    const qsizetype length = file.size() - kOverheadBytes;
    // The tag is handed over as a writable buffer.
    unsigned char tag[kTagBytes];
    std::copy(bytes(file, body + length), bytes(file, body + length) + kTagBytes, tag);
    QByteArray plain(length, Qt::Uninitialized);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ready =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(file, kHeaderBytes)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes(file), int(kHeaderBytes)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &n, bytes(file, body), int(length)) == 1 && n == length &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) == 1;
    if (!ready) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return fail(Failure::CipherError, failure);
    }
    // Only a matching tag releases the plain text.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(plain, n), &n) != 1) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return fail(Failure::Rejected, failure);
    }
    return plain;
}

const char* VTCookieCipher::describe(Failure failure) {
    switch (failure) {
    case Failure::None:
        return "no failure";
    case Failure::NotSealed:
        return "the file is not encrypted";
    case Failure::UnknownVersion:
        return "the file was written by a later version";
    case Failure::Truncated:
        return "the file is truncated";
    case Failure::Rejected:
        return "the file does not match its key (another key, or the file was changed)";
    case Failure::NoKey:
        return "no key";
    case Failure::CipherError:
        return "the cipher failed";
    }
    return "unknown failure";
}
