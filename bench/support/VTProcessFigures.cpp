/*
 * Reads a process's figures from the text files under /proc, afresh on each call and with no state
 * kept between calls. readProc() fetches a file whole and the other readers pick their numbers out
 * of it, so a process that has ended shows up as empty text and not as an error. breakdown() adds
 * up smaps by mapping name, and printBreakdown() turns that list into a table.
 */
#include "VTProcessFigures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <cstdio>

namespace {

// A mapping's header line: "start-end perms offset dev inode [path]".
bool isHeader(const QByteArray& line) {
    // The address range puts a dash before the first space: "7f00-7f10 r--p" has them at 4 and 9.
    // "Rss: 12 kB" has no dash and is refused.
    const int dash = line.indexOf('-');
    const int space = line.indexOf(' ');
    return dash > 0 && space > dash;
}

} // namespace

QByteArray VTProcessFigures::readProc(qint64 pid, const QString& name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colon is part of the match, so a field whose name merely begins alike is passed over.
// "VmRSS:  2048 kB" becomes "2048 kB" after trimming and gives 2048; the unit is dropped.
qint64 VTProcessFigures::statusField(const QByteArray& status, const QByteArray& field) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 VTProcessFigures::cpuTicks(qint64 pid) {
    const QByteArray stat = readProc(pid, QStringLiteral("stat"));
    // The command stands in parentheses and may itself hold spaces or ")", so counting starts
    // after the last ")" and the space behind it. Index 0 is then field 3, which puts fields 14
    // and 15 at 11 and 12. Empty text gives 0 ticks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

VTProcessFigures::Snapshot VTProcessFigures::snapshot(qint64 pid) {
    Snapshot s;
    const QByteArray status = readProc(pid, QStringLiteral("status"));
    // The process is gone or unreadable: every figure stays at -1.
    if (status.isEmpty())
        return s;
    s.rssMiB = statusField(status, "VmRSS") / 1024.0;
    s.peakMiB = statusField(status, "VmHWM") / 1024.0;
    s.threads = static_cast<int>(statusField(status, "Threads"));
    // Descriptors of sockets and pipes are links whose target is no existing path; QDir lists
    // those only with the System filter.
    s.openFiles = static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
                                       .size());
    return s;
}

bool VTProcessFigures::maps(qint64 pid, const QString& fragment) {
    return QString::fromUtf8(readProc(pid, QStringLiteral("maps"))).contains(fragment);
}

QString VTProcessFigures::mp3Decoder(qint64 pid) {
    const bool mpg123 = maps(pid, QStringLiteral("libgstmpg123"));
    const bool libav = maps(pid, QStringLiteral("libgstlibav"));
    return mpg123 && libav ? QStringLiteral("both")
           : mpg123        ? QStringLiteral("mpg123")
           : libav         ? QStringLiteral("libav")
                           : QStringLiteral("none");
}

QList<VTProcessFigures::Share> VTProcessFigures::breakdown(qint64 pid) {
    QMap<QString, Share> byName;
    Share* current = nullptr;
    for (const QByteArray& line : readProc(pid, QStringLiteral("smaps")).split('\n')) {
        if (isHeader(line)) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // The path begins at the sixth field and may contain spaces, so the remaining fields
            // are joined again.
            QString name = fields.size() >= 6 ? QString::fromUtf8(fields.mid(5).join(' ')) : QString();
            if (name.isEmpty())
                name = QStringLiteral("(anonymous: malloc arenas, thread stacks, caches)");
            else if (!name.startsWith(QLatin1Char('[')))
                name = QFileInfo(name).fileName();
            // A library has several mappings, and all with the same name add to one Share. Names
            // lose their directory first, so equal file names from different directories are
            // merged too.
            current = &byName[name];
            current->name = name;
            continue;
        }
        // Text before the first header belongs to no mapping.
        if (!current)
            continue;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon);
        const qint64 kib = line.mid(colon + 1).trimmed().split(' ').value(0).toLongLong();
        if (key == "Rss")
            current->rssKiB += kib;
        else if (key == "Pss")
            current->pssKiB += kib;
        else if (key == "Anonymous")
            current->anonKiB += kib;
    }
    QList<Share> shares = byName.values();
    std::sort(shares.begin(), shares.end(),
              [](const Share& a, const Share& b) { return a.rssKiB > b.rssKiB; });
    return shares;
}

void VTProcessFigures::printBreakdown(qint64 pid, const char* label, int top) {
    const QList<Share> shares = breakdown(pid);
    qint64 total = 0;
    for (const Share& share : shares)
        total += share.rssKiB;
    std::printf("  resident set of %s by mapping (KiB: Rss, of it anonymous; %.1f MiB in all)\n", label,
                total / 1024.0);
    qint64 rest = 0;
    int restCount = 0;
    // The shares come sorted by resident size, so the index alone decides which get a line and
    // which go into the sum.
    for (int i = 0; i < shares.size(); ++i) {
        if (i < top)
            std::printf("    %8lld %8lld  %s\n", static_cast<long long>(shares[i].rssKiB),
                        static_cast<long long>(shares[i].anonKiB), qPrintable(shares[i].name));
        else {
            rest += shares[i].rssKiB;
            ++restCount;
        }
    }
    if (restCount)
        std::printf("    %8lld           %d more mappings\n", static_cast<long long>(rest), restCount);
}

// Takes the values by copy, so sorting leaves the caller's order alone. With 1, 2, 3, 4 it
// averages indexes 1 and 2 to 2.5; with three values it takes index 1.
double VTProcessFigures::median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
