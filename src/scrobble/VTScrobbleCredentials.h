#pragma once
// The user's scrobbling credentials kept in the data folder: the ListenBrainz token, the Last.fm
// session key and the names they belong to. Stored the way the login cookies are: sealed
// (AES-256-GCM, VTCookieCipher) under the key the desktop's secret store keeps for the cookie
// file when one answers with a key, else plain JSON; either way written atomically, readable by the
// owner only (0600). The key is only looked up, never created here, so the cookie file's key is
// never replaced. Nothing of the contents is ever logged. Main thread; each call is bounded by the
// key store's own bound.

#include "base/VTExport.h"
#include "service/VTSecretKeyStore.h"

#include <QString>

#include <memory>

class VANTLE_EXPORT VTScrobbleCredentials {
public:
    QString listenBrainzToken;
    QString listenBrainzUser;
    QString lastfmSessionKey;
    QString lastfmUser;

    // keyStore may be null (then the file is plain JSON, 0600).
    VTScrobbleCredentials(QString path, std::shared_ptr<VTSecretKeyStore> keyStore);

    // Reads the file; a missing file is empty credentials and true. False (and *error, without any
    // of the contents) when it cannot be read, is not ours, or is sealed under a key not available.
    bool load(QString* error = nullptr);
    bool save(QString* error = nullptr) const;
    bool isSealedOnDisk() const;

private:
    QString path_;
    std::shared_ptr<VTSecretKeyStore> keyStore_;
};
