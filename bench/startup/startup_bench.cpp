// Start-up and idle figures of the vantle executable, headless, against a local station:
//
//   - time from process start to the first playlist request and to the first audio request, for
//     first starts (a fresh home) and for later starts (the same home again);
//   - resident memory after a minute of playing;
//   - CPU time and voluntary context switches per second while paused.
//
// Usage: vantle_startup_bench [--runs N] [--play-seconds S] [--pause-seconds S] [--exe PATH]
// It needs a session bus for MPRIS (the pause goes through it); without one it re-runs itself
// inside dbus-run-session. GStreamer's plugin registry is kept in one file for all runs, so its
// one-time scan (done in a warm-up run) does not count as the program's start-up.

#include "VTFakeStation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

struct Goal {
    double limit;
    bool atMost = true;
};

void report(const char* name, double value, const char* unit, const Goal& goal, int decimals = 1) {
    const bool met = goal.atMost ? value <= goal.limit : value >= goal.limit;
    std::printf("  %-44s %10.*f %-5s (goal <= %g %s) %s\n", name, decimals, value, unit, goal.limit, unit,
                met ? "ok" : "MISSED");
}

// A fresh home with the folders XDG asks for; the child gets it through its environment.
struct Home {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vantle-bench-XXXXXX")};
    Home() {
        for (const char* sub : {".config", ".local/share", ".cache", "runtime"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment environment(const QString& registry) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = dir.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("GST_REGISTRY"), registry);
        env.insert(QStringLiteral("VANTLE_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
        env.remove(QStringLiteral("VANTLE_CONFIG"));
        return env;
    }
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

int stopProcess(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Starts headless Vantle against the station, its output discarded; the station's clock starts
// with the process.
void startHeadless(QProcess& process, const QString& exe, VTFakeStation& station, const Home& home,
                   const QString& config, const QString& registry) {
    process.setProgram(exe);
    process.setArguments({QStringLiteral("--headless"), QStringLiteral("--config"), config});
    process.setProcessEnvironment(home.environment(registry));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer origin;
    origin.start();
    station.setOrigin(origin);
    process.start();
}

struct StartFigures {
    qint64 playlistMs = -1;
    qint64 audioMs = -1;
};

StartFigures timeOneStart(const QString& exe, VTFakeStation& station, const Home& home, const QString& config,
                          const QString& registry) {
    QProcess process;
    startHeadless(process, exe, station, home, config, registry);
    StartFigures figures;
    if (process.waitForStarted(5000) && waitUntil([&] { return station.firstAudioMs() >= 0; }, 15000)) {
        figures.playlistMs = station.firstPlaylistMs();
        figures.audioMs = station.firstAudioMs();
    }
    stopProcess(process);
    return figures;
}

double median(std::vector<qint64> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? static_cast<double>(values[n / 2]) : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void printStarts(const char* label, const std::vector<StartFigures>& runs) {
    std::vector<qint64> playlist, audio;
    for (const StartFigures& run : runs) {
        if (run.playlistMs >= 0)
            playlist.push_back(run.playlistMs);
        if (run.audioMs >= 0)
            audio.push_back(run.audioMs);
    }
    std::printf("%s (%zu runs; ms each:", label, runs.size());
    for (const StartFigures& run : runs)
        std::printf(" %lld/%lld", static_cast<long long>(run.playlistMs),
                    static_cast<long long>(run.audioMs));
    std::printf(")\n");
    if (playlist.size() != runs.size() || audio.size() != runs.size())
        std::printf("  some runs never reached the station\n");
    report("first playlist request after start (median)", median(playlist), "ms", {150});
    report("first audio request after start (median)", median(audio), "ms", {300});
    if (!playlist.empty())
        report("first playlist request (worst)",
               static_cast<double>(*std::max_element(playlist.begin(), playlist.end())), "ms", {150});
    if (!audio.empty())
        report("first audio request (worst)",
               static_cast<double>(*std::max_element(audio.begin(), audio.end())), "ms", {300});
}

QByteArray readProc(qint64 pid, const QString& name) {
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 statusField(const QByteArray& status, const QByteArray& field) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// utime + stime of the whole process, in clock ticks.
qint64 cpuTicks(qint64 pid) {
    const QByteArray stat = readProc(pid, QStringLiteral("stat"));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // After the command: state is field 3; utime and stime are fields 14 and 15.
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

struct ThreadSwitches {
    QString name;
    qint64 voluntary = 0;
};

std::map<QString, ThreadSwitches> threadSwitches(qint64 pid) {
    std::map<QString, ThreadSwitches> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProc(pid, QStringLiteral("task/%1/status").arg(tid));
        ThreadSwitches entry;
        entry.name = QString::fromUtf8(readProc(pid, QStringLiteral("task/%1/comm").arg(tid))).trimmed();
        entry.voluntary = statusField(status, "voluntary_ctxt_switches");
        threads[tid] = entry;
    }
    return threads;
}

bool mprisCall(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.vantle"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QString playbackStatus() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.vantle"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

void longRun(const QString& exe, VTFakeStation& station, const QString& registry, int playSeconds,
             int pauseSeconds) {
    Home home;
    const QString config = station.writeConfig(home.dir.path());
    QProcess process;
    startHeadless(process, exe, station, home, config, registry);
    if (!process.waitForStarted(5000) || !waitUntil([&] { return station.firstAudioMs() >= 0; }, 15000)) {
        std::printf("the program did not start playing\n");
        stopProcess(process);
        return;
    }
    const qint64 pid = process.processId();
    waitUntil([] { return playbackStatus() == QLatin1String("Playing"); }, 10000);

    std::printf("\nPlaying for %d s\n", playSeconds);
    QThread::sleep(static_cast<unsigned long>(playSeconds));
    const QByteArray status = readProc(pid, QStringLiteral("status"));
    report("resident memory after playing (VmRSS)", statusField(status, "VmRSS") / 1024.0, "MiB", {75});
    std::printf("  %-44s %10.1f MiB\n", "peak resident memory (VmHWM)",
                statusField(status, "VmHWM") / 1024.0);

    if (!mprisCall(QStringLiteral("Pause"))) {
        std::printf("the MPRIS Pause call failed\n");
        stopProcess(process);
        return;
    }
    // The fade-out takes about 1.3 s; let everything that follows a pause settle.
    waitUntil([] { return playbackStatus() == QLatin1String("Paused"); }, 10000);
    QThread::sleep(3);

    std::printf("\nPaused for %d s\n", pauseSeconds);
    const qint64 ticks0 = cpuTicks(pid);
    const qint64 mainSwitches0 =
        statusField(readProc(pid, QStringLiteral("status")), "voluntary_ctxt_switches");
    const auto threads0 = threadSwitches(pid);
    QThread::sleep(static_cast<unsigned long>(pauseSeconds));
    const qint64 ticks1 = cpuTicks(pid);
    const qint64 mainSwitches1 =
        statusField(readProc(pid, QStringLiteral("status")), "voluntary_ctxt_switches");
    const auto threads1 = threadSwitches(pid);

    const double seconds = pauseSeconds;
    const double cpuPercent =
        100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    report("CPU while paused", cpuPercent, "%", {0.0}, 3);
    report("voluntary context switches/s, main thread",
           static_cast<double>(mainSwitches1 - mainSwitches0) / seconds, "/s", {1.0}, 2);
    qint64 allSwitches = 0;
    for (const auto& [tid, after] : threads1) {
        const auto before = threads0.find(tid);
        const qint64 delta = after.voluntary - (before == threads0.end() ? 0 : before->second.voluntary);
        allSwitches += delta;
        if (delta > 0)
            std::printf("    thread %-8s %-16s %6lld switches\n", qPrintable(tid), qPrintable(after.name),
                        static_cast<long long>(delta));
    }
    std::printf("  %-44s %10.2f /s\n", "voluntary context switches/s, all threads",
                static_cast<double>(allSwitches) / seconds);

    const int exitStatus = stopProcess(process);
    std::printf("\nExit status after SIGTERM: %d\n", exitStatus);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !qEnvironmentVariableIsSet("VANTLE_BENCH_NO_BUS")) {
        // Re-run inside a private session bus.
        std::vector<char*> arguments{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        qputenv("VANTLE_BENCH_NO_BUS", "1");
        execvp("dbus-run-session", arguments.data());
        std::perror("dbus-run-session");
        return 1;
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Starts to time per kind."), QStringLiteral("n"),
                      QStringLiteral("7")});
    parser.addOption({QStringLiteral("play-seconds"),
                      QStringLiteral("Seconds of playing before RSS is read."), QStringLiteral("s"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("pause-seconds"), QStringLiteral("Seconds measured while paused."),
                      QStringLiteral("s"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("exe"), QStringLiteral("The vantle executable."), QStringLiteral("path"),
                      QStringLiteral(VANTLE_EXE)});
    parser.process(app);
    const QString exe = parser.value(QStringLiteral("exe"));
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantle-bench-work-XXXXXX"));
    const QString registry = work.path() + QStringLiteral("/gst-registry.bin");
    VTFakeStation station({
        {QStringLiteral("2001"), QStringLiteral("a1b2"), QStringLiteral("Long Song"),
         QStringLiteral("Artist"), QStringLiteral("Album"), 180.0},
        {QStringLiteral("2002"), QStringLiteral("c3d4"), QStringLiteral("Second Song"),
         QStringLiteral("Artist"), QStringLiteral("Album"), 180.0},
    });

    std::printf("vantle start-up benchmark: %s\n\n", qPrintable(exe));
    {
        // Warm-up: GStreamer scans its plugins into the shared registry once.
        Home home;
        timeOneStart(exe, station, home, station.writeConfig(home.dir.path()), registry);
    }
    std::vector<StartFigures> firstStarts, laterStarts;
    for (int i = 0; i < runs; ++i) {
        Home home;
        const QString config = station.writeConfig(home.dir.path());
        firstStarts.push_back(timeOneStart(exe, station, home, config, registry));
        laterStarts.push_back(timeOneStart(exe, station, home, config, registry));
    }
    printStarts("First starts, fresh home (playlist/audio", firstStarts);
    printStarts("\nLater starts, same home (playlist/audio", laterStarts);

    longRun(exe, station, registry, parser.value(QStringLiteral("play-seconds")).toInt(),
            parser.value(QStringLiteral("pause-seconds")).toInt());
    return 0;
}
