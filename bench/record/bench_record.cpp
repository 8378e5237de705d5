// The play record's heavy operations, each beside its floor measured in the same run on the same
// disk, as a ratio (absolute times do not carry from one machine to another):
//
//   - the import of a 100 000-song file against a parse-only streaming pass over the same file
//     (`xmllint --stream --noout`, libxml2's text reader);
//   - the export against writing the same bytes to a new file with one fsync and a rename;
//   - recording one song against one durable SQLite commit (WAL, synchronous=FULL) plus one atomic
//     small-file write (temporary file, fsync, rename);
//   - the trim of 10 000 versions to versionsLimit (absolute only);
//   - the import of a binary property list of 300 000 songs against the import of the same songs
//     as XML, each run into an empty store, the two taking turns.
//
// Usage: bench_record [--runs N] [--binary [--songs N]]
//   (each side N times, judged on medians; default 3. --binary: the binary comparison alone,
//   with N songs, default 300 000)

#include "base/VTPropertyList.h"
#include "base/VTSettings.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordExporter.h"
#include "record/VTRecordImporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <plist/plist.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Times each operation of the record store beside a floor and prints the medians and their ratio.
// The sections of main run in a fixed order on one store: the last import fills it, the export
// reads it, the recordings add to it and the trim shortens its history. The export checks its
// count against kSongs, so it has to come before the recordings. The binary comparison uses stores
// of its own.
constexpr int kSongs = 100000;
// Songs recorded in one timed batch; the batch time is divided by this to give milliseconds per
// song.
constexpr int kRecorded = 300;
constexpr int kVersions = 10000;

// The fields depend on i alone, so the XML and the binary file hold the same songs. The sid is
// unique, and twelve songs in a row share an album: i = 25 gives sid 1000025, aid 20002, rating
// 4.5 and a date 1500 s after the first. The values are strings, doubles and one date; writeBinary
// handles just these three, so a new type here needs a branch there.
QVariantMap element(int i) {
    const QString sid = QString::number(1000000 + i);
    return {
        {QStringLiteral("sid"), sid},
        {QStringLiteral("ssid"), QStringLiteral("a1b2")},
        {QStringLiteral("aid"), QString::number(20000 + i / 12)},
        {QStringLiteral("title"), QStringLiteral("A song title number %1").arg(i)},
        {QStringLiteral("albumtitle"), QStringLiteral("The album of the songs %1").arg(i / 12)},
        {QStringLiteral("artist"), QStringLiteral("Some Artist & Friends")},
        {QStringLiteral("picture"), QStringLiteral("http://img3.example.com/lpic/s%1.jpg").arg(4000000 + i)},
        {QStringLiteral("url"), QStringLiteral("/subject/%1/").arg(20000 + i / 12)},
        {QStringLiteral("rating_avg"), 3.5 + (i % 15) / 10.0},
        {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1300000000 + i * 60LL, Qt::UTC)}};
}

// Takes a copy, so sorting leaves the caller's run order alone. {3, 1, 2} gives 2, and {4, 1, 3,
// 2} gives the mean of the middle two, 2.5.
double median(std::vector<double> values) {
    // No values give -1, which ratio() treats as having no floor.
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Prints the values in the order they were measured, so a slow first run or a drift can be seen
// beside the median.
void runs(const char* what, const std::vector<double>& values, const char* unit) {
    std::printf("  %-44s", what);
    for (double v : values)
        std::printf(" %.3f", v);
    std::printf(" %s (median %.3f)\n", unit, median(values));
}

// Sorts its own copy, so the ends of the list are the minimum and maximum; an empty list prints -1
// throughout.
void spread(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("  %-44s min %.3f  median %.3f  max %.3f %s\n", what, values.empty() ? -1 : values.front(),
                median(values), values.empty() ? -1 : values.back(), unit);
}

// The goal is an upper limit and meeting it exactly counts: 3.0 s against 2.0 s is 1.50 x and ok
// for a goal of 1.5. A floor of zero or below, such as the -1 of an empty median, gives 0.00 x,
// and the r > 0 test keeps that from passing as ok.
void ratio(const char* what, double value, double floor, double goal) {
    const double r = floor > 0 ? value / floor : 0;
    std::printf("%-48s %8.2f x   (goal <= %.1f x) %s\n", what, r, goal, r > 0 && r <= goal ? "ok" : "MISSED");
    // Shows each result as soon as it is known, even when the output goes to a pipe or a file, as
    // the next section can take long.
    std::fflush(stdout);
}

// Only what runs inside work is timed. Results come out through variables the lambda captures by
// reference, so checks and printing can stay outside.
double seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// The floor of the import: libxml2's streaming reader over the file, parsing only.
double streamingParse(const QString& xmllint, const QString& file) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    // Started before the process, so the floor includes launching xmllint as well as parsing.
    timer.start();
    process.start(xmllint, {QStringLiteral("--stream"), QStringLiteral("--noout"), file});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Writes bytes to a temporary file beside path, syncs it once and renames it over path; what the
// program's atomic saves do at the least.
bool atomicWrite(const QString& path, const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits in the target's own folder because rename only works within one file
    // system.
    const QByteArray temporary = target + ".floor-tmp";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    // write may take fewer bytes than asked, so each turn goes on from what is already written.
    // Empty input skips the loop and still yields a synced, empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    // The sync comes before the rename, so the final name never points at data that has not
    // reached the disk. When the sync fails the rename is skipped and the old target stays as it
    // was.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced && ::rename(temporary.constData(), target.constData()) == 0;
}

// One row committed durably, as the store commits: WAL, synchronous=FULL, one transaction.
class DurableCommit {
public:
    explicit DurableCommit(const QString& path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
        // In WAL mode, synchronous=FULL syncs the log at every commit. With NORMAL the commits
        // would skip that sync, and the floor would be far cheaper than what it stands for.
        sqlite3_exec(db_,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, sid TEXT, content BLOB)",
                     nullptr, nullptr, nullptr);
        // Prepared once, so the commits do not pay for parsing SQL. It has to follow the CREATE
        // TABLE, as preparing against a missing table fails.
        sqlite3_prepare_v2(db_, "INSERT INTO t (sid, content) VALUES (?1, ?2)", -1, &insert_, nullptr);
    }
    ~DurableCommit() {
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    bool commit(const QByteArray& sid) {
        // IMMEDIATE takes the write lock at the start rather than at the first write.
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert_, 1, sid.constData(), static_cast<int>(sid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert_, 2, sid.constData(), static_cast<int>(sid.size()), SQLITE_TRANSIENT);
        const bool ok = sqlite3_step(insert_) == SQLITE_DONE;
        // A statement that has been stepped must be reset before new values can be bound to it in
        // the next call.
        sqlite3_reset(insert_);
        // COMMIT runs whether or not the insert worked, so a failed insert does not leave the
        // transaction open for the next BEGIN. The result is true only when both succeeded.
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// Round and index make the sid unique, as in new1-5, and it cannot match the all-digit sids of
// element(). Each recording is therefore of a song the store does not have yet.
QVariantMap newSong(int round, int i) {
    return {{QStringLiteral("sid"), QStringLiteral("new%1-%2").arg(round).arg(i)},
            {QStringLiteral("ssid"), QStringLiteral("x9y8")},
            {QStringLiteral("aid"), QStringLiteral("1")},
            {QStringLiteral("title"), QStringLiteral("New song")},
            {QStringLiteral("albumtitle"), QStringLiteral("Album")},
            {QStringLiteral("artist"), QStringLiteral("Artist")},
            {QStringLiteral("largePictureLocation"), QStringLiteral("http://img/p.jpg")},
            {QStringLiteral("albumLocation"), QStringLiteral("http://music/1")}};
}

// The elements of element() as a binary property list, built with libplist as another program
// would write it.
bool writeBinary(const QString& path, int count) {
    // The root owns the whole tree: setting a dict item or appending to the array hands the node
    // over, so the single plist_free below releases everything.
    plist_t root = plist_new_array();
    for (int i = 0; i < count; ++i) {
        const QVariantMap source = element(i);
        plist_t dict = plist_new_dict();
        for (auto entry = source.constBegin(); entry != source.constEnd(); ++entry) {
            const QVariant& value = entry.value();
            plist_t node = nullptr;
            // The last branch takes whatever is neither string nor double as a date. For i = 0
            // that is 1300000000 - 978307200 = 321692800, and at a minute per song the default 300
            // 000 songs stay far inside int32_t.
            if (value.metaType().id() == QMetaType::QString)
                node = plist_new_string(value.toString().toUtf8().constData());
            else if (value.metaType().id() == QMetaType::Double)
                node = plist_new_real(value.toDouble());
            else // the date: seconds since 2001-01-01
                node = plist_new_date(static_cast<int32_t>(value.toDateTime().toSecsSinceEpoch() - 978307200),
                                      0);
            plist_dict_set_item(dict, entry.key().toUtf8().constData(), node);
        }
        plist_array_append_item(root, dict);
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    QFile file(path);
    // A failed conversion leaves bytes null and a short write gives a smaller count; both return
    // false.
    const bool written = bytes && file.open(QIODevice::WriteOnly) &&
                         file.write(bytes, static_cast<qint64>(length)) == static_cast<qint64>(length);
    plist_to_bin_free(bytes);
    return written;
}

// Binary against XML import of the same songs, each run into an empty store, the two in turn.
void compareBinaryImport(const QString& home, int songs, int runCount) {
    const QString xml = home + QStringLiteral("/songs.vtrecord");
    const QString binary = home + QStringLiteral("/songs-binary.vtrecord");
    {
        // The list lives in its own block, so its memory is released before any import is timed.
        QVariantList elements;
        elements.reserve(songs);
        for (int i = 0; i < songs; ++i)
            elements.append(element(i));
        VTPropertyList::writeXmlFile(xml, elements);
    }
    if (!writeBinary(binary, songs)) {
        std::printf("the binary file could not be written\n");
        return;
    }
    std::printf("Import of %d songs into an empty store: binary (%.1f MB) against XML (%.1f MB)\n", songs,
                QFileInfo(binary).size() / 1e6, QFileInfo(xml).size() / 1e6);
    std::vector<double> binaries, xmls, ratios;
    auto importInto = [&](const QString& file, const QString& name) {
        const QString folder = home + QStringLiteral("/data/") + name;
        // The same folder name serves every run, so the store of the run before must go for this
        // import to start empty.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        VTPlayRecordHandler store(folder);
        VTRecordImporter::Result imported;
        // Opening the store is left out of the time; only the import counts.
        const double taken = seconds([&] { imported = VTRecordImporter::importFile(store, file); });
        // The store is empty and every sid is different, so a full import reports exactly as many
        // songs as were written.
        if (!imported.succeeded || imported.ok != songs)
            std::printf("  import failed: %s (%d ok)\n", qPrintable(imported.reason), imported.ok);
        return taken;
    };
    for (int run = 0; run < runCount; ++run) {
        binaries.push_back(importInto(binary, QStringLiteral("binary")));
        xmls.push_back(importInto(xml, QStringLiteral("xml")));
        // Pairs the two imports of one turn, which ran close together, so a slowdown over the
        // whole run mostly cancels out. The goal below is judged on the ratio of the medians
        // instead.
        ratios.push_back(binaries.back() / xmls.back());
    }
    spread("binary import", binaries, "s");
    spread("XML import", xmls, "s");
    spread("binary / XML, run by run", ratios, "x");
    ratio("binary import / XML import (medians)", median(binaries), median(xmls), 1.5);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runCount = 3;
    bool binaryOnly = false;
    int binarySongs = 300000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            // Text that is not a number converts to 0 and is raised to 1, so the lists of results
            // are never empty. An option given last without its value falls through to the usage
            // message.
            runCount = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--binary")) {
            binaryOnly = true;
        } else if (args[i] == QLatin1String("--songs") && i + 1 < args.size()) {
            // Affects only the binary comparison, which also closes a full run; the other sections
            // keep kSongs.
            binarySongs = std::max(1, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: bench_record [--runs N] [--binary [--songs N]]\n");
            return 2;
        }
    }
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));

    // Everything on one disk: the temporary folder.
    QTemporaryDir home;
    // Points the home, configuration and data folders into the temporary folder before the
    // settings are reopened there, so the versionsLimit set further down does not land in the
    // user's own settings.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    VTSettings::shared().reopen(home.path() + QStringLiteral("/config/vantle/vantle.conf"));
    if (binaryOnly) {
        compareBinaryImport(home.path(), binarySongs, runCount);
        return 0;
    }

    const QString source = home.path() + QStringLiteral("/source.vtrecord");
    {
        QVariantList elements;
        elements.reserve(kSongs);
        for (int i = 0; i < kSongs; ++i)
            elements.append(element(i));
        VTPropertyList::writeXmlFile(source, elements);
    }
    std::printf("play record file of %d songs: %.1f MB; %d runs of each side\n\n", kSongs,
                QFileInfo(source).size() / 1e6, runCount);

    // Import: each run into an empty store of its own.
    std::vector<double> imports, parses;
    // Declared outside the loop, with folder, because the later sections go on with the store of
    // the last run. Both are declared after home, so the store closes before the temporary folder
    // is removed.
    std::unique_ptr<VTPlayRecordHandler> store;
    QString folder;
    for (int run = 0; run < runCount; ++run) {
        // A folder per run (vantle-0, vantle-1 and so on) gives each import an empty store.
        folder = home.path() + QStringLiteral("/data/vantle-%1").arg(run);
        QDir().mkpath(folder);
        store = std::make_unique<VTPlayRecordHandler>(folder);
        VTRecordImporter::Result imported;
        imports.push_back(seconds([&] { imported = VTRecordImporter::importFile(*store, source); }));
        if (!imported.succeeded || imported.ok != kSongs)
            std::printf("  import failed: %s (%d ok)\n", qPrintable(imported.reason), imported.ok);
        if (!xmllint.isEmpty())
            parses.push_back(streamingParse(xmllint, source));
    }
    std::printf("Import of 100 000 songs into an empty store\n");
    runs("import", imports, "s");
    if (xmllint.isEmpty())
        std::printf("  (no xmllint: install libxml2-utils for the floor)\n");
    else
        runs("floor: xmllint --stream --noout", parses, "s");
    ratio("import / streaming parse", median(imports), median(parses), 1.5);

    // The last store already holds all these songs, so this times the path that finds each one
    // known.
    const double again = seconds([&] { VTRecordImporter::importFile(*store, source); });
    std::printf("  %-44s %.3f s\n\n", "import of the same songs again (all known)", again);

    // Export from the last store.
    const QString target = home.path() + QStringLiteral("/export.vtrecord");
    std::vector<double> exports, writes;
    for (int run = 0; run < runCount; ++run) {
        // Each run then creates the file anew instead of replacing the one before; the floor's
        // copy is removed for the same reason.
        QFile::remove(target);
        VTRecordExporter::Result exported;
        exports.push_back(seconds([&] { exported = VTRecordExporter::exportToFile(*store, target); }));
        if (exported.count != kSongs)
            std::printf("  export wrote %d songs\n", exported.count);
        QFile file(target);
        // Read back outside the timing, so the floor writes exactly the bytes the export produced.
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QString copy = home.path() + QStringLiteral("/floor-export.vtrecord");
        QFile::remove(copy);
        writes.push_back(seconds([&] { atomicWrite(copy, bytes); }));
    }
    std::printf("Export of 100 000 songs (%.1f MB)\n", QFileInfo(target).size() / 1e6);
    runs("export", exports, "s");
    runs("floor: the same bytes, one fsync, a rename", writes, "s");
    ratio("export / write with one fsync", median(exports), median(writes), 1.5);
    std::printf("\n");

    // One song recorded: entry, version and record file, against their floors, taking turns.
    std::vector<double> recorded, floors;
    DurableCommit commit(home.path() + QStringLiteral("/floor.db"));
    const QString smallFile = home.path() + QStringLiteral("/floor.vtsid");
    for (int run = 0; run < runCount; ++run) {
        // A single recording is too short to time well, so a batch is timed and scaled: 0.6 s for
        // 300 songs is 2 ms each.
        recorded.push_back(seconds([&] {
                               for (int i = 0; i < kRecorded; ++i)
                                   store->addRecordWithMusicInfo(newSong(run, i));
                           }) *
                           1000.0 / kRecorded);
        floors.push_back(seconds([&] {
                             for (int i = 0; i < kRecorded; ++i) {
                                 // The number runs on over the runs: run 1, i = 5 gives new305.
                                 const QByteArray sid =
                                     QByteArray("new") + QByteArray::number(run * kRecorded + i);
                                 commit.commit(sid);
                                 // Replaces the same small file each time, so only the database
                                 // grows.
                                 atomicWrite(smallFile, sid);
                             }
                         }) *
                         1000.0 / kRecorded);
    }
    std::printf("Recording one song into the store of 100 000 (%d songs a run)\n", kRecorded);
    runs("one song (entry, version, record file)", recorded, "ms");
    runs("floor: one durable commit + one atomic file", floors, "ms");
    ratio("one song / its floor", median(recorded), median(floors), 1.2);
    std::printf("\n");

    // The versions are put in directly: recording 10 000 songs would measure the recording again.
    {
        sqlite3* db = nullptr;
        // A second connection to the database of the store that is still open. Without the CREATE
        // flag a wrong path fails rather than making an empty database.
        sqlite3_open_v2((folder + QStringLiteral("/vtdata.db")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr);
        // One transaction for all rows, so filling the history does not cost a sync per row.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO RecordVersion (content, date) VALUES (?1, ?2)", -1, &insert,
                           nullptr);
        for (int i = 0; i < kVersions; ++i) {
            // These are the sids of the first 10 000 imported songs, so the versions refer to
            // songs the store has.
            const QByteArray sid = QByteArray::number(1000000 + i);
            sqlite3_bind_blob(insert, 1, sid.constData(), static_cast<int>(sid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, QDateTime::currentMSecsSinceEpoch());
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Set only now, so that the limit applies to the trim and not to the recordings timed above.
    VTSettings::shared().setValue(QStringLiteral("versionsLimit"), 100);
    // Counted before the timer starts, so that reading the history is not part of the trim.
    const auto before = store->otherVersions().size();
    const double trim = seconds([&] { store->removeVersionsToLimit(); });
    std::printf("%-48s %8.3f ms\n", "trim of the history to versionsLimit 100", trim * 1000.0);
    std::printf("  versions before %lld, after %lld\n", static_cast<long long>(before),
                static_cast<long long>(store->otherVersions().size()));
    std::printf("\n");
    // Closes the large store first, so it is not open while the binary and XML imports are timed.
    store.reset();
    compareBinaryImport(home.path(), binarySongs, runCount);
    return 0;
}
