// Playback cost: VTGstMediaPlayer against a bare `gst-launch-1.0 playbin` (the floor), each
// playing the same MP3 stream from a local server to the same real-time sink for the same time,
// with the same MP3 decoder (mpg123, the one Vantle ranks first; --decoder default leaves both to
// GStreamer's own choice).
//
// Both players run at the same time as child processes (this program in --child mode, and
// gst-launch-1.0), so the server's work stays out of the figures. CPU is each thread's run time
// from /proc over a window that starts a few seconds after playback began; peak RSS is VmHWM. The player's
// CPU while paused is measured too: it must be zero (nothing ticks while paused).
//
//   bench_player [--seconds 60] [--kbps 192] [--pace 0] [--warmup 3] [--paused 10] [--rounds 3]
//                [--sink "fakesink sync=true"] [--decoder mpg123|default] [--threads]
// --pace: stream at that multiple of real time; 0 sends the whole file as fast as it goes.
// --rounds: measure that many times (fresh processes each time); the goals are judged on the median
// ratios, as one round on a shared machine can be off by some per cent either way. Each round also
// reads both processes' threads and open files, and which MP3 decoder each has loaded.
// --threads: also print each thread's share of the CPU.

#include "platform/gst/VTGstMediaPlayer.h"

#include "VTProcessFigures.h"
#include "VTTestAudio.h"
#include "VTTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

struct Options {
    double seconds = 60;
    int kbps = 192;
    double pace = 0;
    double warmup = 3;
    double paused = 10;
    QString sink = QStringLiteral("fakesink sync=true");
    bool threads = false;
    int rounds = 3;
    bool mpg123 = true; // both sides rank mpg123 first
};

// Run time of each thread of a process, from /proc/<pid>/task/<tid>/sched
// ("se.sum_exec_runtime : <milliseconds with six decimals>"); ticks of /proc/<pid>/stat are only
// 10 ms fine.
QMap<QString, double> threadRunTimesMs(qint64 pid) {
    QMap<QString, double> times;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile sched(tasks + QLatin1Char('/') + tid + QStringLiteral("/sched"));
        if (!sched.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : sched.readAll().split('\n'))
            if (line.startsWith("se.sum_exec_runtime"))
                times.insert(tid, line.mid(line.indexOf(':') + 1).trimmed().toDouble());
    }
    return times;
}

double peakRssMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// CPU of whole processes over a window, sampled every 200 ms: a thread that starts within the
// window counts from zero, one that ends counts up to its last sample.
class CpuWindow {
public:
    explicit CpuWindow(QList<qint64> pids) : pids_(std::move(pids)) {
        for (qint64 pid : pids_)
            first_[pid] = last_[pid] = threadRunTimesMs(pid);
    }
    void run(double ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QThread::msleep(static_cast<unsigned long>(std::min<double>(200, ms - clock.elapsed() + 1)));
            for (qint64 pid : pids_) {
                const QMap<QString, double> now = threadRunTimesMs(pid);
                for (auto it = now.cbegin(); it != now.cend(); ++it)
                    last_[pid][it.key()] = it.value();
            }
        }
        wallMs_ = clock.elapsed();
    }
    double percent(qint64 pid) const {
        double ms = 0;
        const QMap<QString, double>& first = first_.value(pid);
        const QMap<QString, double>& last = last_.value(pid);
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            ms += it.value() - first.value(it.key(), 0.0);
        return wallMs_ > 0 ? 100.0 * ms / static_cast<double>(wallMs_) : 0;
    }
    // Each thread's share, by thread name, largest first.
    void printThreads(qint64 pid, const char* label) const {
        QList<QPair<double, QString>> shares;
        const QMap<QString, double>& first = first_.value(pid);
        const QMap<QString, double>& last = last_.value(pid);
        for (auto it = last.cbegin(); it != last.cend(); ++it) {
            QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(it.key()));
            const QString name =
                comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : it.key();
            shares.append(
                {100.0 * (it.value() - first.value(it.key(), 0.0)) / static_cast<double>(wallMs_), name});
        }
        std::sort(shares.begin(), shares.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& share : shares)
            std::printf("  %-18s %-16s %8.3f %%\n", label, qPrintable(share.second), share.first);
    }

private:
    QList<qint64> pids_;
    QMap<qint64, QMap<QString, double>> first_;
    QMap<qint64, QMap<QString, double>> last_;
    qint64 wallMs_ = 0;
};

// Waits until the process writes a line containing `needle`; false when it ends first or the time
// runs out. Lines are echoed to the standard error stream with a prefix.
bool waitForLine(QProcess& process, const QByteArray& needle, int timeoutMs, const char* prefix) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            std::fprintf(stderr, "  [%s] %s", prefix, line.constData());
            if (line.contains(needle))
                return true;
        }
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForReadyRead(100);
    }
    return false;
}

void sleepMs(double ms) {
    QThread::usleep(static_cast<unsigned long>(ms * 1000));
}

// --- The player under test (child process) ---

class BenchItem : public VTMediaItem {
public:
    using VTMediaItem::VTMediaItem;
    std::function<void(int)> onStatus;

protected:
    void statusDidChange(int status) override {
        if (onStatus)
            onStatus(status);
    }
};

int runChild(const QString& url, double playSeconds, double pausedSeconds) {
    auto item = std::make_shared<BenchItem>(QUrl(url));
    VTGstMediaPlayer player(item);
    bool started = false;
    item->onStatus = [&](int status) {
        if (status == VTMediaItem::StatusFailed) {
            std::printf("failed\n");
            std::fflush(stdout);
            QCoreApplication::exit(1);
            return;
        }
        if (status != VTMediaItem::StatusReadyToPlay || started)
            return;
        started = true;
        std::printf("ready\n");
        std::fflush(stdout);
        QTimer::singleShot(static_cast<int>(playSeconds * 1000), &player, [&] {
            player.pause();
            std::printf("paused at %.2f s\n", player.currentTime());
            std::fflush(stdout);
            QTimer::singleShot(static_cast<int>(pausedSeconds * 1000), &player, [&] {
                std::printf("done at %.2f s\n", player.currentTime());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        });
    };
    player.play();
    return QCoreApplication::exec();
}

// --- The measuring parent ---

struct Round {
    double playerCpu = 0;
    double floorCpu = 0;
    double playerRss = 0;
    double floorRss = 0;
    double pausedCpu = -1; // measured in the first round only
    VTProcessFigures::Snapshot player;
    VTProcessFigures::Snapshot bare;
    QString playerDecoder;
    QString bareDecoder;
    double ratio() const { return floorCpu > 0 ? playerCpu / floorCpu : 0; }
    double rssRatio() const { return floorRss > 0 ? playerRss / floorRss : 0; }
};

// Both play at the same time, so whatever else the machine does weighs on both alike.
bool measureRound(const Options& o, const QString& url, const QString& launcher, bool measurePause,
                  Round* r) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTLE_AUDIO_SINK"), o.sink);
    if (o.mpg123)
        env.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QStringLiteral("mpg123audiodec:256"));
    else
        env.remove(QStringLiteral("GST_PLUGIN_FEATURE_RANK"));
    // The player: from `ready`, warm-up, then the measured window, then paused.
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double pausedSeconds = measurePause ? o.paused : 0;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), url, QString::number(o.warmup + o.seconds + 1.0),
                 QString::number(pausedSeconds + 2)});
    // The floor: gst-launch-1.0 with playbin and the same sink.
    QProcess floor;
    floor.setProcessEnvironment(env);
    floor.setProcessChannelMode(QProcess::MergedChannels);
    floor.start(launcher, {QStringLiteral("playbin"), QStringLiteral("uri=") + url,
                           QStringLiteral("audio-sink=") + o.sink});
    if (!waitForLine(child, "ready", 20000, "player")) {
        std::fprintf(stderr, "bench_player: the player did not start\n");
        return false;
    }
    if (!waitForLine(floor, "Setting pipeline to PLAYING", 20000, "gst-launch")) {
        std::fprintf(stderr, "bench_player: gst-launch-1.0 did not start\n");
        return false;
    }
    sleepMs(o.warmup * 1000);
    CpuWindow playing({child.processId(), floor.processId()});
    playing.run(o.seconds * 1000);
    if (o.threads) {
        playing.printThreads(child.processId(), "VTGstMediaPlayer");
        playing.printThreads(floor.processId(), "gst-launch");
    }
    r->playerCpu = playing.percent(child.processId());
    r->floorCpu = playing.percent(floor.processId());
    r->playerRss = peakRssMiB(child.processId());
    r->floorRss = peakRssMiB(floor.processId());
    r->player = VTProcessFigures::snapshot(child.processId());
    r->bare = VTProcessFigures::snapshot(floor.processId());
    r->playerDecoder = VTProcessFigures::mp3Decoder(child.processId());
    r->bareDecoder = VTProcessFigures::mp3Decoder(floor.processId());
    const bool bothPlaying = floor.state() == QProcess::Running && child.state() == QProcess::Running;
    floor.terminate();
    if (!floor.waitForFinished(3000))
        floor.kill();
    floor.waitForFinished(1000);
    if (!bothPlaying) {
        std::fprintf(stderr, "bench_player: a player ended before its window closed\n");
        return false;
    }
    if (!waitForLine(child, "paused", 5000, "player")) {
        std::fprintf(stderr, "bench_player: the player did not pause\n");
        return false;
    }
    if (measurePause) {
        sleepMs(1000); // the pipeline settles into PAUSED
        CpuWindow paused({child.processId()});
        paused.run(o.paused * 1000);
        r->pausedCpu = paused.percent(child.processId());
    }
    waitForLine(child, "done", 5000, "player");
    child.waitForFinished(5000);
    return true;
}

int runBench(const Options& o) {
    const double songSeconds = o.warmup + o.seconds + 15;
    VTScriptedAnswer answer;
    answer.body = VTTestAudio::mp3(songSeconds, o.kbps);
    answer.contentType = "audio/mpeg";
    if (answer.body.isEmpty()) {
        std::fprintf(stderr, "bench_player: could not make the MP3 stream\n");
        return 1;
    }
    answer.bytesPerSecond = o.pace > 0 ? static_cast<int>(o.pace * o.kbps * 1000 / 8) : 0;
    VTTestServer server;
    server.answer(QStringLiteral("/stream.mp3"), answer);
    const QString url = server.baseUrl() + QStringLiteral("/stream.mp3");
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (launcher.isEmpty()) {
        std::fprintf(stderr, "bench_player: gst-launch-1.0 not found\n");
        return 1;
    }

    QList<Round> rounds;
    for (int i = 0; i < o.rounds; ++i) {
        Round r;
        if (!measureRound(o, url, launcher, i == 0, &r))
            return 1;
        rounds.append(r);
    }

    std::printf("bench_player: %d kbps MP3, %.0f s each (after %.0f s warm-up), sink \"%s\", %s, %s\n",
                o.kbps, o.seconds, o.warmup, qPrintable(o.sink),
                o.pace > 0 ? qPrintable(QStringLiteral("paced at %1x real time").arg(o.pace))
                           : "served whole",
                o.mpg123 ? "both rank mpg123 first" : "GStreamer's own decoder choice");
    std::printf("%-22s %18s %16s %8s %6s %8s\n", "", "CPU % of one core", "peak RSS (MiB)", "threads",
                "files", "decoder");
    for (int i = 0; i < rounds.size(); ++i) {
        const Round& r = rounds[i];
        if (rounds.size() > 1)
            std::printf("round %d\n", i + 1);
        std::printf("%-22s %18.3f %16.1f %8d %6d %8s\n", "VTGstMediaPlayer", r.playerCpu, r.playerRss,
                    r.player.threads, r.player.openFiles, qPrintable(r.playerDecoder));
        std::printf("%-22s %18.3f %16.1f %8d %6d %8s\n", "gst-launch playbin", r.floorCpu, r.floorRss,
                    r.bare.threads, r.bare.openFiles, qPrintable(r.bareDecoder));
        std::printf("%-22s %18.3f %16.2f\n", "ratio", r.ratio(), r.rssRatio());
    }
    std::vector<double> ratios, rssRatios;
    for (const Round& r : rounds) {
        ratios.push_back(r.ratio());
        rssRatios.push_back(r.rssRatio());
    }
    const double median = VTProcessFigures::median(ratios);
    std::printf("median over %lld rounds: CPU ratio %.3f, peak RSS ratio %.2f\n",
                static_cast<long long>(rounds.size()), median, VTProcessFigures::median(rssRatios));
    std::printf("VTGstMediaPlayer paused: %.3f %% of one core over %.0f s\n", rounds.first().pausedCpu,
                o.paused);
    std::printf("goal: CPU at most 1.10 x the floor: %s\n", median <= 1.10 ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return runChild(args[2], args[3].toDouble(), args[4].toDouble());

    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--threads")) {
            o.threads = true;
            continue;
        }
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        bool used = true;
        if (a == QLatin1String("--seconds"))
            o.seconds = value.toDouble();
        else if (a == QLatin1String("--kbps"))
            o.kbps = value.toInt();
        else if (a == QLatin1String("--pace"))
            o.pace = value.toDouble();
        else if (a == QLatin1String("--warmup"))
            o.warmup = value.toDouble();
        else if (a == QLatin1String("--paused"))
            o.paused = value.toDouble();
        else if (a == QLatin1String("--rounds"))
            o.rounds = value.toInt();
        else if (a == QLatin1String("--sink"))
            o.sink = value;
        else if (a == QLatin1String("--decoder") &&
                 (value == QLatin1String("mpg123") || value == QLatin1String("default")))
            o.mpg123 = value == QLatin1String("mpg123");
        else
            used = false;
        if (!used || value.isEmpty()) {
            std::fprintf(
                stderr,
                "usage: bench_player [--seconds 60] [--kbps 192] [--pace 0] [--warmup 3] [--paused 10] "
                "[--rounds 3] [--sink \"fakesink sync=true\"] [--decoder mpg123|default] [--threads]\n");
            return 2;
        }
        ++i;
    }
    if (!(o.seconds > 0) || o.kbps < 8 || o.kbps > 320 || o.pace < 0 || o.warmup < 0 || o.paused < 0 ||
        o.rounds < 1 || o.sink.trimmed().isEmpty()) {
        std::fprintf(stderr, "bench_player: bad arguments\n");
        return 2;
    }
    return runBench(o);
}
