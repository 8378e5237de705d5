// Start-up, memory and idle figures of the vantle executable against a local station, each beside
// its floor measured in the same run: a bare `gst-launch-1.0 playbin` playing the same MP3 with the
// same decoder Vantle uses (mpg123) to the same fake sink.
//
//   - process start to the first audio request, Vantle (first starts in a fresh home, later
//     starts in the same home, starts with a stored login, and with a display) against the bare
//     pipeline's own start to its request; the ratio of the medians. The stored login is sealed
//     under a key in a gnome-keyring-daemon that the benchmark runs on its bus (plain JSON with
//     --no-keyring, or where the daemon is missing);
//   - resident memory, threads and open files after playing for a while, Vantle headless and
//     with a display, each beside a bare pipeline playing at the same time;
//   - CPU time and voluntary context switches per second while paused;
//   - growth of the resident set over many songs (played through a sink that does not wait for
//     the clock, so a song lasts milliseconds), with the cover requests per song.
//
// Every figure comes with its spread (min - median - max over the runs), and the start ratios also
// pair by pair (each run's Vantle start over the bare start of the same turn). First it prints what
// the figures depend on: the cores this process may use and the load of the machine, GStreamer's
// plugins and features in the registry both sides read, the registry file's state (made by the
// warm-up, rescanned or not during the runs), and the media (length, bit rate, size).
//
// Usage: vantle_startup_bench [--runs N] [--rounds N] [--play-seconds S] [--pause-seconds S]
//                             [--songs N] [--no-display] [--no-keyring] [--breakdown] [--exe PATH]
// It needs a session bus for MPRIS (the pause goes through it); without one it re-runs itself
// inside dbus-run-session. GStreamer's plugin registry is kept in one file for all runs and every
// child has the same HOME, so its one-time scan (done in a warm-up run) counts for neither side.
// The display is a private Xvfb.

#include "VTBenchBus.h"
#include "VTBenchReport.h"
#include "VTFakeStation.h"
#include "VTProcessFigures.h"
#include "platform/secret/VTSecretServiceKeyStore.h"
#include "service/VTCookieCipher.h"
#include "service/VTCookieStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

// The decoder both sides use: Vantle ranks mpg123 first, and so does the bare pipeline here.
const QString kDecoderRank = QStringLiteral("mpg123audiodec:256");
const QString kSink = QStringLiteral("fakesink sync=true");
int breakdownLines = 25;
constexpr int kKbps = 192;
constexpr double kSongSeconds = 180.0; // the timed songs

using Goal = VTBenchReport::Goal;

void report(const char* name, double value, const char* unit, const Goal& goal, int decimals = 1) {
    VTBenchReport::figure(name, value, unit, goal, decimals, "ok");
}

void line(const char* name, double value, const char* unit, int decimals = 1) {
    std::printf("  %-50s %10.*f %s\n", name, decimals, value, unit);
}

// "min - median - max" of the values.
QString spread(std::vector<double> values, int decimals = 1) {
    if (values.empty())
        return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 - %2 - %3")
        .arg(values.front(), 0, 'f', decimals)
        .arg(VTProcessFigures::median(values), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

void spreadLine(const char* name, const std::vector<double>& values, const char* unit, int decimals = 1) {
    std::printf("  %-50s %s %s\n", name, qPrintable(spread(values, decimals)), unit);
}

// The 1-, 5- and 15-minute load averages of the machine.
QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QString::fromUtf8(fields.mid(0, 3).join(' '));
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// A file's size and modification time, to tell whether GStreamer rewrote it.
struct FileState {
    bool exists = false;
    qint64 bytes = 0;
    QDateTime modified;
    static FileState of(const QString& path) {
        const QFileInfo info(path);
        return {info.exists(), info.exists() ? info.size() : 0,
                info.exists() ? info.lastModified() : QDateTime()};
    }
    bool operator==(const FileState& other) const {
        return exists == other.exists && bytes == other.bytes && modified == other.modified;
    }
};

// A fresh home with the folders XDG asks for; the child gets it through its environment.
struct Home {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vantle-bench-XXXXXX")};
    Home() {
        for (const char* sub : {".config", ".local/share", ".cache", "runtime"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// What every child gets: the shared registry, one HOME, the decoder rank and the sink; a display
// or none.
struct Launch {
    QString registry;
    // GStreamer keeps some plugins' entries in the registry only for the $HOME they were scanned
    // with (libvisual's, for one) and rescans them in a helper process whenever it changes, which
    // costs tens of milliseconds. Every child gets this HOME, so the registry stays valid for all;
    // a fresh home is fresh in its XDG folders, where Vantle keeps everything.
    QString home;
    QString display; // ":N", empty for headless
    QString sink = kSink;
};

QProcessEnvironment environment(const Launch& launch, const Home* home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), launch.home);
    if (home) {
        const QString path = home->dir.path();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path + QStringLiteral("/runtime"));
    }
    env.insert(QStringLiteral("GST_REGISTRY"), launch.registry);
    env.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), kDecoderRank);
    env.insert(QStringLiteral("VANTLE_AUDIO_SINK"), launch.sink);
    env.remove(QStringLiteral("VANTLE_CONFIG"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (launch.display.isEmpty()) {
        env.remove(QStringLiteral("DISPLAY"));
    } else {
        env.insert(QStringLiteral("DISPLAY"), launch.display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    return env;
}

// "N plugins, M features" of the registry the children read, as gst-inspect-1.0 counts them with
// their environment (it rewrites the registry file only when the plugins changed).
QString registryCount(const Launch& launch) {
    QProcess inspect;
    QProcessEnvironment env = environment(launch, nullptr);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    inspect.setProcessEnvironment(env);
    inspect.setStandardErrorFile(QProcess::nullDevice());
    inspect.start(QStandardPaths::findExecutable(QStringLiteral("gst-inspect-1.0")), {});
    if (!inspect.waitForFinished(60000))
        return QStringLiteral("? (gst-inspect-1.0 did not finish)");
    const QList<QByteArray> lines = inspect.readAllStandardOutput().trimmed().split('\n');
    const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last();
    const int at = last.indexOf("Total count: ");
    return at >= 0 ? QString::fromUtf8(last.mid(at + 13)) : QStringLiteral("? (no count)");
}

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
    if (process.state() == QProcess::NotRunning)
        return -1;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Starts Vantle (headless unless the launch has a display) against the station, its output
// discarded; the station's clock starts with the process.
void startVantle(QProcess& process, const QString& exe, VTFakeStation& station, const Home& home,
                 const QString& config, const Launch& launch) {
    process.setProgram(exe);
    QStringList arguments{QStringLiteral("--config"), config};
    if (launch.display.isEmpty())
        arguments.prepend(QStringLiteral("--headless"));
    process.setArguments(arguments);
    process.setProcessEnvironment(environment(launch, &home));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer origin;
    origin.start();
    station.setOrigin(origin);
    process.start();
}

// The tray floor (vantle_tray_floor, built beside the benchmark), set by main.
QString trayFloorExe;

// The floor: gst-launch-1.0 playbin on one song of the station, with the same registry, decoder
// rank and sink; with a display, the tray floor: a minimal Qt Widgets program with a tray icon
// that starts the same playbin at once (its sink from the same $VANTLE_AUDIO_SINK).
void startBare(QProcess& process, VTFakeStation& station, const QString& url, const Launch& launch) {
    if (launch.display.isEmpty()) {
        process.setProgram(QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")));
        process.setArguments({QStringLiteral("-q"), QStringLiteral("playbin"), QStringLiteral("uri=") + url,
                              QStringLiteral("audio-sink=") + launch.sink});
    } else {
        process.setProgram(trayFloorExe);
        process.setArguments({url});
    }
    process.setProcessEnvironment(environment(launch, nullptr));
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

// What a start leaves behind for a moment after it ended (the station still sending its song, the
// display server dropping its client) slowed the start after it: a start with a display timed
// right after the tray floor took about 15-20 ms more than one timed after a headless start,
// and 400 ms later it did not. Every start waits this long after the one before it.
constexpr int kSettleMs = 400;

StartFigures timeStart(QProcess& process, VTFakeStation& station) {
    StartFigures figures;
    if (process.waitForStarted(5000) && waitUntil([&] { return station.firstAudioMs() >= 0; }, 15000)) {
        figures.playlistMs = station.firstPlaylistMs();
        figures.audioMs = station.firstAudioMs();
    }
    stopProcess(process);
    QThread::msleep(kSettleMs);
    return figures;
}

std::vector<double> column(const std::vector<StartFigures>& runs, qint64 StartFigures::*field) {
    std::vector<double> values;
    for (const StartFigures& run : runs)
        if (run.*field >= 0)
            values.push_back(static_cast<double>(run.*field));
    return values;
}

void printRuns(const char* label, const std::vector<StartFigures>& runs, bool withPlaylist) {
    std::printf("  %-22s", label);
    for (const StartFigures& run : runs) {
        if (withPlaylist)
            std::printf(" %lld/%lld", static_cast<long long>(run.playlistMs),
                        static_cast<long long>(run.audioMs));
        else
            std::printf(" %lld", static_cast<long long>(run.audioMs));
    }
    std::printf("\n");
}

struct ThreadSwitches {
    QString name;
    qint64 voluntary = 0;
};

std::map<QString, ThreadSwitches> threadSwitches(qint64 pid) {
    std::map<QString, ThreadSwitches> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = VTProcessFigures::readProc(pid, QStringLiteral("task/%1/status").arg(tid));
        ThreadSwitches entry;
        entry.name =
            QString::fromUtf8(VTProcessFigures::readProc(pid, QStringLiteral("task/%1/comm").arg(tid)))
                .trimmed();
        entry.voluntary = VTProcessFigures::statusField(status, "voluntary_ctxt_switches");
        threads[tid] = entry;
    }
    return threads;
}

void printThreadNames(qint64 pid, const char* label) {
    std::map<QString, int> names;
    for (const auto& [tid, entry] : threadSwitches(pid))
        ++names[entry.name];
    std::printf("    threads of %s:", label);
    for (const auto& [name, count] : names)
        std::printf(" %s%s", qPrintable(name),
                    count > 1 ? qPrintable(QStringLiteral(" x%1").arg(count)) : "");
    std::printf("\n");
}

bool mprisCall(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.vantle"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// A Secret Service of the benchmark's own (a keyring daemon with a home of its own, its login
// keyring unlocked) on the benchmark's bus; absent when the daemon cannot start.
class Keyring {
public:
    bool start() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty() || !home_.dir.isValid())
            return false;
        process_.setProgram(daemon);
        process_.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString path = home_.dir.path();
        env.insert(QStringLiteral("HOME"), path);
        env.insert(QStringLiteral("XDG_DATA_HOME"), path + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path + QStringLiteral("/runtime"));
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
        if (!process_.waitForStarted(5000))
            return false;
        process_.write("bench password");
        process_.waitForBytesWritten(5000); // no event loop runs here to send it
        process_.closeWriteChannel();
        return waitUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.secrets"));
            },
            15000);
    }
    ~Keyring() { stopProcess(process_); }

private:
    struct Home home_;
    QProcess process_;
};

// A login cookie stored in `home` as Vantle keeps it: sealed when a keyring runs, else plain.
bool storeLogin(const Home& home, bool sealed) {
    const QString file = home.dir.path() + QStringLiteral("/.local/share/vantle/cookies.json");
    VTCookieStore store;
    store.setStorageFile(file);
    if (sealed)
        store.setKeyStore(std::make_shared<VTSecretServiceKeyStore>(std::chrono::seconds(15)));
    QNetworkCookie cookie("dbcl2", "\"1000001:benchtoken\"");
    cookie.setDomain(QStringLiteral(".bench.invalid")); // sent nowhere, deleted by no logout
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
    store.setCookie(cookie);
    QFile written(file);
    return written.open(QIODevice::ReadOnly) && VTCookieCipher::isSealed(written.readAll()) == sealed;
}

// A private X display for the runs with one; absent when Xvfb cannot start.
class VirtualDisplay {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int n = 120 + static_cast<int>(getpid() % 200); n < 520; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            process_.setProgram(xvfb);
            process_.setArguments({QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                   QStringLiteral("0"), QStringLiteral("1280x800x24"),
                                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            process_.setStandardOutputFile(QProcess::nullDevice());
            process_.setStandardErrorFile(QProcess::nullDevice());
            process_.start();
            if (process_.waitForStarted(5000) &&
                waitUntil([n] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)); },
                          10000) &&
                process_.state() == QProcess::Running) {
                name_ = QStringLiteral(":%1").arg(n);
                return true;
            }
            stopProcess(process_);
        }
        return false;
    }
    ~VirtualDisplay() { stopProcess(process_); }
    QString name() const { return name_; }

private:
    QProcess process_;
    QString name_;
};

struct MemoryRound {
    VTProcessFigures::Snapshot vantle;
    VTProcessFigures::Snapshot bare;
    QString vantleDecoder;
    QString bareDecoder;
};

// Vantle and a bare pipeline play side by side (so whatever else the machine does weighs on both)
// for playSeconds; then both are read. `whilePlaying` runs on Vantle's process before it stops.
std::optional<MemoryRound> memoryRound(const QString& exe, VTFakeStation& station, const QString& url,
                                       const Launch& launch, int playSeconds, bool breakdown,
                                       const std::function<void(qint64 pid)>& whilePlaying = {}) {
    Home home;
    const QString config = station.writeConfig(home.dir.path());
    QProcess bare;
    startBare(bare, station, url, launch);
    const bool bareStarted =
        bare.waitForStarted(5000) && waitUntil([&] { return station.firstAudioMs() >= 0; }, 15000);
    QProcess vantle;
    startVantle(vantle, exe, station, home, config, launch);
    if (!bareStarted || !vantle.waitForStarted(5000) ||
        !waitUntil([&] { return station.firstAudioMs() >= 0; }, 15000) ||
        !waitUntil([] { return VTBenchBus::playbackStatus() == QLatin1String("Playing"); }, 10000)) {
        std::printf("  a player did not start playing\n");
        stopProcess(vantle);
        stopProcess(bare);
        return std::nullopt;
    }
    QThread::sleep(static_cast<unsigned long>(playSeconds));
    MemoryRound round;
    round.vantle = VTProcessFigures::snapshot(vantle.processId());
    round.bare = VTProcessFigures::snapshot(bare.processId());
    round.vantleDecoder = VTProcessFigures::mp3Decoder(vantle.processId());
    round.bareDecoder = VTProcessFigures::mp3Decoder(bare.processId());
    if (breakdown) {
        VTProcessFigures::printBreakdown(
            vantle.processId(), launch.display.isEmpty() ? "Vantle headless" : "Vantle with a display",
            breakdownLines);
        VTProcessFigures::printBreakdown(bare.processId(),
                                         launch.display.isEmpty() ? "the bare pipeline" : "the tray floor",
                                         breakdownLines);
        printThreadNames(vantle.processId(), "Vantle");
        printThreadNames(bare.processId(), launch.display.isEmpty() ? "the bare pipeline" : "the tray floor");
    }
    const bool bothRunning = vantle.state() == QProcess::Running && bare.state() == QProcess::Running;
    stopProcess(bare);
    if (bothRunning && whilePlaying)
        whilePlaying(vantle.processId());
    const int status = stopProcess(vantle);
    if (!bothRunning) {
        std::printf("  a player ended before it was read\n");
        return std::nullopt;
    }
    if (whilePlaying)
        std::printf("\n  Exit status after SIGTERM: %d\n", status);
    return round;
}

void printMemory(const char* label, const std::vector<MemoryRound>& rounds, double ratioGoal, double mibGoal,
                 const char* floor = "bare pipeline") {
    std::vector<double> vantleRss, bareRss, ratios, threads, bareThreads, files, bareFiles;
    std::printf("\n%s (%zu rounds; RSS MiB, threads, open files, MP3 decoder):\n", label, rounds.size());
    for (const MemoryRound& r : rounds) {
        std::printf("  Vantle %6.1f %3d %3d %-7s | %s %6.1f %3d %3d %-7s | ratio %.2f\n", r.vantle.rssMiB,
                    r.vantle.threads, r.vantle.openFiles, qPrintable(r.vantleDecoder), floor, r.bare.rssMiB,
                    r.bare.threads, r.bare.openFiles, qPrintable(r.bareDecoder),
                    r.vantle.rssMiB / r.bare.rssMiB);
        vantleRss.push_back(r.vantle.rssMiB);
        bareRss.push_back(r.bare.rssMiB);
        ratios.push_back(r.vantle.rssMiB / r.bare.rssMiB);
        threads.push_back(r.vantle.threads);
        bareThreads.push_back(r.bare.threads);
        files.push_back(r.vantle.openFiles);
        bareFiles.push_back(r.bare.openFiles);
    }
    spreadLine("Vantle resident memory (VmRSS, min - median - max)", vantleRss, "MiB");
    std::printf(
        "  %-50s %s MiB\n",
        qPrintable(QStringLiteral("%1 resident memory (min - median - max)").arg(QLatin1String(floor))),
        qPrintable(spread(bareRss)));
    spreadLine("resident memory ratio, round by round", ratios, "x", 2);
    if (ratioGoal > 0)
        report(qPrintable(QStringLiteral("resident memory, Vantle / %1 (median)").arg(QLatin1String(floor))),
               VTProcessFigures::median(ratios), "x", {ratioGoal}, 2);
    else
        line("resident memory, Vantle / bare pipeline (median)", VTProcessFigures::median(ratios), "x", 2);
    if (mibGoal > 0)
        report("Vantle resident memory (median)", VTProcessFigures::median(vantleRss), "MiB", {mibGoal});
    std::printf("  %-50s %4.0f / %-4.0f (%s %.0f / %.0f)\n", "threads / open files (median)",
                VTProcessFigures::median(threads), VTProcessFigures::median(files), floor,
                VTProcessFigures::median(bareThreads), VTProcessFigures::median(bareFiles));
}

// CPU and wake-ups of a playing Vantle after an MPRIS pause.
void measurePaused(qint64 pid, int pauseSeconds) {
    if (!mprisCall(QStringLiteral("Pause"))) {
        std::printf("the MPRIS Pause call failed\n");
        return;
    }
    // The fade-out takes about 1.3 s; let everything that follows a pause settle.
    waitUntil([] { return VTBenchBus::playbackStatus() == QLatin1String("Paused"); }, 10000);
    QThread::sleep(3);

    std::printf("\nPaused for %d s\n", pauseSeconds);
    const qint64 ticks0 = VTProcessFigures::cpuTicks(pid);
    const qint64 mainSwitches0 = VTProcessFigures::statusField(
        VTProcessFigures::readProc(pid, QStringLiteral("status")), "voluntary_ctxt_switches");
    const auto threads0 = threadSwitches(pid);
    QThread::sleep(static_cast<unsigned long>(pauseSeconds));
    const qint64 ticks1 = VTProcessFigures::cpuTicks(pid);
    const qint64 mainSwitches1 = VTProcessFigures::statusField(
        VTProcessFigures::readProc(pid, QStringLiteral("status")), "voluntary_ctxt_switches");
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
    line("voluntary context switches/s, all threads", static_cast<double>(allSwitches) / seconds, "/s", 2);
}

// Many songs through a sink that does not wait for the clock: every song starts, loads its cover,
// is recorded and ends within milliseconds, so a day's songs pass in a minute.
void growthRun(const QString& exe, const Launch& base, int songs, bool breakdown) {
    VTFakeStation station({
        {QStringLiteral("3001"), QStringLiteral("g1"), QStringLiteral("Short One"), QStringLiteral("Artist"),
         QStringLiteral("Album"), 8.0, kKbps},
        {QStringLiteral("3002"), QStringLiteral("g2"), QStringLiteral("Short Two"), QStringLiteral("Artist"),
         QStringLiteral("Album"), 8.0, kKbps},
        {QStringLiteral("3003"), QStringLiteral("g3"), QStringLiteral("Short Three"),
         QStringLiteral("Artist"), QStringLiteral("Album"), 8.0, kKbps},
    });
    Launch launch = base;
    launch.sink = QStringLiteral("fakesink sync=false");
    Home home;
    const QString config = station.writeConfig(home.dir.path());
    QProcess vantle;
    startVantle(vantle, exe, station, home, config, launch);
    const qint64 pid = vantle.waitForStarted(5000) ? vantle.processId() : -1;
    std::printf("\nGrowth over %d songs (8 s songs played without waiting for the clock)\n", songs);
    const int warmUp = 20;
    if (pid < 0 || !waitUntil([&] { return station.audioRequestCount() >= warmUp; }, 60000)) {
        std::printf("  the program did not play %d songs\n", warmUp);
        stopProcess(vantle);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<int, double>> samples;
    samples.emplace_back(station.audioRequestCount(), VTProcessFigures::snapshot(pid).rssMiB);
    for (int next = warmUp + 100; next <= warmUp + songs; next += 100) {
        if (!waitUntil(
                [&] { return station.audioRequestCount() >= next || vantle.state() != QProcess::Running; },
                600000) ||
            vantle.state() != QProcess::Running) {
            std::printf("  the program stopped after %d songs\n", station.audioRequestCount());
            break;
        }
        samples.emplace_back(station.audioRequestCount(), VTProcessFigures::snapshot(pid).rssMiB);
    }
    const int played = samples.back().first - samples.front().first;
    for (const auto& [count, rss] : samples)
        std::printf("  after %5d songs %8.2f MiB\n", count, rss);
    if (samples.size() >= 2 && played > 0) {
        const double perHundred = (samples.back().second - samples.front().second) * 100.0 / played;
        report("growth of the resident set per 100 songs", perHundred, "MiB", {0.3}, 3);
        if (samples.size() >= 3) {
            const auto& a = samples[samples.size() - 2];
            const auto& b = samples.back();
            line("  of it over the last 100 songs", (b.second - a.second) * 100.0 / (b.first - a.first),
                 "MiB", 3);
        }
        // Counted over the whole run: every song's audio is requested before its cover, so the
        // song that just started may not have asked yet.
        const int allSongs = station.audioRequestCount();
        const int allCovers = station.coverRequestCount();
        std::printf("  %-50s %10d / %d\n", "cover requests / songs started (whole run)", allCovers, allSongs);
        report("cover requests per song", allSongs > 0 ? static_cast<double>(allCovers) / allSongs : 0, "",
               {1.0}, 3);
        line("songs per second", played / (clock.elapsed() / 1000.0), "/s");
    }
    if (breakdown)
        VTProcessFigures::printBreakdown(pid, "Vantle after the songs", 15);
    stopProcess(vantle);
}

} // namespace

int main(int argc, char** argv) {
    VTBenchBus::ensure(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Starts to time per kind."), QStringLiteral("n"),
                      QStringLiteral("9")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Memory rounds per mode."),
                      QStringLiteral("n"), QStringLiteral("3")});
    parser.addOption({QStringLiteral("play-seconds"),
                      QStringLiteral("Seconds of playing before RSS is read."), QStringLiteral("s"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("pause-seconds"), QStringLiteral("Seconds measured while paused."),
                      QStringLiteral("s"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("songs"), QStringLiteral("Songs of the growth run (0: none)."),
                      QStringLiteral("n"), QStringLiteral("300")});
    parser.addOption({QStringLiteral("no-display"), QStringLiteral("Skip the runs with a display.")});
    parser.addOption(
        {QStringLiteral("no-keyring"),
         QStringLiteral("Store the login of the stored-login starts as plain JSON, with no keyring.")});
    parser.addOption({QStringLiteral("breakdown"), QStringLiteral("Print where the resident set is.")});
    parser.addOption({QStringLiteral("order"),
                      QStringLiteral("Where the bare start goes in each turn: bare-first or bare-last."),
                      QStringLiteral("order"), QStringLiteral("bare-first")});
    parser.addOption({QStringLiteral("breakdown-lines"), QStringLiteral("Mappings the breakdown names."),
                      QStringLiteral("n"), QStringLiteral("25")});
    parser.addOption({QStringLiteral("exe"), QStringLiteral("The vantle executable."), QStringLiteral("path"),
                      QStringLiteral(VANTLE_EXE)});
    parser.addOption({QStringLiteral("tray-floor"), QStringLiteral("The tray floor program."),
                      QStringLiteral("path"), QStringLiteral(TRAY_FLOOR_EXE)});
    parser.process(app);
    const QString exe = parser.value(QStringLiteral("exe"));
    trayFloorExe = parser.value(QStringLiteral("tray-floor"));
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int rounds = std::max(0, parser.value(QStringLiteral("rounds")).toInt());
    const bool breakdown = parser.isSet(QStringLiteral("breakdown"));
    breakdownLines = std::max(1, parser.value(QStringLiteral("breakdown-lines")).toInt());

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantle-bench-work-XXXXXX"));
    Launch headless;
    headless.registry = work.path() + QStringLiteral("/gst-registry.bin");
    headless.home = work.path() + QStringLiteral("/home");
    QDir(work.path()).mkpath(QStringLiteral("home"));
    std::unique_ptr<VirtualDisplay> display;
    Launch withDisplay = headless;
    if (!parser.isSet(QStringLiteral("no-display"))) {
        display = std::make_unique<VirtualDisplay>();
        if (display->start()) {
            withDisplay.display = display->name();
        } else {
            std::printf("(no Xvfb: the runs with a display are left out)\n");
            display.reset();
        }
    }

    VTFakeStation station({
        {QStringLiteral("2001"), QStringLiteral("a1b2"), QStringLiteral("Long Song"),
         QStringLiteral("Artist"), QStringLiteral("Album"), kSongSeconds, kKbps},
        {QStringLiteral("2002"), QStringLiteral("c3d4"), QStringLiteral("Second Song"),
         QStringLiteral("Artist"), QStringLiteral("Album"), kSongSeconds, kKbps},
    });
    const QString url = station.audioUrl(QStringLiteral("2001"));

    std::printf("vantle start-up benchmark: %s\n", qPrintable(exe));
    std::printf("floor: gst-launch-1.0 playbin, same %d kbps MP3, rank %s, sink \"%s\"\n", kKbps,
                qPrintable(kDecoderRank), qPrintable(kSink));
    std::printf("floor with a display: %s (a tray icon, the same playbin at once)\n\n",
                qPrintable(trayFloorExe));
    std::printf("What the figures depend on:\n");
    std::printf("  %-50s %d usable of %ld online\n", "cores", usableCores(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("  %-50s %s\n", "load average (1, 5, 15 min) before", qPrintable(loadAverage()));
    std::printf("  %-50s MP3, %.0f s at %d kbps CBR (%.1f MB); the start figures end at its first "
                "request\n",
                "media", kSongSeconds, kKbps, kSongSeconds * kKbps * 1000 / 8 / 1e6);
    const bool bareFirst = parser.value(QStringLiteral("order")) != QLatin1String("bare-last");
    std::printf("  %-50s %d ms after every start\n", "pause before the next start", kSettleMs);
    std::printf("  %-50s %s\n", "order in each turn",
                bareFirst ? "bare, fresh home, same home, stored login, display"
                          : "fresh home, same home, stored login, display, bare");
    const FileState registryBefore = FileState::of(headless.registry);
    std::printf("  %-50s %s\n", "GStreamer registry file", qPrintable(headless.registry));
    std::printf("  %-50s %s\n", "  before the warm-up",
                registryBefore.exists ? "present" : "absent: the warm-up's first start scans the plugins");
    {
        // Warm-up: GStreamer scans its plugins into the shared registry once; the disk cache
        // warms for both sides. Its times show what a cold registry costs.
        Home home;
        QProcess process;
        startVantle(process, exe, station, home, station.writeConfig(home.dir.path()), headless);
        const StartFigures vantleCold = timeStart(process, station);
        QProcess bare;
        startBare(bare, station, url, headless);
        const StartFigures bareWarm = timeStart(bare, station);
        std::printf("  %-50s Vantle %lld ms (scanning), then bare pipeline %lld ms\n",
                    "  warm-up starts to the first audio request", static_cast<long long>(vantleCold.audioMs),
                    static_cast<long long>(bareWarm.audioMs));
    }
    const FileState registryWarm = FileState::of(headless.registry);
    std::printf("  %-50s %s, %.0f KiB\n", "  after the warm-up", qPrintable(registryCount(headless)),
                registryWarm.bytes / 1024.0);
    if (!(FileState::of(headless.registry) == registryWarm))
        std::printf("  %-50s\n", "  (gst-inspect-1.0 rewrote it: the plugins changed)");
    const FileState registryCounted = FileState::of(headless.registry);
    std::printf("\n");
    std::unique_ptr<Keyring> keyring;
    if (!parser.isSet(QStringLiteral("no-keyring"))) {
        keyring = std::make_unique<Keyring>();
        if (!keyring->start()) {
            std::printf("(no gnome-keyring-daemon: the stored login is plain JSON)\n");
            keyring.reset();
        }
    }
    // The kinds take turns, so a busy moment of the machine weighs on all alike.
    std::vector<StartFigures> bareStarts, firstStarts, laterStarts, loginStarts, displayStarts, trayStarts;
    const auto bareStart = [&] {
        QProcess bare;
        startBare(bare, station, url, headless);
        bareStarts.push_back(timeStart(bare, station));
    };
    for (int i = 0; i < runs; ++i) {
        if (bareFirst)
            bareStart();
        Home home;
        const QString config = station.writeConfig(home.dir.path());
        for (auto* starts : {&firstStarts, &laterStarts}) {
            QProcess process;
            startVantle(process, exe, station, home, config, headless);
            starts->push_back(timeStart(process, station));
        }
        {
            // A later start, as "same home", with a login stored after the first.
            Home loginHome;
            const QString loginConfig = station.writeConfig(loginHome.dir.path());
            QProcess first;
            startVantle(first, exe, station, loginHome, loginConfig, headless);
            timeStart(first, station);
            if (!storeLogin(loginHome, keyring != nullptr)) {
                std::printf("  the stored login could not be written\n");
            } else {
                QProcess process;
                startVantle(process, exe, station, loginHome, loginConfig, headless);
                loginStarts.push_back(timeStart(process, station));
            }
        }
        if (display) {
            // The tray floor goes where the bare pipeline goes in the turn: just before or after.
            const auto trayStart = [&] {
                QProcess tray;
                startBare(tray, station, url, withDisplay);
                trayStarts.push_back(timeStart(tray, station));
            };
            if (bareFirst)
                trayStart();
            Home displayHome;
            QProcess process;
            startVantle(process, exe, station, displayHome, station.writeConfig(displayHome.dir.path()),
                        withDisplay);
            displayStarts.push_back(timeStart(process, station));
            if (!bareFirst)
                trayStart();
        }
        if (!bareFirst)
            bareStart();
    }
    std::printf("Process start to the first audio request (%d runs each; ms, Vantle playlist/audio):\n",
                runs);
    printRuns("bare pipeline", bareStarts, false);
    printRuns("Vantle, fresh home", firstStarts, true);
    printRuns("Vantle, same home", laterStarts, true);
    printRuns(keyring ? "Vantle, login in keyring" : "Vantle, plain login", loginStarts, true);
    if (display) {
        printRuns("tray floor", trayStarts, false);
        printRuns("Vantle with a display", displayStarts, true);
    }
    const double bareMs = VTProcessFigures::median(column(bareStarts, &StartFigures::audioMs));
    line("bare pipeline: first audio request (median)", bareMs, "ms");
    spreadLine("bare pipeline: first audio request", column(bareStarts, &StartFigures::audioMs), "ms");
    const std::pair<const char*, const std::vector<StartFigures>*> kinds[] = {
        {"fresh home", &firstStarts},
        {"same home", &laterStarts},
        {keyring ? "stored login sealed in a keyring" : "stored login, plain", &loginStarts},
        {"with a display", &displayStarts}};
    for (const auto& [kind, starts] : kinds) {
        if (starts->empty())
            continue;
        const double playlist = VTProcessFigures::median(column(*starts, &StartFigures::playlistMs));
        const double audio = VTProcessFigures::median(column(*starts, &StartFigures::audioMs));
        std::printf("  Vantle, %s:\n", kind);
        line("  first playlist request (median)", playlist, "ms");
        line("  first audio request (median)", audio, "ms");
        line("  playlist request to audio request (median)", audio - playlist, "ms");
        spreadLine("  first audio request", column(*starts, &StartFigures::audioMs), "ms");
        std::vector<double> pairs; // each turn's start over the bare start of the same turn
        for (size_t i = 0; i < starts->size() && i < bareStarts.size(); ++i)
            if ((*starts)[i].audioMs >= 0 && bareStarts[i].audioMs > 0)
                pairs.push_back(static_cast<double>((*starts)[i].audioMs) / bareStarts[i].audioMs);
        spreadLine("  ratio turn by turn", pairs, "x", 2);
        // With a display the goal is against the tray floor (below); this ratio is for comparison.
        if (starts == &displayStarts)
            line("  first audio request, Vantle / bare pipeline", audio / bareMs, "x", 2);
        else
            report("  first audio request, Vantle / bare pipeline", audio / bareMs, "x", {1.3}, 2);
        if (column(*starts, &StartFigures::audioMs).size() != starts->size())
            std::printf("  some runs never reached the station\n");
    }
    if (display) {
        const double trayMs = VTProcessFigures::median(column(trayStarts, &StartFigures::audioMs));
        const double audio = VTProcessFigures::median(column(displayStarts, &StartFigures::audioMs));
        std::printf("  Vantle with a display against the tray floor:\n");
        spreadLine("  tray floor: first audio request", column(trayStarts, &StartFigures::audioMs), "ms");
        spreadLine("  Vantle with a display: first audio request",
                   column(displayStarts, &StartFigures::audioMs), "ms");
        std::vector<double> pairs;
        for (size_t i = 0; i < displayStarts.size() && i < trayStarts.size(); ++i)
            if (displayStarts[i].audioMs >= 0 && trayStarts[i].audioMs > 0)
                pairs.push_back(static_cast<double>(displayStarts[i].audioMs) / trayStarts[i].audioMs);
        spreadLine("  ratio turn by turn", pairs, "x", 2);
        report("  first audio request, Vantle with a display / tray floor", audio / trayMs, "x", {1.15}, 2);
    }

    std::printf("  %-50s %s\n", "registry file during the timed starts",
                FileState::of(headless.registry) == registryCounted
                    ? "unchanged (no rescan)"
                    : "rewritten (a start rescanned plugins: the figures include it)");
    std::printf("  %-50s %s\n", "load average (1, 5, 15 min) after the starts", qPrintable(loadAverage()));

    if (rounds > 0) {
        const int playSeconds = parser.value(QStringLiteral("play-seconds")).toInt();
        const int pauseSeconds = parser.value(QStringLiteral("pause-seconds")).toInt();
        std::printf("\nPlaying for %d s beside a bare pipeline\n", playSeconds);
        std::vector<MemoryRound> headlessRounds;
        for (int i = 0; i < rounds; ++i) {
            // The last round goes on into the pause.
            std::function<void(qint64)> thenPause;
            if (i == rounds - 1)
                thenPause = [pauseSeconds](qint64 pid) { measurePaused(pid, pauseSeconds); };
            if (auto r =
                    memoryRound(exe, station, url, headless, playSeconds, breakdown && i == 0, thenPause))
                headlessRounds.push_back(*r);
        }
        printMemory("Headless", headlessRounds, 1.4, 0);
        if (display) {
            std::vector<MemoryRound> displayRounds;
            for (int i = 0; i < rounds; ++i)
                if (auto r = memoryRound(exe, station, url, withDisplay, playSeconds, breakdown && i == 0))
                    displayRounds.push_back(*r);
            printMemory("With a display, beside the tray floor", displayRounds, 1.15, 72, "tray floor");
        }
    }

    const int songs = parser.value(QStringLiteral("songs")).toInt();
    if (songs > 0)
        growthRun(exe, headless, songs, breakdown);
    return 0;
}
