#pragma once
// The key that seals the cookie file, kept in the desktop's Secret Service
// (org.freedesktop.secrets, through libsecret).
//
// cookieFileKey() looks the key up and, when there is none yet, makes a random one and stores it
// in the default collection. It answers an empty key when no Secret Service runs, the collection
// is locked and stays so, or the stored item is not a key: the caller then keeps the owner-only
// plain file. It blocks on D-Bus (at most a few seconds); call it from the start-up path, not
// from the event loop.

#include <QByteArray>

class VTSecretKeyStore {
public:
    VTSecretKeyStore() = delete;

    static QByteArray cookieFileKey();
    // Removes the stored key (tests, and a user who resets the program).
    static bool forgetCookieFileKey();
};
