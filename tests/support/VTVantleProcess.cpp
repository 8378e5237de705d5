/*
 * Starts the program named by VANTLE_EXE and turns its two output streams into whole lines that
 * tests can wait for. Output is read only inside calls: collect() drains both pipes into the raw
 * texts and the line lists, and the queries and waits rely on it. The waits poll in short slices
 * and process Qt events in between, so objects on the calling thread keep working. runOnce()
 * stands apart, with a process of its own.
 */
#include "VTVantleProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>

// The path is read once, here, so VANTLE_EXE must be set before the object is built.
VTVantleProcess::VTVantleProcess() {
    process_.setProgram(executable());
}

// Kills outright, so a test that needs the exit sequence must call stop() or terminate() first.
VTVantleProcess::~VTVantleProcess() {
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString VTVantleProcess::executable() {
    return qEnvironmentVariable("VANTLE_EXE");
}

bool VTVantleProcess::start(const QStringList& arguments) {
    // A new run starts with no output: what earlier runs printed does not count.
    stdout_.clear();
    stderr_.clear();
    lines_.clear();
    errorLines_.clear();
    // An unfinished last line of the earlier run would otherwise be glued to the first new one.
    partial_.clear();
    errorPartial_.clear();
    process_.setArguments(arguments);
    process_.start();
    return process_.waitForStarted(5000);
}

namespace {
// Output arrives in arbitrary pieces: "ab\ncd" yields "ab" and keeps "cd" in `partial`; a
// following "ef\n" then yields "cdef".
void splitLines(const QString& text, QString& partial, QStringList& lines) {
    partial += text;
    qsizetype end;
    while ((end = partial.indexOf(QLatin1Char('\n'))) >= 0) {
        lines.append(partial.left(end));
        partial.remove(0, end + 1);
    }
}
} // namespace

void VTVantleProcess::collect() {
    const QString out = QString::fromUtf8(process_.readAllStandardOutput());
    const QString err = QString::fromUtf8(process_.readAllStandardError());
    stdout_ += out;
    stderr_ += err;
    splitLines(out, partial_, lines_);
    splitLines(err, errorPartial_, errorLines_);
}

int VTVantleProcess::countLines(const QString& prefix) {
    collect();
    int n = 0;
    for (const QStringList* lines : {&lines_, &errorLines_})
        for (const QString& line : *lines)
            n += line.startsWith(prefix);
    return n;
}

bool VTVantleProcess::waitForLines(const QString& prefix, int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (countLines(prefix) < count) {
        // Counts once more before giving up, since output may have arrived after the loop
        // condition was checked.
        if (deadline.hasExpired() || !isRunning())
            return countLines(prefix) >= count;
        process_.waitForReadyRead(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int VTVantleProcess::runOnce(const QStringList& arguments, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(executable(), arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString VTVantleProcess::waitForLine(const QString& needle, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // Starts at the first line of the run, so a line printed before this call also matches; the
    // index spares testing lines twice.
    qsizetype checked = 0;
    while (true) {
        collect();
        for (; checked < lines_.size(); ++checked)
            if (lines_.at(checked).contains(needle))
                return lines_.at(checked);
        if (deadline.hasExpired() || !isRunning())
            return {};
        process_.waitForReadyRead(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

QStringList VTVantleProcess::linesContaining(const QString& needle) {
    collect();
    QStringList found;
    for (const QString& line : lines_)
        if (line.contains(needle))
            found.append(line);
    return found;
}

QString VTVantleProcess::standardOutput() {
    collect();
    return stdout_;
}

QString VTVantleProcess::standardError() {
    collect();
    return stderr_;
}

int VTVantleProcess::terminate(int timeoutMs, int signalNumber) {
    // The guard matters: without a process the id is 0, and kill() with 0 signals the caller's
    // whole process group.
    if (isRunning())
        ::kill(static_cast<pid_t>(process_.processId()), signalNumber);
    return waitForExit(timeoutMs);
}

int VTVantleProcess::waitForExit(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (isRunning() && !deadline.hasExpired()) {
        process_.waitForFinished(50);
        collect();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Picks up what was printed just before the end.
    collect();
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}
