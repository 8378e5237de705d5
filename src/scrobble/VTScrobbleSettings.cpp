/*
 * Copies the service addresses and credentials out of the configuration and switches a service on
 * only when its credentials are complete.
 */
#include "scrobble/VTScrobbleSettings.h"

VTScrobbleSettings VTScrobbleSettings::fromConfig(const VTConfig& config) {
    VTScrobbleSettings settings;
    settings.listenBrainzBase = config.listenBrainzBase;
    settings.listenBrainzToken = config.listenBrainzToken;
    settings.listenBrainz = !config.listenBrainzToken.isEmpty();
    settings.lastfmBase = config.lastfmBase;
    settings.lastfmApiKey = config.lastfmApiKey;
    settings.lastfmSecret = config.lastfmSecret;
    settings.lastfmSessionKey = config.lastfmSessionKey;
    // An empty session key leaves Last.fm off here; VTScrobbler::useStoredCredentials() can fill
    // it in later.
    settings.lastfm = !config.lastfmApiKey.isEmpty() && !config.lastfmSecret.isEmpty() &&
                      !config.lastfmSessionKey.isEmpty();
    return settings;
}
