// Scrobbling figures, each beside its floor or goal in the same run:
//   - queueing one listen (VTScrobbleQueue::add, WAL, synchronous=FULL) against one durable
//     SQLite commit of one row on the same disk (goal <= 1.2 x), taking turns;
//   - draining 10 000 queued listens to the demo station's ListenBrainz (import batches of
//     1 000) and, apart, to its Last.fm (batches of 50), from the first request to the empty
//     queue (goal <= 2 s for ListenBrainz).
// Every figure is printed per run with min, median and max.

#include "scrobble/VTScrobbleQueue.h"
#include "scrobble/VTScrobbler.h"
#include "service/VTHttpClient.h"

#include "VTStationProcess.h"
#include "VTTestHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// Both sides of the queueing comparison do this many writes in each run, and the elapsed time is
// divided by it, so a single figure is a mean over 200 writes rather than one sample.
constexpr int kWrites = 200;
constexpr int kDrained = 10000;

// Takes the values by copy, so sorting leaves the caller's run order alone. The list must not be
// empty, since front() and back() are read unchecked; main keeps to this by doing at least one
// run.
void runs(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("  %-46s min %.3f median %.3f max %.3f %s (%zu runs)\n", what, values.front(),
                values[values.size() / 2], values.back(), unit, values.size());
    std::fflush(stdout);
}

// With an even count this gives the upper of the two middle values, not their mean: of four values
// it returns the third smallest. It matches the median that runs() prints.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The same number always gives the same listen, and different numbers differ in time and title.
// Integer division puts twelve songs on an album: 0 to 11 share album 0, and 12 starts album 1.
VTListen listenNumber(int i) {
    return VTListen{0,
                    1600000000 + i * 200LL,
                    QStringLiteral("Some Artist & Friends"),
                    QStringLiteral("A song title number %1").arg(i),
                    QStringLiteral("The album %1").arg(i / 12),
                    QStringLiteral("https://music.example/subject/%1/").arg(i / 12),
                    215000};
}

// One row committed durably: WAL, synchronous=FULL, one transaction.
class DurableCommit {
public:
    explicit DurableCommit(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        // In WAL mode, synchronous=FULL syncs the log at every commit; with NORMAL a commit could
        // return before its row is on disk, and the floor would be too low.
        sqlite3_exec(db_,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, a TEXT, b TEXT)",
                     nullptr, nullptr, nullptr);
        // Prepared once, so that parsing the SQL stays out of the timed loop.
        sqlite3_prepare_v2(db_, "INSERT INTO t (a, b) VALUES (?1, ?2)", -1, &insert_, nullptr);
    }
    ~DurableCommit() {
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has unfinalized statements.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    // No BEGIN is issued, so SQLite's autocommit makes each step a transaction of its own.
    void commit(const QByteArray& a) {
        sqlite3_bind_text(insert_, 1, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, a.constData(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert_);
        // Without the reset the next call could not bind new values to the statement.
        sqlite3_reset(insert_);
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runCount = 5;
    // The bound keeps argv[i + 1] valid, so a trailing --runs without a value is ignored. Text
    // that is not a number converts to 0 and is raised to 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--runs")
            runCount = std::max(1, QByteArray(argv[i + 1]).toInt());
    VTTestHome home;
    QTemporaryDir dir(home.path() + QStringLiteral("/bench-XXXXXX"));

    std::printf("queueing one listen against one durable SQLite commit (%d each per run, taking turns)\n",
                kWrites);
    std::vector<double> queued, floors;
    {
        VTScrobbleQueue queue;
        QString error;
        if (!queue.open(dir.filePath(QStringLiteral("queue.sqlite")), &error)) {
            std::fprintf(stderr, "cannot open the queue: %s\n", qPrintable(error));
            return 1;
        }
        // Shares the queue's directory, so both databases are written to the same disk.
        DurableCommit floor(dir.filePath(QStringLiteral("floor.sqlite")));
        // Alternating within each run lets a slow spell of the disk weigh on both sides instead of
        // just one.
        for (int run = 0; run < runCount; ++run) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kWrites; ++i) {
                VTListen listen = listenNumber(i);
                // One call queues the listen for both services, and it is compared with a single
                // committed row.
                queue.add(listen, VTScrobbleQueue::kListenBrainz | VTScrobbleQueue::kLastfm);
            }
            // Nanoseconds to milliseconds per write: 500 000 000 ns for the run becomes 500 ms,
            // then 2.5 ms for each of the 200.
            queued.push_back(timer.nsecsElapsed() / 1e6 / kWrites);
            timer.restart();
            for (int i = 0; i < kWrites; ++i)
                floor.commit(listenNumber(i).track.toUtf8());
            floors.push_back(timer.nsecsElapsed() / 1e6 / kWrites);
        }
    }
    runs("one listen queued", queued, "ms");
    runs("floor: one durable commit of one row", floors, "ms");
    const double ratio = median(queued) / median(floors);
    std::printf("%-48s %8.2f x   (goal <= 1.2 x) %s\n", "queued listen / its floor (medians)", ratio,
                ratio <= 1.2 ? "ok" : "MISSED");

    VTStationProcess station;
    const QString configPath = dir.filePath(QStringLiteral("config.json"));
    if (!station.start({"--quiet", "--song-seconds", "6", "--scrobble", "--write-config", configPath})) {
        std::fprintf(stderr, "the demo station did not start\n");
        return 1;
    }
    QFile configFile(configPath);
    // Read only after the station has started, because --write-config has it write this file; the
    // token and keys used below come from it.
    configFile.open(QIODevice::ReadOnly);
    const QJsonObject config = QJsonDocument::fromJson(configFile.readAll()).object();

    for (const bool lastfm : {false, true}) {
        std::printf("draining %d queued listens to the station's %s\n", kDrained,
                    lastfm ? "Last.fm" : "ListenBrainz");
        std::vector<double> drained;
        for (int run = 0; run < runCount; ++run) {
            // A separate file for each service and run, so no drain starts with rows left by
            // another.
            const QString path = dir.filePath(QStringLiteral("drain-%1-%2.sqlite").arg(lastfm).arg(run));
            {
                // This scope closes the filling connection before the scrobbler is given the same
                // path, and keeps the filling out of the timed part.
                VTScrobbleQueue queue;
                queue.open(path, nullptr);
                // Listens of another time for each run: the station counts each listen once.
                for (int i = 0; i < kDrained; ++i) {
                    // With the default five runs, ListenBrainz uses numbers 10 000 to 59 999 in
                    // blocks of 10 000, while Last.fm starts at 70 000 and moves on by 70 000 a
                    // run, so no block overlaps another.
                    VTListen listen = listenNumber(i + (run + 1) * kDrained * (lastfm ? 7 : 1));
                    queue.add(listen, lastfm ? VTScrobbleQueue::kLastfm : VTScrobbleQueue::kListenBrainz);
                }
            }
            VTScrobbleSettings s;
            // Just one service is switched on per drain, matching the one its listens were queued
            // for.
            s.listenBrainz = !lastfm;
            s.listenBrainzBase = station.base();
            s.listenBrainzToken = config.value(QStringLiteral("listenBrainzToken")).toString();
            s.lastfm = lastfm;
            s.lastfmBase = station.base();
            s.lastfmApiKey = config.value(QStringLiteral("lastfmApiKey")).toString();
            s.lastfmSecret = config.value(QStringLiteral("lastfmSecret")).toString();
            s.lastfmSessionKey = config.value(QStringLiteral("lastfmSessionKey")).toString();
            const VTScrobbleService service =
                lastfm ? VTScrobbleService::Lastfm : VTScrobbleService::ListenBrainz;
            QElapsedTimer timer;
            // Started before the scrobbler is constructed, so its setup counts towards the drain
            // time.
            timer.start();
            VTScrobbler scrobbler(s, path);
            // qWaitFor keeps the event loop turning while it checks the count, and gives up after
            // 300 000 ms, which ends the whole benchmark with an error.
            if (!QTest::qWaitFor([&] { return scrobbler.waitingCount(service) == 0; }, 300000)) {
                std::fprintf(stderr, "the queue did not drain\n");
                return 1;
            }
            drained.push_back(timer.nsecsElapsed() / 1e9);
        }
        runs(lastfm ? "10 000 listens to Last.fm" : "10 000 listens to ListenBrainz", drained, "s");
        if (!lastfm)
            std::printf("%-48s %8.3f s   (goal <= 2 s) %s\n", "ListenBrainz drain (median)", median(drained),
                        median(drained) <= 2.0 ? "ok" : "MISSED");
    }
    // Each scrobbler was local to its run and is gone by now; the shared client is shut down while
    // the station is still up.
    VTHttpClient::shared().shutdown();
    station.stop();
    return 0;
}
