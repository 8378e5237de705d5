#pragma once
// A private session bus for a benchmark: without one, the benchmark runs itself again inside
// dbus-run-session with a bus that starts no services (a notification daemon that the bus would
// start for every song, and that fails without a display, is noise).

#include <QString>

class VTBenchBus {
public:
    // Call first in main(). Returns only when a session bus is there (this run is the one inside
    // the private bus, or the caller already had one); on failure prints why and exits.
    static void ensure(int argc, char** argv);

    // The running program's MPRIS PlaybackStatus ("Playing", "Paused", "Stopped"); empty when it
    // does not answer within 5 s.
    static QString playbackStatus();
};
