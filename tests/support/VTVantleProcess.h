#pragma once
// The real vantle executable ($VANTLE_EXE) as a child process, with its output collected line by
// line. The child inherits this process's environment (VTTestHome's HOME and XDG_* folders, the
// private session bus of the wrapper, VANTLE_AUDIO_SINK) unless an environment is given. stop()
// sends SIGTERM, the way a desktop ends a program, so the exit sequence runs.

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
    // Starts the program; the output of an earlier run is forgotten.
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
    // SIGTERM, then waits; the exit code, or -1 when it crashed or had to be killed.
    int stop(int timeoutMs = 20000) { return terminate(timeoutMs, SIGTERM); }

    // Lines of the standard output and error that start with `prefix`, so far.
    int countLines(const QString& prefix);
    // Waits until at least `count` lines start with `prefix`; false when the time ran out or the
    // process ended first.
    bool waitForLines(const QString& prefix, int count, int timeoutMs);

    // Runs vantle once more with `arguments` (for instance a link to hand over) and waits for it;
    // `output` gets its standard output and error. The exit code, or -1 as above.
    static int runOnce(const QStringList& arguments, QString* output, int timeoutMs = 15000);

private:
    void collect();

    QProcess process_;
    QString stdout_;
    QString stderr_;
    QStringList lines_;
    QStringList errorLines_;
    QString partial_;
    QString errorPartial_;
};
