#pragma once
// Seals the cookie file with AES-256-GCM (OpenSSL), under a key kept in the desktop's secret store.
//
// A sealed file is the magic "VTCK", a version byte (1), a fresh 12-byte nonce, the ciphertext
// and the 16-byte tag; the magic and version are authenticated too. open() answers nullopt for
// anything that is not a sealed file of this key, whole and unchanged: a wrong key, a file cut
// short or altered. Every operation may be called from any thread.

#include <QByteArray>

#include <optional>

class VTCookieCipher {
public:
    VTCookieCipher() = delete;

    static constexpr int kKeyBytes = 32;

    // A new random key (empty only if the system has no random source).
    static QByteArray newKey();
    // Whether bytes begin like a sealed file (not whether it opens).
    static bool isSealed(const QByteArray& bytes);
    // nullopt when the key is not kKeyBytes long or the cipher fails.
    static std::optional<QByteArray> seal(const QByteArray& plain, const QByteArray& key);
    static std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& key);
};
