/*
 * Keeps one child process and a buffer of what it printed since the last start(). Each read moves
 * new output into the buffer, so line counts are totals for the run. runOnce() uses a process of
 * its own and leaves both untouched.
 */
#include "VTVantleProcess.h"

#include <QDeadlineTimer>
#include <QTest>

#include <csignal>

VTVantleProcess::~VTVantleProcess() {
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool VTVantleProcess::start(const QStringList& arguments) {
    // Otherwise, after a restart, "Playing: " lines of the previous run would satisfy a wait at
    // once.
    output_.clear();
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral(VANTLE_PATH), arguments);
    return process_.waitForStarted(10000);
}

int VTVantleProcess::stop(int timeoutMs) {
    if (!isRunning())
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    ::kill(pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(timeoutMs)) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    output_ += process_.readAll();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

QStringList VTVantleProcess::lines() {
    output_ += process_.readAll();
    // Decoding the whole buffer each time keeps a line or a UTF-8 character intact when it arrives
    // in two reads.
    return QString::fromUtf8(output_).split(QLatin1Char('\n'));
}

int VTVantleProcess::countLines(const QString& prefix) {
    int n = 0;
    for (const QString& line : lines())
        n += line.startsWith(prefix);
    return n;
}

bool VTVantleProcess::waitForLines(const QString& prefix, int count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // `count` includes lines already printed: to wait for a new one after 3, pass 4.
    while (countLines(prefix) < count) {
        // Gives up early once the child has exited, rather than sitting out the timeout.
        if (deadline.hasExpired() || !isRunning())
            return false;
        QTest::qWait(50);
    }
    return true;
}

int VTVantleProcess::runOnce(const QStringList& arguments, QString* output, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(VANTLE_PATH), arguments);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
