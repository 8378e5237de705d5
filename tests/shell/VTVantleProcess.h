#pragma once
// The real vantle executable ($VANTLE_EXE) as a child process, with its output collected line by
// line. The child inherits this process's environment (VTTestHome's HOME and XDG_* folders and the
// private session bus) unless an environment is given.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>

class VTVantleProcess {
public:
    VTVantleProcess();
    ~VTVantleProcess();
    VTVantleProcess(const VTVantleProcess&) = delete;
    VTVantleProcess& operator=(const VTVantleProcess&) = delete;

    static QString executable();

    void setEnvironment(const QProcessEnvironment& environment) {
        process_.setProcessEnvironment(environment);
    }
    bool start(const QStringList& arguments);

    // Waits until a line of the standard output contains `needle`; returns that line, or a null
    // text when the time ran out or the process ended first.
    QString waitForLine(const QString& needle, int timeoutMs);
    // Lines of the standard output that contain `needle`, so far.
    QStringList linesContaining(const QString& needle);

    QString standardOutput();
    QString standardError();

    qint64 pid() const { return process_.processId(); }
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // Sends `signalNumber` (SIGTERM by default) and waits for the end. Returns the exit status, or
    // -1 when the process crashed or did not end in time (it is killed then).
    int terminate(int timeoutMs = 10000, int signalNumber = SIGTERM);
    // Waits for the process to end by itself; the exit status, or -1 as above.
    int waitForExit(int timeoutMs);

private:
    void collect();

    QProcess process_;
    QString stdout_;
    QString stderr_;
    QStringList lines_;
    QString partial_;
};
