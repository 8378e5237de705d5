/*
 * Decides from a song's facts whether it counts as a listen, and builds the VTListen from the
 * song's record. All functions are static and keep no state.
 */
#include "scrobble/VTListenRules.h"

#include <algorithm>
#include <cmath>

bool VTListenRules::isListen(const Facts& facts) {
    if (facts.advertisement || facts.heardOnlyAsFade || facts.how == VTSongStop::Banned)
        return false;
    // Written as a negated "greater than" so that a NaN length is refused too, as is exactly 30 s.
    if (!(facts.lengthSeconds > kMinimumLengthSeconds))
        return false;
    if (facts.how == VTSongStop::Ended)
        return true;
    // A 200 s song needs 100 s; a 600 s song needs 240 s, not 300.
    return facts.playedSeconds >= std::min(facts.lengthSeconds / 2.0, kEnoughSeconds);
}

bool VTListenRules::isAdvertisement(const QVariantMap& musicInfo) {
    const QVariant subtype = musicInfo.value(QStringLiteral("subtype"));
    return subtype.typeId() == QMetaType::QString && subtype.toString() == QLatin1String("T");
}

double VTListenRules::lengthSeconds(const QVariantMap& musicInfo, double playerDuration) {
    // The record holds milliseconds; a missing or non-numeric length becomes 0 and falls through
    // to the player's duration.
    const double recorded = musicInfo.value(QStringLiteral("length")).toDouble() / 1000.0;
    if (recorded > 0 && std::isfinite(recorded))
        return recorded;
    return std::isfinite(playerDuration) ? std::max(0.0, playerDuration) : 0.0;
}

VTListen VTListenRules::listenOf(const QVariantMap& musicInfo, double length, qint64 listenedAt) {
    VTListen listen;
    listen.listenedAt = listenedAt;
    listen.artist = musicInfo.value(QStringLiteral("artist")).toString();
    listen.track = musicInfo.value(QStringLiteral("title")).toString();
    listen.release = musicInfo.value(QStringLiteral("albumtitle")).toString();
    listen.originUrl = musicInfo.value(QStringLiteral("albumLocation")).toString();
    listen.durationMs = static_cast<qint64>(std::llround(std::max(0.0, length) * 1000.0));
    return listen;
}
