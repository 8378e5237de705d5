#pragma once
// What the scrobbler needs to know: which services, where they are and the credentials.

#include "base/VTConfig.h"
#include "base/VTExport.h"

#include <QString>

struct VANTLE_EXPORT VTScrobbleSettings {
    bool listenBrainz = false;
    QString listenBrainzBase;
    QString listenBrainzToken;

    bool lastfm = false;
    QString lastfmBase;
    QString lastfmApiKey;
    QString lastfmSecret;
    QString lastfmSessionKey;

    // The first retry after a failed request, doubling up to the last.
    int retryFirstMs = 5000;
    int retryMaxMs = 10 * 60 * 1000;

    // The services the configuration gives credentials for: ListenBrainz with a token, Last.fm
    // with the application's key and secret and a session key.
    static VTScrobbleSettings fromConfig(const VTConfig& config);
    bool any() const { return listenBrainz || lastfm; }
};
