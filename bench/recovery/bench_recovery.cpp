// How soon the music comes back by itself when the station returns after an outage.
//
// Headless Vantle plays from the demo station on a fixed port; once a song starts, the station is
// stopped for a while (10 s and 60 s, several rounds each), then started again on the same port,
// and the time from its return (its "listening" line) to the next "Playing: " line is taken. No
// one touches the program meanwhile. Two conditions run side by side, each with its own station,
// home and private system bus:
//
//   connectivity reported  a NetworkManager stand-in on the private system bus says
//                          "disconnected" during the outage and "connected (global)" at the return;
//                          goal: the music is back within 5 s (median);
//   no connectivity report the system bus has no NetworkManager (Qt falls back to GLib's netlink
//                          monitor, which sees no change); the same goal, reached by the program's
//                          own questions to the station.
//
// With --fault MODE the station stays up and answers every service request with that fault of its
// fault injector (500, garbage, refuse, stall) during the outage instead of going away.
//
// Usage: vantle_recovery_bench [--quick] [--rounds N] [--outages 10,60] [--fault MODE] [--exe PATH]
// (--quick: one round each of a 10 s and a 30 s outage, about two minutes.)
// Without a session bus it re-runs itself inside dbus-run-session.

#include "../station/VTStationProcess.h"
#include "VTBenchBus.h"
#include "VTFakeNetworkManager.h"
#include "VTPrivateSystemBus.h"
#include "VTProcessFigures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

const QString kSink = QStringLiteral("fakesink sync=true");
constexpr int kSongSeconds = 6;
// Both conditions: the music is back within 5 s of the station's return (median).
constexpr double kGoalSeconds = 5.0;

std::mutex printMutex;

void say(const QString& line) {
    std::lock_guard lock(printMutex);
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

struct Line {
    qint64 ms; // on the condition's clock
    QString text;
};

// Vantle as a child, each output line stamped with the moment it was read.
class Vantle {
public:
    explicit Vantle(const QElapsedTimer& clock) : clock_(clock) {}
    ~Vantle() { stop(); }

    bool start(const QString& exe, const QStringList& arguments, const QProcessEnvironment& env) {
        process_.setProgram(exe);
        process_.setArguments(arguments);
        process_.setProcessEnvironment(env);
        process_.start();
        return process_.waitForStarted(5000);
    }

    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

    // Reads what there is, waiting up to `ms` for more.
    void pump(int ms) {
        process_.waitForReadyRead(std::max(1, ms));
        split(process_.readAllStandardOutput(), out_);
        split(process_.readAllStandardError(), err_);
    }

    // The first line after `fromMs` that starts with `prefix`, waiting up to timeoutMs.
    std::optional<Line> waitFor(const QString& prefix, qint64 fromMs, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            for (const Line& line : lines_)
                if (line.ms > fromMs && line.text.startsWith(prefix))
                    return line;
            if (deadline.hasExpired() || !running())
                return std::nullopt;
            pump(20);
        }
    }

    // Keeps reading for `ms`.
    void idle(int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            pump(static_cast<int>(std::min<qint64>(20, std::max<qint64>(1, deadline.remainingTime()))));
    }

    const std::vector<Line>& lines() const { return lines_; }

private:
    void split(const QByteArray& bytes, QByteArray& partial) {
        partial += bytes;
        qsizetype end;
        while ((end = partial.indexOf('\n')) >= 0) {
            lines_.push_back({clock_.elapsed(), QString::fromUtf8(partial.left(end))});
            partial.remove(0, end + 1);
        }
    }

    const QElapsedTimer& clock_;
    QProcess process_;
    QByteArray out_, err_;
    std::vector<Line> lines_;
};

struct Round {
    int outage = 0;
    double waitSeconds = -1; // station's return to the next song; < 0: none came
    double goalSeconds = 0;
    QString stepInForce;
};

// Where the program stood at `returnMs`, from its log since `stopMs`: still in its spaced tries
// (their log gives the next delay), showing the error and asking by itself (its attempts are
// counted), or with no failure yet.
void stepInForce(const std::vector<Line>& lines, qint64 stopMs, qint64 returnMs, Round* round) {
    static const QRegularExpression tryLine(QStringLiteral("failed (\\d+) times; again in (\\d+) ms"));
    bool error = false;
    int attempts = 0;
    double tryDelay = -1;
    for (const Line& line : lines) {
        if (line.ms <= stopMs || line.ms > returnMs)
            continue;
        if (line.text.startsWith(QLatin1String("Error: ")))
            error = true;
        else if (line.text.contains(QLatin1String("asking for a playlist again, attempt")))
            ++attempts;
        else if (const auto m = tryLine.match(line.text); m.hasMatch())
            tryDelay = m.captured(2).toDouble() / 1000.0;
    }
    round->goalSeconds = kGoalSeconds;
    if (error)
        round->stepInForce = QStringLiteral("error shown, %1 playlist attempts").arg(attempts);
    else if (tryDelay > 0)
        round->stepInForce = QStringLiteral("spaced try %1 s").arg(tryDelay);
    else
        round->stepInForce = QStringLiteral("no failure yet");
}

struct Condition {
    QString name;
    bool reported = false;
    VTPrivateSystemBus* systemBus = nullptr;
    VTFakeNetworkManager* networkManager = nullptr; // main thread; null without a report
    std::vector<Round> rounds;
    QString failure;
};

void setOnline(Condition& condition, bool online) {
    if (!condition.networkManager)
        return;
    QMetaObject::invokeMethod(
        condition.networkManager, [nm = condition.networkManager, online] { nm->setOnline(online); },
        Qt::BlockingQueuedConnection);
}

void runCondition(Condition& condition, const QString& exe, const QString& registry,
                  const std::vector<int>& outages, int rounds, const QString& fault) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vantle-recovery-XXXXXX"));
    for (const char* sub : {".config", ".local/share", ".cache", "runtime", "station"})
        QDir(home.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString config = home.filePath(QStringLiteral("config.json"));
    // The program's log stays on its standard error, where its retries are read.
    QDir(home.path()).mkpath(QStringLiteral(".config/vantle"));
    QFile settings(home.filePath(QStringLiteral(".config/vantle/vantle.conf")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[General]\nenableLogFile=0\n") < 0) {
        condition.failure = QStringLiteral("cannot write the settings");
        return;
    }
    settings.close();
    const QStringList stationArguments{
        QStringLiteral("--song-seconds"), QString::number(kSongSeconds),
        QStringLiteral("--ads"),          QStringLiteral("0"),
        QStringLiteral("--quiet"),        QStringLiteral("--control"),
        QStringLiteral("--cache-dir"),    home.filePath(QStringLiteral("station")),
        QStringLiteral("--write-config"), config};
    VTStationProcess station;
    if (!station.start(stationArguments)) {
        condition.failure = QStringLiteral("the station did not start");
        return;
    }
    const QStringList samePort = QStringList{QStringLiteral("--port"), QString::number(station.port())};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), condition.systemBus->address());
    env.insert(QStringLiteral("VANTLE_AUDIO_SINK"), kSink);
    env.insert(QStringLiteral("GST_REGISTRY"), registry);
    env.remove(QStringLiteral("VANTLE_CONFIG"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QElapsedTimer clock;
    clock.start();
    Vantle vantle(clock);
    if (!vantle.start(exe, {QStringLiteral("--headless"), QStringLiteral("--config"), config}, env)) {
        condition.failure = QStringLiteral("vantle did not start");
        return;
    }
    if (!vantle.waitFor(QStringLiteral("Playing: "), -1, 60000)) {
        condition.failure = QStringLiteral("no first song");
        return;
    }
    for (int outage : outages) {
        for (int r = 0; r < rounds; ++r) {
            Round round;
            round.outage = outage;
            // Right after a song starts, so that the outage, not the song's end, decides.
            if (!vantle.waitFor(QStringLiteral("Playing: "), clock.elapsed(), 60000)) {
                condition.failure = QStringLiteral("no song before round %1").arg(r + 1);
                return;
            }
            const qint64 stopMs = clock.elapsed();
            if (fault.isEmpty()) {
                station.stop();
                setOnline(condition, false);
            } else if (station.post("/_control/fail?mode=" + fault.toStdString() + "&scope=api&rate=1", {})
                           .status != 200) {
                condition.failure = QStringLiteral("the station took no fault");
                return;
            }
            vantle.idle(outage * 1000);
            if (!fault.isEmpty()) {
                if (station.post("/_control/reset", {}).status != 200) {
                    condition.failure = QStringLiteral("the station kept its fault");
                    return;
                }
            } else if (!station.start(stationArguments + samePort) ||
                       station.port() != samePort.last().toInt()) {
                condition.failure = QStringLiteral("the station did not come back on its port");
                return;
            }
            const qint64 returnMs = clock.elapsed();
            setOnline(condition, true);
            vantle.pump(0);
            stepInForce(vantle.lines(), stopMs, returnMs, &round);
            if (const auto played = vantle.waitFor(QStringLiteral("Playing: "), returnMs, 180000))
                round.waitSeconds = (played->ms - returnMs) / 1000.0;
            say(QStringLiteral("  [%1] outage %2 s: back after %3 s (%4; goal %5 s)")
                    .arg(condition.name)
                    .arg(outage)
                    .arg(round.waitSeconds, 0, 'f', 1)
                    .arg(round.stepInForce)
                    .arg(round.goalSeconds, 0, 'f', 1));
            condition.rounds.push_back(round);
        }
    }
    vantle.stop();
    station.stop();
}

void printFigures(const Condition& condition, const std::vector<int>& outages) {
    for (int outage : outages) {
        std::vector<double> waits, goals;
        int met = 0, total = 0;
        for (const Round& round : condition.rounds) {
            if (round.outage != outage)
                continue;
            ++total;
            waits.push_back(round.waitSeconds < 0 ? 1e9 : round.waitSeconds);
            goals.push_back(round.goalSeconds);
            met += round.waitSeconds >= 0 && round.waitSeconds <= round.goalSeconds;
        }
        if (waits.empty())
            continue;
        const double wait = VTProcessFigures::median(waits);
        const double goal = VTProcessFigures::median(goals);
        const auto [least, most] = std::minmax_element(waits.begin(), waits.end());
        const QString name = QStringLiteral("%1, %2 s outage").arg(condition.name).arg(outage);
        std::printf("  %-42s min %.1f median %.1f max %.1f s of %d rounds (goal median <= %.1f s) %s; "
                    "%d/%d rounds within it\n",
                    qPrintable(name), *least, wait, *most, total, goal, wait <= goal ? "met" : "MISSED", met,
                    total);
    }
}

} // namespace

int main(int argc, char** argv) {
    VTBenchBus::ensure(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Time from the station's return to the next song."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("quick"),
         QStringLiteral("One round per outage, of 10 and 30 s unless --outages says otherwise.")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds per outage."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("outages"), QStringLiteral("Outage lengths in seconds."),
                      QStringLiteral("list"), QStringLiteral("10,60")});
    parser.addOption(
        {QStringLiteral("fault"),
         QStringLiteral("Instead of going away, the station answers with this fault (500, garbage, "
                        "refuse, stall)."),
         QStringLiteral("mode")});
    parser.addOption({QStringLiteral("exe"), QStringLiteral("The vantle executable."), QStringLiteral("path"),
                      QStringLiteral(VANTLE_EXE)});
    parser.process(app);
    const int rounds =
        parser.isSet(QStringLiteral("quick")) ? 1 : std::max(1, parser.value("rounds").toInt());
    std::vector<int> outages;
    const QString outageList =
        parser.isSet(QStringLiteral("quick")) && !parser.isSet(QStringLiteral("outages"))
            ? QStringLiteral("10,30")
            : parser.value(QStringLiteral("outages"));
    for (const QString& item : outageList.split(QLatin1Char(',')))
        if (item.toInt() > 0)
            outages.push_back(item.toInt());
    const QString exe = parser.value(QStringLiteral("exe"));

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantle-recovery-bench-XXXXXX"));
    const QString registry = work.filePath(QStringLiteral("gst-registry.bin"));
    // Warm GStreamer's registry once, so neither condition pays for the plugin scan.
    {
        QProcess scan;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GST_REGISTRY"), registry);
        scan.setProcessEnvironment(env);
        scan.setStandardOutputFile(QProcess::nullDevice());
        scan.start(QStringLiteral("gst-inspect-1.0"), {QStringLiteral("playbin")});
        scan.waitForFinished(120000);
    }

    VTPrivateSystemBus reportedBus, silentBus;
    if (!reportedBus.start() || !silentBus.start()) {
        std::fprintf(stderr, "vantle_recovery_bench: dbus-daemon did not start\n");
        return 1;
    }
    VTFakeNetworkManager networkManager(reportedBus.connect(QStringLiteral("network-manager")), true);
    if (!networkManager.isRegistered()) {
        std::fprintf(stderr, "vantle_recovery_bench: the NetworkManager stand-in is not on its bus\n");
        return 1;
    }
    Condition reported{QStringLiteral("connectivity reported"), true, &reportedBus, &networkManager, {}, {}};
    Condition silent{QStringLiteral("no connectivity report"), false, &silentBus, nullptr, {}, {}};

    std::printf("Recovery after the station was away: %d round(s) per outage, %d s songs\n", rounds,
                kSongSeconds);
    std::fflush(stdout);
    QElapsedTimer total;
    total.start();
    std::atomic<int> running{2};
    auto worker = [&](Condition& condition) {
        runCondition(condition, exe, registry, outages, rounds, parser.value(QStringLiteral("fault")));
        if (--running == 0)
            QMetaObject::invokeMethod(
                &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    };
    // QThreads, for the event dispatcher the child processes' notifiers need.
    std::unique_ptr<QThread> first(QThread::create(worker, std::ref(reported)));
    std::unique_ptr<QThread> second(QThread::create(worker, std::ref(silent)));
    first->start();
    second->start();
    app.exec(); // the stand-in answers on this thread
    first->wait();
    second->wait();

    std::printf("\nFigures (time from the station's return to the next song playing):\n");
    for (const Condition* condition : {&reported, &silent}) {
        if (!condition->failure.isEmpty())
            std::printf("  [%s] stopped early: %s\n", qPrintable(condition->name),
                        qPrintable(condition->failure));
        printFigures(*condition, outages);
    }
    std::printf("(%.0f s in all)\n", total.elapsed() / 1000.0);
    return 0;
}
