#pragma once
// The switchable error and state log.
//
// sharedErrorLog() reads "enableLog" once per start: 1 turns logging on for the whole run.
// Each line is written to the standard error stream in one write, so lines from different threads
// never interleave. The texts are written with their control characters escaped (VTLogText): a
// title or a link cannot break a record into two lines or forge one. With logging off nothing is
// written.

#include "base/VTExport.h"

#include <QString>

class VANTLE_EXPORT VTErrorLog {
public:
    // Reads "enableLog": 1 creates the shared instance, anything else clears it. Returns it or null.
    static VTErrorLog* sharedErrorLog();

    // "ERROR Log: <object> <method> returns an Error = <error>"
    static void logErrorWith(const QString& object, const QString& method, const QString& error);
    // "State Log: <object> <method> has a state = <state>"
    static void logStateWith(const QString& object, const QString& fromMethod, const QString& state);

    static bool isOn();
};
