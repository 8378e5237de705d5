#pragma once
// The times playback waits, given to the controller (and by it to the fetcher and the items it
// builds) when it is made. Tests shorten them.

struct VTPlaybackTimings {
    // A fade pulse every fadeIntervalMs, each a step of 0.08 of the volume.
    int fadeIntervalMs = 100;
    // The exit fade sleeps exitFadeStepMs per step of 0.1.
    int exitFadeStepMs = 100;
    // Loading a song's cover.
    int coverTimeoutMs = 5000;
    // Requests for songs of the special playlists (sendRequestForURL).
    int requestTimeoutMs = 10000;
    // Playlist requests.
    int playlistTimeoutMs = 20000;
};
