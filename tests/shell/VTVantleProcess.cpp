#include "VTVantleProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>

VTVantleProcess::VTVantleProcess() {
    process_.setProgram(executable());
}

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
    process_.setArguments(arguments);
    process_.start();
    return process_.waitForStarted(5000);
}

void VTVantleProcess::collect() {
    const QString out = QString::fromUtf8(process_.readAllStandardOutput());
    stderr_ += QString::fromUtf8(process_.readAllStandardError());
    if (out.isEmpty())
        return;
    stdout_ += out;
    partial_ += out;
    qsizetype end;
    while ((end = partial_.indexOf(QLatin1Char('\n'))) >= 0) {
        lines_.append(partial_.left(end));
        partial_.remove(0, end + 1);
    }
}

QString VTVantleProcess::waitForLine(const QString& needle, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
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
    collect();
    if (isRunning()) {
        process_.kill();
        process_.waitForFinished(5000);
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}
