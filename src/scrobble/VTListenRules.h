#pragma once
// When a played song counts as a listen, and the listen a song record makes.
//
// A listen is a song longer than 30 s that ended, or stopped (skipped, or the program exited)
// after it played at least half its length or 4 minutes. Advertisements (subtype "T"), banned
// songs and songs stopped before their fade-in reached full volume are never listens, whatever
// they played; an advertisement is not "now playing" either.

#include "base/VTExport.h"
#include "playback/VTPlaybackObserver.h"
#include "scrobble/VTListen.h"

#include <QVariantMap>

class VANTLE_EXPORT VTListenRules {
public:
    VTListenRules() = delete;

    static constexpr double kMinimumLengthSeconds = 30.0;
    static constexpr double kEnoughSeconds = 240.0;

    struct Facts {
        double lengthSeconds = 0; // the song's length
        double playedSeconds = 0; // how far it played
        VTSongStop how = VTSongStop::Ended;
        bool advertisement = false;
        bool heardOnlyAsFade = false;
    };

    static bool isListen(const Facts& facts);

    static bool isAdvertisement(const QVariantMap& musicInfo);
    // The song's length in seconds: the record's length, else the player's duration.
    static double lengthSeconds(const QVariantMap& musicInfo, double playerDuration);
    // The listen of a song record that started at listenedAt (seconds since 1970).
    static VTListen listenOf(const QVariantMap& musicInfo, double lengthSeconds, qint64 listenedAt);
};
