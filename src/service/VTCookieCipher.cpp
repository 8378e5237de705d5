/*
 * Seals a byte array into the layout given in the header and opens it again, calling OpenSSL
 * through the table from VTCryptoLibrary::api(), which may be null. No state is kept between
 * calls: seal() and open() each build a cipher context and take the same steps, namely cipher,
 * nonce length, key and nonce, header as additional data, body, tag. A change to the order or the
 * offsets in one has to be mirrored in the other.
 */
#include "service/VTCookieCipher.h"

#include "service/VTCryptoLibrary.h"

#include <memory>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&::EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& array, qsizetype offset = 0) {
    return reinterpret_cast<const unsigned char*>(array.constData()) + offset;
}

// data() detaches a shared array, so writes through this pointer never reach another QByteArray.
// The offset is not checked.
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
    const VTCryptoLibrary::Api* c = VTCryptoLibrary::api();
    if (!c)
        return {};
    unsigned char raw[VTSecretKey::kBytes];
    VTSecretKey key;
    if (c->RAND_bytes(raw, int(sizeof raw)) == 1)
        key.assign(raw, sizeof raw);
    // The stack copy is wiped on failure too; the key then stays as constructed, which callers
    // detect with isValid().
    c->OPENSSL_cleanse(raw, sizeof raw);
    return key;
}

bool VTCookieCipher::isSealed(const QByteArray& file) {
    return file.startsWith(QByteArray::fromRawData(kMagic, kMagicBytes));
}

std::optional<QByteArray> VTCookieCipher::seal(const QByteArray& plain, const VTSecretKey& key) {
    const VTCryptoLibrary::Api* c = VTCryptoLibrary::api();
    if (!key.isValid() || !c)
        return std::nullopt;
    // The overhead is 9 + 12 + 16 = 37 bytes: 100 bytes of plain text give a 137-byte file, with
    // the cipher text at 21-120 and the tag at 121-136.
    QByteArray file(kOverheadBytes + plain.size(), Qt::Uninitialized);
    std::copy(kMagic, kMagic + kMagicBytes, file.begin());
    file[kMagicBytes] = char(kVersion);
    if (c->RAND_bytes(bytes(file, kHeaderBytes), int(kNonceBytes)) != 1)
        return std::nullopt;

    CipherContext ctx(c->EVP_CIPHER_CTX_new(), c->EVP_CIPHER_CTX_free);
    int n = 0;
    const qsizetype body = kHeaderBytes + kNonceBytes;
    // The chain stops at the first failing call. The nonce length must be set before the nonce is
    // passed, a null output pointer marks the header as additional data, and the tag can be read
    // only after the final step. GCM holds no bytes back, hence n == 0 at the end.
    bool ok =
        ctx && c->EVP_EncryptInit_ex(ctx.get(), c->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        c->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        c->EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(file, kHeaderBytes)) == 1 &&
        c->EVP_EncryptUpdate(ctx.get(), nullptr, &n, bytes(file), int(kHeaderBytes)) == 1 &&
        c->EVP_EncryptUpdate(ctx.get(), bytes(file, body), &n, bytes(plain), int(plain.size())) == 1 &&
        n == plain.size() && c->EVP_EncryptFinal_ex(ctx.get(), bytes(file, body + n), &n) == 1 && n == 0 &&
        c->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes),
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
    // A file of just the 8 magic bytes has no version byte to read. The version is judged before
    // the full length, so a short file of another version is reported as UnknownVersion and not as
    // Truncated.
    if (file.size() <= kMagicBytes)
        return fail(Failure::Truncated, failure);
    if (static_cast<unsigned char>(file.at(kMagicBytes)) != kVersion)
        return fail(Failure::UnknownVersion, failure);
    if (file.size() < kOverheadBytes)
        return fail(Failure::Truncated, failure);
    if (!key.isValid())
        return fail(Failure::NoKey, failure);
    const VTCryptoLibrary::Api* c = VTCryptoLibrary::api();
    if (!c)
        return fail(Failure::CipherError, failure);

    const qsizetype body = kHeaderBytes + kNonceBytes;
    // Cannot be negative after the size check above; a 37-byte file gives 0, an empty plain text.
    const qsizetype length = file.size() - kOverheadBytes;
    // The tag is handed over as a writable buffer.
    unsigned char tag[kTagBytes];
    std::copy(bytes(file, body + length), bytes(file, body + length) + kTagBytes, tag);
    QByteArray plain(length, Qt::Uninitialized);
    CipherContext ctx(c->EVP_CIPHER_CTX_new(), c->EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ready =
        ctx && c->EVP_DecryptInit_ex(ctx.get(), c->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        c->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        c->EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes(file, kHeaderBytes)) == 1 &&
        c->EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes(file), int(kHeaderBytes)) == 1 &&
        c->EVP_DecryptUpdate(ctx.get(), bytes(plain), &n, bytes(file, body), int(length)) == 1 &&
        n == length && c->EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag) == 1;
    if (!ready) {
        // The buffer may already hold decrypted bytes that no tag has confirmed, so it is wiped
        // before it is freed.
        c->OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return fail(Failure::CipherError, failure);
    }
    // Only a matching tag releases the plain text.
    if (c->EVP_DecryptFinal_ex(ctx.get(), bytes(plain, n), &n) != 1) {
        c->OPENSSL_cleanse(plain.data(), size_t(plain.size()));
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
    // Reached only by a value outside the enumeration.
    return "unknown failure";
}
