/*
 * Writes a dictionary as an escaped form, encrypts it and builds the query that carries the
 * result. sealedForm yields text whose UTF-8 bytes the caller passes to seal, and query takes
 * seal's base64 output. The crypto functions come from a table fetched at run time, so seal gives
 * nullopt when that table is absent, as it does for an unusable key or IV.
 */
#include "service/VTShareSeal.h"

#include "service/VTCryptoLibrary.h"

#include <cstring>
#include <memory>

namespace {

QString textForm(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString: // NOLINT(bugprone-branch-clone): texts apart from the numbers
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    // Reals and booleans end here too: 1.5 goes out as an empty text.
    default:
        return QString(); // a missing value (or one without a text form) is sent as the empty text
    }
}
} // namespace

bool VTShareSeal::canSeal(const QByteArray& key, const QByteArray& iv) {
    return !key.isEmpty() && key.size() <= kKeyBytes && !iv.isEmpty() && iv.size() <= kIVBytes;
}

// A space becomes %20, not "+": "A+B = C" turns into "A%2BB%20%3D%20C".
QString VTShareSeal::encodeFormValue(const QString& text) {
    // Unreserved characters are never escaped; these are the rest of the query-allowed set
    // without "&", "=" and "+".
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$'()*,;:/?@"));
}

QString VTShareSeal::encodedForm(const VTParams& form) {
    QString out;
    for (const auto& [key, value] : form) {
        // Each pair adds at least "=", so the form is empty only before the first pair, even if
        // that pair's key and value are empty.
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += encodeFormValue(key) + QLatin1Char('=') + encodeFormValue(textForm(value));
    }
    return out;
}

QString VTShareSeal::sealedForm(const VTParams& dict) {
    return encodedForm(dict);
}

std::optional<QByteArray> VTShareSeal::seal(const QByteArray& plain, const QByteArray& key,
                                            const QByteArray& iv) {
    if (!canSeal(key, iv))
        return std::nullopt;
    const VTCryptoLibrary::Api* crypto = VTCryptoLibrary::api();
    if (!crypto)
        return std::nullopt;
    const auto freeContext = [crypto](EVP_CIPHER_CTX* ctx) { crypto->EVP_CIPHER_CTX_free(ctx); };
    unsigned char k[kKeyBytes] = {};
    unsigned char v[kIVBytes] = {};
    // canSeal has bounded both sizes, so the copies fit, and the zeroed arrays supply the fill for
    // a short key or IV.
    std::memcpy(k, key.constData(), size_t(key.size()));
    std::memcpy(v, iv.constData(), size_t(iv.size()));
    std::unique_ptr<EVP_CIPHER_CTX, decltype(freeContext)> ctx(crypto->EVP_CIPHER_CTX_new(), freeContext);
    // Padding adds 1 to 16 bytes, so 16 spare bytes suffice. For 20 plain bytes the buffer has 36:
    // the update writes 16, the final call 16 more, and truncating to 32 drops the unwritten tail.
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    int n = 0, total = 0;
    bool ok = ctx && crypto->EVP_EncryptInit_ex(ctx.get(), crypto->EVP_aes_256_cbc(), nullptr, k, v) == 1;
    // The context keeps its own key state after the init call, so the stack copies can be cleared
    // at once, whether or not that call succeeded.
    crypto->OPENSSL_cleanse(k, sizeof k);
    crypto->OPENSSL_cleanse(v, sizeof v);
    ok = ok && crypto->EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &n,
                                         reinterpret_cast<const unsigned char*>(plain.constData()),
                                         int(plain.size())) == 1;
    total = n;
    ok = ok && crypto->EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total,
                                           &n) == 1;
    if (!ok)
        return std::nullopt;
    total += n;
    cipher.truncate(total);
    return cipher.toBase64(); // standard alphabet, "=" padding, no line breaks
}

QString VTShareSeal::query(const QByteArray& sealed, const QString& sid) {
    // The base64 alphabet lies in the query-allowed set; the sid is hexadecimal.
    return QStringLiteral("key=") + QString::fromLatin1(sealed) + QStringLiteral("&sid=") +
           vtPercentEncodeQuery(sid);
}
