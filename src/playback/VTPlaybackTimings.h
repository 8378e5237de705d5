#pragma once

#include "base/VTExport.h"
// The times playback waits, given to the controller (and by it to the fetcher and the items it
// builds) when it is made. Tests shorten them.

struct VANTLE_EXPORT VTPlaybackTimings {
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
    // A failed playlist request is tried again after retryBaseMs, then twice as long each time
    // (0.5, 1, 2 and 4 s): a short outage of the station does not use up the five tries at once.
    int retryBaseMs = 500;
    // After the fifth failure: a cheap question to the service every recoveryStepMs (5 s) for
    // the first 120 steps (10 minutes), every 6 steps (30 s) after that, and the playlist request
    // as soon as the service answers; one fifth of a step after the network comes back.
    int recoveryStepMs = 5000;
    // After a wake from sleep, how long a playing stream may stand still before it is replaced.
    int wakeCheckMs = 3000;
};
