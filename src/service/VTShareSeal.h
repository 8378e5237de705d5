#pragma once
// The sealed share form of the short-link request, and the request's query.
//
// The share dictionary is written as a URL-encoded form whose values are escaped as form values:
// besides what the query encoding escapes, "&", "=" and "+" inside a value are escaped too, so a
// title such as "Rock & Roll" reaches the share server whole. The form's UTF-8 bytes are
// encrypted with AES-256-CBC and PKCS#7 padding and carried in standard base64 without line
// breaks. The key is used as 32 bytes and the IV as 16, each filled up with zero bytes when
// shorter; longer ones are refused (the share server refuses them too).

#include "base/VTExport.h"
#include "service/VTUrlEncoding.h"

#include <QByteArray>
#include <QString>

#include <optional>

class VANTLE_EXPORT VTShareSeal {
public:
    VTShareSeal() = delete;

    static constexpr qsizetype kKeyBytes = 32;
    static constexpr qsizetype kIVBytes = 16;

    // Whether the configured key and IV can seal: neither empty nor longer than its size.
    static bool canSeal(const QByteArray& key, const QByteArray& iv);

    // key=value pairs in the dictionary's order, each value by its text form (texts as they are,
    // integers in decimal, anything else as the empty text).
    static QString sealedForm(const VTParams& dict);

    // The base64 text of the cipher bytes; nullopt when the key or IV cannot seal.
    static std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& key,
                                          const QByteArray& iv);

    // "key=<sealed>&sid=<sid>": the base64 "+", "/" and "=" stay unescaped.
    static QString query(const QByteArray& sealed, const QString& sid);

    // A value escaped for a form: the query encoding, plus "&", "=" and "+".
    static QString encodeFormValue(const QString& text);
    // A form of such values, joined with "&" in the given order.
    static QString encodedForm(const VTParams& form);
};
