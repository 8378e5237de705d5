#pragma once
// What the scrobbler needs to know: which services, where they are and the credentials.

#include <QString>

struct VTScrobbleSettings {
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
};
