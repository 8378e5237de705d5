// Figures of the panel on a desktop (a private X server with trayer as the tray host):
//
//   - resident memory of the vantle executable after 60 s of playing, the panel opened and closed
//     once;
//   - CPU while the panel is open and nothing moves (paused), and while paused with the panel
//     closed, with the voluntary context switches (wake-ups) per second;
//   - in this process: from togglePanel to the panel's first paint (median of many opens);
//   - frame intervals of a cover cross-fade and of a text fade (the longest one counts), and the
//     timer events delivered while the open panel sits still.
//
// Usage: bench_panel [--play-seconds S] [--idle-seconds S] [--opens N] [--exe PATH]
// Without a display it re-runs itself under xvfb-run and dbus-run-session.

#include "VTFakeStation.h"
#include "VTTestImages.h"

#include "gui/VTCoverControlView.h"
#include "gui/VTCoverSlide.h"
#include "gui/VTPanel.h"
#include "gui/VTPanelWidgetView.h"
#include "panel/VTPanelWindowController.h"

#include "VTBenchBus.h"
#include "VTProcessFigures.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

// Prints a figure beside its goal. The goal is inclusive and is compared with the unrounded value,
// so 0.004 against a goal of 0 with two decimals prints as 0.00 and still reads MISSED. The
// verdict is text only: main returns 0 whether or not goals are met.
void report(const char* name, double value, const char* unit, double limit, int decimals = 1) {
    std::printf("  %-52s %10.*f %-4s (goal <= %g) %s\n", name, decimals, value, unit, limit,
                value <= limit ? "ok" : "MISSED");
    // Standard output is fully buffered when it goes to a pipe or file; the flush makes each
    // figure appear during the long waits.
    std::fflush(stdout);
}

// Same columns as report, for figures that have no goal.
void note(const char* name, double value, const char* unit, int decimals = 1) {
    std::printf("  %-52s %10.*f %s\n", name, decimals, value, unit);
    std::fflush(stdout);
}

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0. The deadline is looked at only between calls, so a slow condition, such as one
    // that runs xdotool, can overrun it.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Sleeps while this process's event loop keeps serving (the station answers from its own thread).
void idle(int ms) {
    // Built on a deadline and short sleeps rather than a QTimer, so the waiting adds no timer
    // events to what TimerCounter counts. One pass may take about 40 ms, so the wait can end
    // slightly late.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

// The status file of a process covers its main thread only, so the counters of all entries under
// task are added up. A negative result for a thread counts as 0 and cannot lower the sum.
qint64 allVoluntarySwitches(qint64 pid) {
    qint64 sum = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += std::max<qint64>(
            0, VTProcessFigures::statusField(
                   VTProcessFigures::readProc(pid, QStringLiteral("task/%1/status").arg(tid)),
                   "voluntary_ctxt_switches"));
    return sum;
}

// A throw-away home for the program under test. The directory is deleted with this object, so the
// object has to outlive each process that was given its environment.
struct Home {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/vantle-bench-panel-XXXXXX")};
    Home() {
        for (const char* sub : {".config", ".local/share", ".cache", "runtime"})
            QDir(dir.path()).mkpath(QLatin1String(sub));
        // The XDG base directory specification wants the runtime directory accessible to its owner
        // alone (mode 0700).
        QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Starts from the caller's environment, so DISPLAY and a session bus address set there carry
    // over; that is how xdotool and mprisCall reach the same program. The home, XDG paths, sink
    // and platform are then replaced, and an inherited VANTLE_CONFIG is dropped.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = dir.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("VANTLE_AUDIO_SINK"), QStringLiteral("fakesink sync=true"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("VANTLE_CONFIG"));
        return env;
    }
};

// Blocks for up to 5 s. True means only that the call was answered without an error; whether
// playback really changed has to be polled separately, as executableFigures does after Pause.
bool mprisCall(const QString& interface, const QString& method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.mpris.MediaPlayer2.vantle"),
                                       QStringLiteral("/org/mpris/MediaPlayer2"), interface, method);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

// The visible panel window's id ("Vantle", frameless), or empty.
QString visiblePanelWindow() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Vantle$")});
    search.waitForFinished(5000);
    // xdotool prints one window id per line and the first is taken: "4194311\n4194320\n" gives
    // "4194311". No match, or xdotool failing to start, leaves the output empty, which callers
    // read as no visible panel.
    return QString::fromUtf8(search.readAllStandardOutput()).trimmed().section(QLatin1Char('\n'), 0, 0);
}

// Averages over the measured window; 100 % is one core fully busy, so several busy threads can
// exceed it.
struct ProcessCost {
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
};

// Takes the difference of two cumulative counters around an idle wait. With 100 clock ticks per
// second, 5 ticks over 20 s give 100 * 5 / 100 / 20 = 0.25 %. Both results are divided by
// `seconds`, so it must be positive.
ProcessCost measure(qint64 pid, int seconds) {
    const qint64 ticks0 = VTProcessFigures::cpuTicks(pid);
    const qint64 switches0 = allVoluntarySwitches(pid);
    idle(seconds * 1000);
    const qint64 ticks1 = VTProcessFigures::cpuTicks(pid);
    const qint64 switches1 = allVoluntarySwitches(pid);
    ProcessCost cost;
    cost.cpuPercent =
        100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
    cost.wakeupsPerSecond = static_cast<double>(switches1 - switches0) / seconds;
    return cost;
}

// Goes through one life of the program in a fixed order: start, open and close the panel, play,
// read memory, pause, measure closed, measure open, end. Memory is read after the panel has been
// used, so whatever the panel keeps loaded is included.
void executableFigures(const QString& exe, int playSeconds, int idleSeconds) {
    std::printf("The vantle executable with trayer as the tray host\n");
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                  QStringLiteral("--height"), QStringLiteral("24")});
    trayer.waitForStarted(5000);

    // The station and the home are declared before the vantle process object and so are destroyed
    // after it. On the early return below, QProcess's destructor kills the program while both
    // still exist.
    VTFakeStation station({
        {QStringLiteral("2001"), QStringLiteral("a1b2"), QStringLiteral("长歌 Long Song"),
         QStringLiteral("Artist"), QStringLiteral("Album"), 180.0},
        {QStringLiteral("2002"), QStringLiteral("c3d4"), QStringLiteral("Second Song"),
         QStringLiteral("Artist"), QStringLiteral("Album"), 180.0},
    });
    Home home;
    const QString config = station.writeConfig(home.dir.path());
    QProcess vantle;
    vantle.setProgram(exe);
    vantle.setArguments({QStringLiteral("--config"), config});
    vantle.setProcessEnvironment(home.environment());
    vantle.setStandardOutputFile(QProcess::nullDevice());
    vantle.setStandardErrorFile(QProcess::nullDevice());
    vantle.start();
    // waitForStarted shows only that the executable was launched; the playing state over D-Bus
    // shows that it got a song from the station.
    if (!vantle.waitForStarted(5000) ||
        !waitUntil([] { return VTBenchBus::playbackStatus() == QLatin1String("Playing"); }, 30000)) {
        std::printf("  the program did not start playing\n");
        return;
    }
    const qint64 pid = vantle.processId();

    // Open the panel as a second start does, and close it with Escape.
    auto openPanel = [&] {
        // The second process gets the same home and configuration as the first. Its exit code is
        // not looked at: success is the panel window becoming visible.
        QProcess second;
        second.setProcessEnvironment(home.environment());
        second.start(exe, {QStringLiteral("--config"), config});
        second.waitForFinished(10000);
        return waitUntil([] { return !visiblePanelWindow().isEmpty(); }, 10000);
    };
    auto closePanel = [&] {
        // The key press goes to whichever window has the focus, so the panel is focused first, and
        // --sync waits until that has happened.
        const QString window = visiblePanelWindow();
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        return waitUntil([] { return visiblePanelWindow().isEmpty(); }, 10000);
    };
    const bool opened = openPanel();
    idle(1500); // the cover's cross-fade and the text fade run to their end
    // Closing is tried only after a successful open, since windowfocus needs a window id.
    const bool closed = opened && closePanel();
    std::printf("  panel opened: %s, closed: %s\n", opened ? "yes" : "no", closed ? "yes" : "no");

    idle(playSeconds * 1000);
    // One read serves both memory figures, so they describe the same moment. The kernel gives them
    // in kB: 73728 / 1024 = 72 MiB would just meet the goal.
    const QByteArray status = VTProcessFigures::readProc(pid, QStringLiteral("status"));
    report("resident memory after playing (VmRSS)", VTProcessFigures::statusField(status, "VmRSS") / 1024.0,
           "MiB", 72);
    note("peak resident memory (VmHWM)", VTProcessFigures::statusField(status, "VmHWM") / 1024.0, "MiB");

    mprisCall(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Pause"));
    waitUntil([] { return VTBenchBus::playbackStatus() == QLatin1String("Paused"); }, 10000);
    // Lets the work of pausing itself die down before the counters are first read.
    idle(3000);
    const ProcessCost closedCost = measure(pid, idleSeconds);
    // With a goal of 0 a single clock tick is a miss: at 100 ticks per second, one tick in 20 s is
    // already 0.05 %.
    report("CPU while paused, panel closed", closedCost.cpuPercent, "%", 0.0, 3);
    report("wake-ups (voluntary switches)/s, paused, panel closed", closedCost.wakeupsPerSecond, "/s", 1.0,
           2);

    if (openPanel()) {
        // Gives the opening fades time to end, so that only the still panel is measured.
        idle(2000);
        const ProcessCost openCost = measure(pid, idleSeconds);
        report("CPU while paused, panel open and still", openCost.cpuPercent, "%", 0.0, 2);
        note("wake-ups (voluntary switches)/s, panel open", openCost.wakeupsPerSecond, "/s", 2);
        closePanel();
    } else {
        std::printf("  the panel did not open a second time\n");
    }

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    // SIGTERM lets the program shut down in its own way; it is killed only if it is still running
    // after 10 s.
    if (!vantle.waitForFinished(10000))
        vantle.kill();
    trayer.terminate();
    trayer.waitForFinished(3000);
}

// Paint events of one widget, time-stamped.
class PaintClock : public QObject {
public:
    // An event filter runs before the widget handles the event, so a stamp marks when painting is
    // about to begin. Stamps and now() come from the same clock and can be compared directly.
    explicit PaintClock(QWidget* widget) : widget_(widget) {
        widget->installEventFilter(this);
        clock_.start();
    }
    std::vector<qint64> stamps; // ns
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint)
            stamps.push_back(clock_.nsecsElapsed());
        // Returning false passes the event on; true would swallow it and the widget would never
        // paint.
        return false;
    }
    qint64 now() const { return clock_.nsecsElapsed(); }

private:
    QWidget* widget_;
    QElapsedTimer clock_;
};

// Timer events delivered anywhere in this process.
class TimerCounter : public QObject {
public:
    int timers = 0;
    // Counts for whichever object it is installed on; on the application object it sees events for
    // objects of the main thread.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            ++timers;
        return false;
    }
};

// The longest gap between consecutive frames painted in [from, to] (frame pacing), and how long
// the first frame took to come after `from`.
struct Pacing {
    // Stays 0 when fewer than two frames were painted, so read it together with `frames`.
    double longestMs = 0;
    double firstFrameMs = 0;
    int frames = 0;
    int over20Ms = 0;
};

// Expects ascending stamps. With from = 0, to = 50 ms and frames at 5, 21 and 46 ms, the first
// frame took 5 ms, the intervals are 16 and 25 ms, the longest is 25 and one is over 20. A frame
// before `from` is skipped entirely, so the gap leading into the window is not taken for an
// interval.
Pacing pacing(const std::vector<qint64>& stamps, qint64 from, qint64 to) {
    Pacing result;
    qint64 previous = -1;
    for (qint64 stamp : stamps) {
        if (stamp < from || stamp > to)
            continue;
        ++result.frames;
        if (previous < 0)
            result.firstFrameMs = static_cast<double>(stamp - from) / 1e6;
        else {
            const double interval = static_cast<double>(stamp - previous) / 1e6;
            result.longestMs = std::max(result.longestMs, interval);
            result.over20Ms += interval > 20.0 ? 1 : 0;
        }
        previous = stamp;
    }
    return result;
}

// Drives the shared controller with a view that lives on this stack, so the controller must let go
// of the view before the function returns.
void inProcessFigures(int opens) {
    std::printf("\nThe panel in this process\n");
    VTPanelWindowController& controller = VTPanelWindowController::sharedWindowController();
    VTPanelWidgetView view(&controller, false);
    controller.setView(&view);
    // A fixed rectangle serves as the tray icon's place; it lies within the 1280x800 screen that
    // main requests from xvfb-run.
    view.setTrayGeometryProvider([] { return QRect(1200, 0, 24, 24); });
    VTPanel* panel = view.panel();
    PaintClock panelClock(panel);

    std::vector<double> firstPaint;
    for (int i = 0; i < opens; ++i) {
        // Old stamps go before the start time is taken, so front() is the first paint of this very
        // opening.
        panelClock.stamps.clear();
        const qint64 start = panelClock.now();
        controller.togglePanel(true);
        if (!waitUntil([&] { return !panelClock.stamps.empty(); }, 5000))
            break;
        firstPaint.push_back(static_cast<double>(panelClock.stamps.front() - start) / 1e6);
        controller.togglePanel(true);
        // The same call opens and closes, so the panel has to be hidden before the next round
        // toggles it again.
        waitUntil([&] { return !panel->isVisible(); }, 5000);
        idle(30);
    }
    report("togglePanel to first paint, median", VTProcessFigures::median(firstPaint), "ms", 30, 2);
    // The maximum of an empty list has no element to dereference, so no samples are shown as 0.
    note("togglePanel to first paint, slowest",
         firstPaint.empty() ? 0 : *std::max_element(firstPaint.begin(), firstPaint.end()), "ms", 2);

    // As once the first song has come: the loading indicator stops.
    controller.unlockUIWithError(false);
    controller.togglePanel(true);
    // A hidden widget gets no paint events, so the fades can be timed only once the panel is
    // showing.
    waitUntil([&] { return panel->isVisible(); }, 5000);
    VTCoverSlide* slide = panel->coverView()->slide();
    PaintClock slideClock(slide);

    // The two covers differ in colour and size, and the first is set outside the timed window, so
    // the measured fade runs from one cover to another.
    QImage first(500, 500, QImage::Format_RGB32);
    first.fill(QColor(200, 60, 40));
    QImage second(640, 480, QImage::Format_RGB32);
    second.fill(QColor(40, 90, 200));
    view.setAlbumImage(VTTestImages::encoded(first));
    waitUntil([&] { return !slide->isCrossFading(); }, 5000);

    idle(200);
    slideClock.stamps.clear();
    qint64 from = slideClock.now();
    view.setAlbumImage(VTTestImages::encoded(second));
    waitUntil([&] { return !slide->isCrossFading(); }, 5000);
    qint64 to = slideClock.now();
    const Pacing crossFade = pacing(slideClock.stamps, from, to);
    // At 60 Hz frames come about 16.7 ms apart, so 20 ms leaves room for jitter, while one dropped
    // frame (about 33 ms) misses the goal.
    report("cross-fade: longest frame interval", crossFade.longestMs, "ms", 20, 1);
    note("cross-fade: first frame after the new cover", crossFade.firstFrameMs, "ms", 1);
    note("cross-fade: frames", crossFade.frames, "", 0);
    note("cross-fade: intervals over 20 ms", crossFade.over20Ms, "", 0);

    idle(200);
    // The cover fade's frames are dropped and the window is taken afresh, so the text fade is
    // judged on its own frames.
    slideClock.stamps.clear();
    from = slideClock.now();
    view.setPlayingInfo(QStringLiteral("一首很长的歌的名字 A Song"), QStringLiteral("歌手 Artist"),
                        QStringLiteral("专辑 Album"));
    waitUntil([&] { return !slide->isTextFading(); }, 5000);
    to = slideClock.now();
    const Pacing textFade = pacing(slideClock.stamps, from, to);
    report("text fade: longest frame interval", textFade.longestMs, "ms", 20, 1);
    note("text fade: first frame after the new texts", textFade.firstFrameMs, "ms", 1);
    note("text fade: frames", textFade.frames, "", 0);
    note("text fade: intervals over 20 ms", textFade.over20Ms, "", 0);

    // Nothing moves: no timer may fire.
    idle(500);
    TimerCounter counter;
    qApp->installEventFilter(&counter);
    idle(3000);
    // Removed before the panel is toggled again, so closing it does not count.
    qApp->removeEventFilter(&counter);
    report("timer events in 3 s, panel open and still", counter.timers, "", 0, 0);
    controller.togglePanel(true);
    // The shared controller outlives `view`; this clears its pointer before the view is destroyed.
    controller.setView(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // The variable is set before the re-run, so a wrapped process that still finds no display goes
    // on instead of wrapping itself forever.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsSet("VANTLE_BENCH_WRAPPED")) {
        std::vector<char*> arguments{const_cast<char*>("xvfb-run"),
                                     const_cast<char*>("-a"),
                                     const_cast<char*>("-s"),
                                     const_cast<char*>("-screen 0 1280x800x24"),
                                     const_cast<char*>("dbus-run-session"),
                                     const_cast<char*>("--")};
        // The whole command line is copied, program name included, so the wrapped run gets the
        // same options. execvp needs the null pointer after the last entry.
        for (int i = 0; i < argc; ++i)
            arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        qputenv("VANTLE_BENCH_WRAPPED", "1");
        // On success this never returns, as the process image is replaced; the lines after it run
        // only when xvfb-run could not be started.
        execvp("xvfb-run", arguments.data());
        std::perror("xvfb-run");
        return 1;
    }
    // Must come before QApplication, which picks its platform plugin while being constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("play-seconds"),
                      QStringLiteral("Seconds of playing before RSS is read."), QStringLiteral("s"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("idle-seconds"), QStringLiteral("Seconds measured while still."),
                      QStringLiteral("s"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("opens"), QStringLiteral("Panel opens timed."), QStringLiteral("n"),
                      QStringLiteral("30")});
    parser.addOption({QStringLiteral("exe"), QStringLiteral("The vantle executable."), QStringLiteral("path"),
                      QStringLiteral(VANTLE_EXE)});
    parser.process(app);

    std::printf("vantle panel benchmark\n\n");
    // Runs first and ends its own vantle and trayer, so neither is competing while the panel is
    // timed in this process.
    executableFigures(parser.value(QStringLiteral("exe")),
                      parser.value(QStringLiteral("play-seconds")).toInt(),
                      parser.value(QStringLiteral("idle-seconds")).toInt());
    // Text that is not a number converts to 0; the lower bound turns that, and negative counts,
    // into one opening.
    inProcessFigures(std::max(1, parser.value(QStringLiteral("opens")).toInt()));
    return 0;
}
