// A long run of the vantle executable, headless, against the demo station: short songs played in
// real time (a fake sink that keeps to the clock), with a share of the station's answers failing
// on purpose. It samples the resident set and the open file descriptors of the process as it
// goes and, after a warm-up, fits their growth per song.
//
// Failures (the first song's audio, then each request in scope with the given probability, the
// kinds taking turns):
//   - audio requests: 404, or status 200 with bytes that do not decode;
//   - playlist requests (new lists and every report): an HTML error page, or a body that is not
//     JSON.
//
// Usage: vantle_soak_bench [--minutes N] [--failure-rate P] [--song-seconds S]
//                          [--sample-seconds S] [--warm-up-songs N] [--breakdown] [--exe PATH]
// It needs a session bus (the last check asks MPRIS whether it is playing); without one it runs
// itself again inside dbus-run-session.
//
//        vantle_soak_bench --failed-songs N [--rounds R]
// Only the player, in a child process of its own per round: one song, then N answers that are no
// audio (plain text, an HTML page, SVG and PNG pictures, an H.264 stream, bytes of no known type,
// taking turns), each a failed load, then one more song. It prints the resident set after the
// first song, after the first failure, after the last and after the song that follows, the
// growth over the failures (min-median-max over the rounds), and which decoding libraries the
// process has mapped.

#include "VTBenchBus.h"
#include "VTBenchReport.h"
#include "VTProcessFigures.h"
#include "VTStationProcess.h"
#include "VTTestAudio.h"
#include "VTTestHome.h"
#include "VTTestImages.h"
#include "VTTestServer.h"
#include "VTVantleProcess.h"

#include "platform/gst/VTGstMediaPlayer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Goal = VTBenchReport::Goal;

void report(const char* name, double value, const char* unit, const Goal& goal, int decimals = 1) {
    VTBenchReport::figure(name, value, unit, goal, decimals, "met");
}

void check(const char* name, bool met) {
    std::printf("  %-50s %10s       (goal yes) %s\n", name, met ? "yes" : "no", met ? "met" : "MISSED");
}

void line(const char* name, double value, const char* unit, int decimals = 1) {
    std::printf("  %-50s %10.*f %s\n", name, decimals, value, unit);
}

// What the station's request log says so far.
struct Tally {
    long lastSeq = 0;
    int audioRequests = 0;    // every request for a song's audio
    int audioServed = 0;      // of them answered with the song
    int playlistRequests = 0; // new lists and reports
    int newLists = 0;         // type n
    int ends = 0;             // type e: a song played to its end
    std::map<std::string, int> faults;
    qint64 lastAudioServedMs = -1; // the station's clock
    qint64 lastMs = -1;

    void read(const VTStationProcess& station) {
        for (const nlohmann::json& e : station.controlLog(lastSeq)) {
            lastSeq = std::max(lastSeq, e.value("seq", 0L));
            const std::string path = e.value("path", std::string());
            const std::string fault = e.value("fault", std::string());
            const qint64 ms = e.value("ms", qint64(-1));
            lastMs = std::max(lastMs, ms);
            if (!fault.empty())
                ++faults[fault];
            if (path.rfind("/audio/", 0) == 0) {
                ++audioRequests;
                const int status = e.value("status", 0);
                if (fault.empty() && (status == 200 || status == 206)) {
                    ++audioServed;
                    lastAudioServedMs = ms;
                }
            } else if (path == "/j/mine/playlist") {
                ++playlistRequests;
                const std::string query = e.value("query", std::string());
                // The type is the query's first pair.
                if (query.rfind("type=n", 0) == 0)
                    ++newLists;
                else if (query.rfind("type=e", 0) == 0)
                    ++ends;
            }
        }
    }
    int faultCount() const {
        int n = 0;
        for (const auto& [kind, count] : faults)
            n += count;
        return n;
    }
};

struct Sample {
    double seconds = 0;
    int songs = 0; // songs started ("Playing:" lines)
    double rssMiB = 0;
    int openFiles = 0;
};

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = std::min(x.size(), y.size());
    if (n < 2)
        return 0;
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

double rssPerHundred(const std::vector<Sample>& samples) {
    std::vector<double> x, y;
    for (const Sample& s : samples) {
        x.push_back(s.songs);
        y.push_back(s.rssMiB);
    }
    return slope(x, y) * 100.0;
}

double medianFiles(const std::vector<Sample>& samples, size_t from, size_t to) {
    std::vector<double> values;
    for (size_t i = from; i < to && i < samples.size(); ++i)
        values.push_back(samples[i].openFiles);
    return VTProcessFigures::median(values);
}

// --- Failed songs: the player alone ---

// Answers that are no audio, as a service might send them with status 200.
QList<QPair<QString, VTScriptedAnswer>> notAudioAnswers() {
    QList<QPair<QString, VTScriptedAnswer>> answers;
    auto add = [&](const char* name, QByteArray body, const QByteArray& type) {
        VTScriptedAnswer answer;
        answer.body = std::move(body);
        answer.contentType = type;
        answers.append({QString::fromLatin1(name), answer});
    };
    add("text", QByteArray("Hello, this is a plain text answer with nothing to hear.\n").repeated(100),
        "text/plain");
    add("html",
        "<!DOCTYPE html>\n<html><head><title>Unavailable</title></head><body>The service is unavailable."
        "</body></html>\n",
        "audio/mpeg");
    add("svg",
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
        "<rect width=\"64\" height=\"64\" fill=\"red\"/></svg>\n",
        "image/svg+xml");
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::red);
    add("png", VTTestImages::bytes(picture), "image/png");
    // An H.264 elementary stream as far as type finding goes: parameter sets, then slices.
    QByteArray h264;
    for (int i = 0; i < 20; ++i)
        h264 += QByteArray::fromHex("000000016742c01ed900a047fec8") +
                QByteArray::fromHex("0000000168ce3c80") + QByteArray::fromHex("00000001658884") +
                QByteArray(200, '\x5a') + QByteArray::fromHex("00000001419a02") + QByteArray(200, '\x3c');
    add("h264", h264, "audio/mpeg");
    // What the demo station sends for a song that does not decode.
    QByteArray noise(48 * 1024, '\0');
    quint32 x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(0x80 | (x % 0x7f));
    }
    add("noise", noise, "audio/mpeg");
    return answers;
}

class StatusItem : public VTMediaItem {
public:
    using VTMediaItem::VTMediaItem;
};

// Spins the event loop until `done` or the deadline; false on the deadline.
template <typename F> bool spinUntil(F done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

const char* const kDecodingLibraries[] = {"libgstlibav", "libavcodec", "libgstsubparse", "libgstpng",
                                          "librsvg",     "libflite",   "libgstpango",    "libgstjpeg"};

// One round in this process, against the server at `base` (in the parent, so its threads and
// buffers stay out of the figures); prints "figures <after the song> <after the first failure>
// <after the last> <after the next song> <answers that did not fail> <the next song played>" and
// the decoding libraries mapped.
int failedSongsChild(int count, const QString& base) {
    qputenv("GST_PLUGIN_FEATURE_RANK", "mpg123audiodec:256"); // as the program ranks it
    qputenv("VANTLE_AUDIO_SINK", "fakesink sync=true");
    QStringList kinds;
    for (const auto& answer : notAudioAnswers())
        kinds.append(answer.first);
    const qint64 self = QCoreApplication::applicationPid();
    auto itemFor = [&](const QString& path) { return std::make_shared<StatusItem>(QUrl(base + path)); };
    auto playSong = [&](VTGstMediaPlayer& player, const std::shared_ptr<StatusItem>& item) {
        player.replaceCurrentItem(item);
        player.play();
        return spinUntil(
            [&] { return item->status() == VTMediaItem::StatusReadyToPlay && player.currentTime() > 0.3; },
            10000);
    };

    auto first = itemFor(QStringLiteral("/song.mp3"));
    VTGstMediaPlayer player(first);
    if (!playSong(player, first)) {
        std::printf("the first song did not play\n");
        return 1;
    }
    const double baseline = VTProcessFigures::snapshot(self).rssMiB;
    double afterFirst = baseline;
    int stuck = 0;
    for (int i = 0; i < count; ++i) {
        auto item = itemFor(QStringLiteral("/other/") + kinds[i % kinds.size()]);
        player.replaceCurrentItem(item);
        player.play();
        if (!spinUntil([&] { return item->status() == VTMediaItem::StatusFailed; }, 10000))
            ++stuck;
        if (i == 0)
            afterFirst = VTProcessFigures::snapshot(self).rssMiB;
    }
    const double last = VTProcessFigures::snapshot(self).rssMiB;
    auto next = itemFor(QStringLiteral("/song.mp3"));
    const bool played = playSong(player, next);
    const double after = VTProcessFigures::snapshot(self).rssMiB;
    std::printf("figures %.3f %.3f %.3f %.3f %d %d\n", baseline, afterFirst, last, after, stuck,
                played ? 1 : 0);
    QStringList mapped;
    for (const char* library : kDecodingLibraries)
        if (VTProcessFigures::maps(self, QString::fromLatin1(library)))
            mapped.append(QString::fromLatin1(library));
    std::printf("mapped %s\n", mapped.isEmpty() ? "-" : qPrintable(mapped.join(QLatin1Char(' '))));
    if (qEnvironmentVariableIsSet("VANTLE_SOAK_BREAKDOWN"))
        VTProcessFigures::printBreakdown(self, "the player at the end", 12);
    std::fflush(stdout);
    return 0;
}

QString spread(std::vector<double> values, int decimals = 2) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 - %2 - %3")
        .arg(values.front(), 0, 'f', decimals)
        .arg(VTProcessFigures::median(values), 0, 'f', decimals)
        .arg(values.back(), 0, 'f', decimals);
}

int failedSongsRun(int count, int rounds) {
    std::printf("vantle soak, failed songs: the player alone (VTGstMediaPlayer, sink \"fakesink sync=true\", "
                "mpg123 ranked first), %d answers that are no audio after one song, %d rounds in fresh "
                "processes; resident set (VmRSS) in MiB, min - median - max\n",
                count, rounds);
    VTTestServer server;
    VTScriptedAnswer song;
    song.body = VTTestAudio::mp3(2.0, 128);
    song.contentType = "audio/mpeg";
    if (song.body.isEmpty()) {
        std::printf("no MP3 encoder\n");
        return 1;
    }
    server.answer(QStringLiteral("/song.mp3"), song);
    for (const auto& [name, answer] : notAudioAnswers())
        server.answer(QStringLiteral("/other/") + name, answer);
    std::vector<double> baseline, first, last, after, growth, growthAfterFirst;
    QStringList mappedLines;
    int stuck = 0, unplayed = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--failed-songs-child"), QString::number(count), server.baseUrl()});
        if (!child.waitForFinished(count * 12000 + 60000) || child.exitCode() != 0) {
            std::printf("round %d failed: %s\n", round + 1, child.readAllStandardOutput().constData());
            return 1;
        }
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "figures" && f.size() >= 7) {
                baseline.push_back(f[1].toDouble());
                first.push_back(f[2].toDouble());
                last.push_back(f[3].toDouble());
                after.push_back(f[4].toDouble());
                growth.push_back(f[3].toDouble() - f[1].toDouble());
                growthAfterFirst.push_back(f[3].toDouble() - f[2].toDouble());
                stuck += f[5].toInt();
                unplayed += f[6].toInt() ? 0 : 1;
            } else if (f.value(0) == "mapped") {
                mappedLines.append(QString::fromUtf8(line.mid(7)));
            } else if (!line.isEmpty()) {
                std::printf("%s\n", line.constData());
            }
        }
    }
    std::printf("  %-50s %s\n", "after the first song", qPrintable(spread(baseline)));
    std::printf("  %-50s %s\n", "after the first failed answer", qPrintable(spread(first)));
    std::printf("  %-50s %s\n", qPrintable(QStringLiteral("after %1 failed answers").arg(count)),
                qPrintable(spread(last)));
    std::printf("  %-50s %s\n", "after the song that follows", qPrintable(spread(after)));
    std::printf("  %-50s %s\n", "  growth from the first song on", qPrintable(spread(growth)));
    std::printf("  %-50s %s\n", "  growth from the first failure on", qPrintable(spread(growthAfterFirst)));
    mappedLines.removeDuplicates();
    std::printf("  decoding libraries mapped at the end: %s\n",
                qPrintable(mappedLines.join(QStringLiteral(" | "))));
    line("answers that did not fail within 10 s", stuck, "", 0);
    line("rounds whose last song did not play", unplayed, "", 0);
    report(qPrintable(QStringLiteral("resident set growth over %1 failed answers (median)").arg(count)),
           VTProcessFigures::median(growth), "MiB", {1.0}, 2);
    return stuck == 0 && unplayed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 2 < argc; ++i) {
        if (std::strcmp(argv[i], "--failed-songs-child") == 0) {
            QCoreApplication app(argc, argv);
            return failedSongsChild(std::max(1, std::atoi(argv[i + 1])), QString::fromLocal8Bit(argv[i + 2]));
        }
    }
    VTBenchBus::ensure(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("minutes"), QStringLiteral("Length of the run."), QStringLiteral("n"),
                      QStringLiteral("120")});
    parser.addOption({QStringLiteral("failure-rate"),
                      QStringLiteral("Share of playlist and audio requests that fail."), QStringLiteral("p"),
                      QStringLiteral("0.05")});
    parser.addOption({QStringLiteral("song-seconds"), QStringLiteral("Length of every song (6 to 600)."),
                      QStringLiteral("s"), QStringLiteral("6")});
    parser.addOption({QStringLiteral("sample-seconds"), QStringLiteral("Seconds between samples."),
                      QStringLiteral("s"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("warm-up-songs"), QStringLiteral("Songs before growth is fitted."),
                      QStringLiteral("n"), QStringLiteral("50")});
    parser.addOption(
        {QStringLiteral("breakdown"), QStringLiteral("Print where the resident set is at the end.")});
    parser.addOption({QStringLiteral("exe"), QStringLiteral("The vantle executable."), QStringLiteral("path"),
                      QStringLiteral(VANTLE_EXE)});
    parser.addOption({QStringLiteral("failed-songs"),
                      QStringLiteral("Only the player: this many answers that are no audio, after one song."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of --failed-songs (fresh processes)."),
                      QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("failed-songs")))
        return failedSongsRun(std::max(1, parser.value(QStringLiteral("failed-songs")).toInt()),
                              std::max(1, parser.value(QStringLiteral("rounds")).toInt()));
    const double minutes = std::max(1.0, parser.value(QStringLiteral("minutes")).toDouble());
    const double failureRate = std::clamp(parser.value(QStringLiteral("failure-rate")).toDouble(), 0.0, 1.0);
    const int songSeconds = std::clamp(parser.value(QStringLiteral("song-seconds")).toInt(), 6, 600);
    const int sampleSeconds = std::max(1, parser.value(QStringLiteral("sample-seconds")).toInt());
    const int warmUpSongs = std::max(0, parser.value(QStringLiteral("warm-up-songs")).toInt());
    const QString exe = parser.value(QStringLiteral("exe"));

    // The station's songs are kept where it keeps them for the user, so later runs skip making them.
    const QString stationCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                 QStringLiteral("/vantle-station");
    VTTestHome home; // HOME and XDG_* of this process and its children
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vantle-soak-XXXXXX"));
    const QString config = work.filePath(QStringLiteral("config.json"));
    qputenv("GST_REGISTRY", work.filePath(QStringLiteral("gst-registry.bin")).toLocal8Bit());
    qputenv("GST_PLUGIN_FEATURE_RANK", "mpg123audiodec:256");
    qputenv("VANTLE_AUDIO_SINK", "fakesink sync=true");
    qputenv("VANTLE_EXE", exe.toLocal8Bit());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "VANTLE_CONFIG"})
        qunsetenv(name);

    VTStationProcess station;
    QStringList stationArguments{QStringLiteral("--song-seconds"), QString::number(songSeconds),
                                 QStringLiteral("--control"),      QStringLiteral("--quiet"),
                                 QStringLiteral("--write-config"), config,
                                 QStringLiteral("--cache-dir"),    stationCache};
    if (!station.start(stationArguments, 300000)) {
        std::printf("the station did not start\n");
        return 1;
    }
    // The first song's audio does not decode, so whatever a failed load leaves behind once shows in
    // the resident set from the first sample on (nothing lasting now: no decoder is loaded for it).
    if (failureRate > 0 && station.post("/_control/fail?count=1&mode=broken&scope=audio", "").status != 200) {
        std::printf("the station took no faults\n");
        return 1;
    }
    bool rateSet = failureRate <= 0;

    std::printf("vantle soak: %s\n", qPrintable(exe));
    std::printf("%g minutes of %d s songs, headless, sink \"fakesink sync=true\"; %.1f %% of playlist and "
                "audio requests fail (audio: 404 or undecodable bytes; playlists: error page or not JSON)\n",
                minutes, songSeconds, failureRate * 100);
    std::fflush(stdout);

    VTVantleProcess vantle;
    if (!vantle.start({QStringLiteral("--headless"), QStringLiteral("--config"), config})) {
        std::printf("vantle did not start\n");
        return 1;
    }
    const qint64 pid = vantle.pid();

    QElapsedTimer clock;
    clock.start();
    const qint64 runMs = static_cast<qint64>(minutes * 60000);
    Tally tally;
    std::vector<Sample> samples;
    qint64 nextSampleMs = 0;
    qint64 nextProgressMs = 5 * 60000;
    qint64 lastSongStartMs = -1;
    int songsSeen = 0;
    bool ended = false;
    while (clock.elapsed() < runMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(200);
        if (clock.elapsed() < nextSampleMs)
            continue;
        nextSampleMs += sampleSeconds * 1000;
        if (!vantle.isRunning()) {
            ended = true;
            break;
        }
        Sample s;
        s.seconds = clock.elapsed() / 1000.0;
        s.songs = vantle.countLines(QStringLiteral("Playing: "));
        const VTProcessFigures::Snapshot figures = VTProcessFigures::snapshot(pid);
        s.rssMiB = figures.rssMiB;
        s.openFiles = figures.openFiles;
        if (s.songs != songsSeen) {
            songsSeen = s.songs;
            lastSongStartMs = clock.elapsed();
        }
        tally.read(station);
        if (!rateSet && tally.faults.count("broken")) {
            const std::string rate = QString::number(failureRate).toStdString();
            rateSet =
                station.post("/_control/fail?rate=" + rate + "&mode=mixed&scope=songs", "").status == 200;
        }
        if (s.rssMiB > 0)
            samples.push_back(s);
        if (clock.elapsed() >= nextProgressMs) {
            nextProgressMs += 5 * 60000;
            std::printf("  %6.1f min: %5d songs, %7.2f MiB, %3d open files, %d failures\n", s.seconds / 60,
                        s.songs, s.rssMiB, s.openFiles, tally.faultCount());
            std::fflush(stdout);
        }
    }
    tally.read(station);
    const int songsStarted = vantle.countLines(QStringLiteral("Playing: "));
    const int errorLines = vantle.countLines(QStringLiteral("Error: "));
    const bool running = vantle.isRunning() && !ended;
    // Between two songs it may stop for a moment: Playing within two songs' time counts.
    QString status;
    for (QDeadlineTimer wait((2 * songSeconds + 5) * 1000); running && !wait.hasExpired();
         QThread::msleep(250))
        if ((status = VTBenchBus::playbackStatus()) == QLatin1String("Playing"))
            break;
    // Playing: a song began within the last two songs' time, and the station served audio lately.
    const qint64 sinceSongMs = lastSongStartMs >= 0 ? clock.elapsed() - lastSongStartMs : -1;
    const qint64 sinceAudioMs = tally.lastAudioServedMs >= 0 ? tally.lastMs - tally.lastAudioServedMs : -1;
    const qint64 recentMs = (2 * songSeconds + 2 * sampleSeconds + 10) * 1000;

    std::vector<Sample> fitted;
    for (const Sample& s : samples)
        if (s.songs >= warmUpSongs)
            fitted.push_back(s);

    std::printf("\nAfter %.1f minutes\n", clock.elapsed() / 60000.0);
    line("songs started", songsStarted, "", 0);
    line("songs played to the end (reported to the station)", tally.ends, "", 0);
    line("new lists asked for", tally.newLists, "", 0);
    line("audio requests", tally.audioRequests, "", 0);
    line("  of them answered with the song", tally.audioServed, "", 0);
    line("playlist requests (lists and reports)", tally.playlistRequests, "", 0);
    const int inScope = tally.audioRequests + tally.playlistRequests;
    line("failures injected by the station", tally.faultCount(), "", 0);
    for (const auto& [kind, count] : tally.faults)
        std::printf("    %-48s %10d\n", kind.c_str(), count);
    line("  share of the requests in scope", inScope > 0 ? 100.0 * tally.faultCount() / inScope : 0, "%", 2);
    line("error lines printed by vantle", errorLines, "", 0);

    if (!samples.empty()) {
        const Sample& first = fitted.empty() ? samples.front() : fitted.front();
        const Sample& last = samples.back();
        std::printf(
            "  resident set after the warm-up (%d songs): %.2f MiB; at the end (%d songs): %.2f MiB\n",
            first.songs, first.rssMiB, last.songs, last.rssMiB);
        std::printf("  open files after the warm-up: %d; at the end: %d; most: %d\n", first.openFiles,
                    last.openFiles,
                    std::max_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
                        return a.openFiles < b.openFiles;
                    })->openFiles);
    }
    const int fittedSongs = fitted.size() >= 2 ? fitted.back().songs - fitted.front().songs : 0;
    if (fittedSongs >= 20) {
        std::printf("  growth fitted over %zu samples, %d songs after the first %d:\n", fitted.size(),
                    fittedSongs, warmUpSongs);
        report("resident set growth per 100 songs", rssPerHundred(fitted), "MiB", {0.3}, 3);
        const size_t half = fitted.size() / 2;
        line("  of it in the first half", rssPerHundred({fitted.begin(), fitted.begin() + half}), "MiB", 3);
        line("  of it in the second half", rssPerHundred({fitted.begin() + half, fitted.end()}), "MiB", 3);
        const size_t quarter = std::max<size_t>(1, fitted.size() / 4);
        const double early = medianFiles(fitted, 0, quarter);
        const double late = medianFiles(fitted, fitted.size() - quarter, fitted.size());
        report("open files, last quarter - first quarter (medians)", late - early, "", {0.0}, 1);
    } else {
        std::printf("  too few songs after the warm-up of %d to fit growth (run longer)\n", warmUpSongs);
    }
    if (!rateSet)
        std::printf("  the failure rate was never set: the first song never reached the station\n");
    check("still running at the end", running);
    check("MPRIS PlaybackStatus is Playing", status == QLatin1String("Playing"));
    check("a song started lately", sinceSongMs >= 0 && sinceSongMs <= recentMs);
    check("the station served audio lately", sinceAudioMs >= 0 && sinceAudioMs <= recentMs);
    if (parser.isSet(QStringLiteral("breakdown")) && running)
        VTProcessFigures::printBreakdown(pid, "Vantle at the end", 20);

    const int exitStatus = running ? vantle.stop() : -1;
    std::printf("  exit status after SIGTERM: %d\n", exitStatus);
    station.stop();
    return 0;
}
