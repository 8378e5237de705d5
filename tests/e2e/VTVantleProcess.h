#pragma once
// Runs the vantle executable for an end-to-end test and reads what it prints.
//
// The child inherits the test's environment (temporary HOME and XDG folders, the private session
// bus of the wrapper, VANTLE_AUDIO_SINK). stop() sends SIGTERM, the way a desktop ends a program,
// so the exit sequence runs.

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class VTVantleProcess {
public:
    ~VTVantleProcess();

    bool start(const QStringList& arguments);
    // SIGTERM, then waits; the exit code, or -1 when it crashed or had to be killed.
    int stop(int timeoutMs = 20000);
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }

    // Standard output and error so far, as lines.
    QStringList lines();
    int countLines(const QString& prefix);
    // Waits until at least `count` lines start with `prefix`.
    bool waitForLines(const QString& prefix, int count, int timeoutMs);

    // Runs vantle once more with `arguments` (for instance a link to hand over) and waits for it.
    static int runOnce(const QStringList& arguments, QString* output, int timeoutMs = 15000);

private:
    QProcess process_;
    QByteArray output_;
};
