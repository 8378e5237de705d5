#pragma once
// Diagnostic lines: what the program notes about its own work (each song's loading status, the
// volume a song starts at, answers it refused, the account's restore). They go to the standard
// error stream, which the log file ("error.log") collects, so that the terminal keeps to what a
// listener reads (song lines, errors). Verbose (--verbose) prints them on the standard output as
// well, unless both streams are the same file. One whole line per call, from any thread.

#include "base/VTExport.h"

#include <QByteArray>

class VANTLE_EXPORT VTDiagnostics {
public:
    VTDiagnostics() = delete;

    // `line` without its line end.
    static void writeLine(const QByteArray& line);
    static void setVerbose(bool verbose);
    static bool isVerbose();
};
