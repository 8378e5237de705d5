#pragma once
// What /proc tells of a running process, for the benchmarks: resident memory, threads, open files,
// which shared objects it has mapped, and where its resident pages are (smaps, by mapping).

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class VTProcessFigures {
public:
    struct Snapshot {
        double rssMiB = -1;  // VmRSS
        double peakMiB = -1; // VmHWM
        int threads = -1;
        int openFiles = -1; // entries of /proc/PID/fd
    };
    // One line of the resident-set breakdown: a file, "[heap]", "[stack]", "thread stacks and
    // other anonymous memory" or another special mapping, with its resident and proportional KiB.
    struct Share {
        QString name;
        qint64 rssKiB = 0;
        qint64 pssKiB = 0;
        qint64 anonKiB = 0;
    };

    static Snapshot snapshot(qint64 pid);
    // Whether a shared object whose file name contains `fragment` is mapped (e.g. "libgstmpg123").
    static bool maps(qint64 pid, const QString& fragment);
    // Which MP3 decoder the process has loaded: "mpg123", "libav", "both" or "none".
    static QString mp3Decoder(qint64 pid);
    // The resident set by mapping, largest first.
    static QList<Share> breakdown(qint64 pid);
    // Prints the largest `top` lines of the breakdown, then the sums of the rest.
    static void printBreakdown(qint64 pid, const char* label, int top = 25);

    static double median(std::vector<double> values);

    // /proc/PID/<name> whole, or empty when it cannot be read.
    static QByteArray readProc(qint64 pid, const QString& name);
    // The number after "field:" in a status file, -1 when absent.
    static qint64 statusField(const QByteArray& status, const QByteArray& field);
    // utime + stime of the whole process, in clock ticks.
    static qint64 cpuTicks(qint64 pid);
};
