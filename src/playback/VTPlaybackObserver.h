#pragma once
// What the playback controller tells an observer of the songs it plays (the scrobbler): each
// start and each stop of a song, with how long it played and how it stopped. Called on the main
// thread, in the order the songs play; a song played again from its start is a new start.

#include "base/VTExport.h"
#include "playback/VTPlayableItem.h"

enum class VTSongStop {
    Ended,      // played to its end
    Skipped,    // the user's Next, a channel change or a change of bit rate
    Banned,     // the user's "never play this again"
    Interrupted // the program exits while it plays
};

class VANTLE_EXPORT VTPlaybackObserver {
public:
    virtual ~VTPlaybackObserver() = default;
    virtual void songDidStart(const VTPlayableItemPtr& item) = 0;
    // playedSeconds: the player's position when it stopped (the song's length when it ended).
    // heardOnlyAsFade: it stopped before its fade-in reached full volume.
    virtual void songDidStop(const VTPlayableItemPtr& item, double playedSeconds, VTSongStop how,
                             bool heardOnlyAsFade) = 0;
};
