#pragma once
// The sealed form of the login cookie file: AES-256-GCM under a key kept in the desktop's secret
// store. All of the file's cryptography lives here.
//
// Layout (version 1), every part at a fixed place:
//   bytes 0-7    "VTCOOKIE"                magic
//   byte  8      0x01                      version
//   bytes 9-20   nonce                     12 random bytes, fresh for every write
//   then         cipher text               as long as the plain text
//   last 16      tag                       GCM tag over the cipher text, with bytes 0-8 as
//                                          additional data
// The plain text is the cookie file's JSON text. A file that does not begin with the magic is an
// unsealed (plain JSON) cookie file.

#include "base/VTExport.h"
#include "service/VTSecretKey.h"

#include <QByteArray>

#include <optional>

class VANTLE_EXPORT VTCookieCipher {
public:
    VTCookieCipher() = delete;

    static constexpr char kMagic[] = "VTCOOKIE"; // 8 bytes, without the terminating zero
    static constexpr qsizetype kMagicBytes = 8;
    static constexpr unsigned char kVersion = 1;
    static constexpr qsizetype kNonceBytes = 12;
    static constexpr qsizetype kTagBytes = 16;
    static constexpr qsizetype kHeaderBytes = kMagicBytes + 1;
    static constexpr qsizetype kOverheadBytes = kHeaderBytes + kNonceBytes + kTagBytes;

    enum class Failure {
        None,
        NotSealed,      // no magic: a plain cookie file
        UnknownVersion, // sealed by a later version of the program
        Truncated,      // shorter than header, nonce and tag
        Rejected,       // the tag does not match: another key, or the file was changed
        NoKey,
        CipherError // the library failed
    };

    // A fresh random key; empty (invalid) when no random bytes could be had.
    static VTSecretKey newKey();

    static bool isSealed(const QByteArray& file);

    // The sealed file for `plain`; nullopt when the key is empty or the library fails.
    static std::optional<QByteArray> seal(const QByteArray& plain, const VTSecretKey& key);
    // The plain text of a sealed file, checked against its tag; nullopt and the reason otherwise.
    static std::optional<QByteArray> open(const QByteArray& file, const VTSecretKey& key,
                                          Failure* failure = nullptr);

    // A short description of a failure for a log line.
    static const char* describe(Failure failure);
};
