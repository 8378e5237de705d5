#include "service/VTShareSeal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString textForm(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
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
    default:
        return QString(); // a missing value (or one without a text form) is sent as the empty text
    }
}
} // namespace

bool VTShareSeal::canSeal(const QByteArray& key, const QByteArray& iv) {
    return !key.isEmpty() && key.size() <= kKeyBytes && !iv.isEmpty() && iv.size() <= kIVBytes;
}

QString VTShareSeal::encodeFormValue(const QString& text) {
    // Unreserved characters are never escaped; these are the rest of the query-allowed set
    // without "&", "=" and "+".
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("!$'()*,;:/?@"));
}

QString VTShareSeal::encodedForm(const VTParams& form) {
    QString out;
    for (const auto& [key, value] : form) {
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
    unsigned char k[kKeyBytes] = {};
    unsigned char v[kIVBytes] = {};
    std::memcpy(k, key.constData(), size_t(key.size()));
    std::memcpy(v, iv.constData(), size_t(iv.size()));
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    int n = 0, total = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v) == 1;
    OPENSSL_cleanse(k, sizeof k);
    OPENSSL_cleanse(v, sizeof v);
    ok = ok &&
         EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &n,
                           reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size())) == 1;
    total = n;
    ok = ok &&
         EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &n) == 1;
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
