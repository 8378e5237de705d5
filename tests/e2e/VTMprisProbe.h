#pragma once
// Reads and drives the running Vantle as a desktop's media player widget would: through MPRIS on
// the session bus, with playerctl (player name "vantle").

#include <QString>
#include <QStringList>

#include <functional>

class VTMprisProbe {
public:
    // playerctl -p vantle <arguments>; its standard output, trimmed (empty on failure).
    static QString playerctl(const QStringList& arguments);

    static QString status(); // "Playing", "Paused", "Stopped" or empty
    static QString title();
    // The song's sid, the last part of the MPRIS track id.
    static QString sid();
    static bool next();
    static bool previous();

    // Polls `condition` every 100 ms, processing events, until it holds or `timeoutMs` passes.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
};
