// Prints how long the play record's heavy operations take on this machine.

#include "base/VTPropertyList.h"
#include "base/VTSettings.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordExporter.h"
#include "record/VTRecordImporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kSongs = 100000;
constexpr int kRecorded = 500;
constexpr int kVersions = 10000;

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

void figure(const char* what, double value, const char* unit, const char* goal) {
    std::printf("%-48s %10.3f %s   (goal %s)\n", what, value, unit, goal);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    VTSettings::shared().reopen(home.path() + QStringLiteral("/config/vantle/vantle.conf"));
    const QString folder = home.path() + QStringLiteral("/data/vantle");
    QDir().mkpath(folder);

    const QString source = home.path() + QStringLiteral("/source.vtrecord");
    {
        QVariantList elements;
        elements.reserve(kSongs);
        for (int i = 0; i < kSongs; ++i)
            elements.append(element(i));
        VTPropertyList::writeXmlFile(source, elements);
    }
    std::printf("play record file of %d songs: %.1f MB\n", kSongs, QFileInfo(source).size() / 1e6);

    VTPlayRecordHandler store(folder);
    QElapsedTimer timer;
    timer.start();
    const auto imported = VTRecordImporter::importFile(store, source);
    figure("import of 100 000 songs into an empty store", timer.nsecsElapsed() / 1e9, "s", "< 1.5 s");
    if (!imported.succeeded || imported.ok != kSongs)
        std::printf("  import failed: %s (%d ok)\n", qPrintable(imported.reason), imported.ok);

    timer.restart();
    const auto again = VTRecordImporter::importFile(store, source);
    figure("import of the same 100 000 songs again (known)", timer.nsecsElapsed() / 1e9, "s", "-");
    if (again.ok != kSongs)
        std::printf("  second import: %d ok\n", again.ok);

    const QString target = home.path() + QStringLiteral("/export.vtrecord");
    timer.restart();
    const auto exported = VTRecordExporter::exportToFile(store, target);
    figure("export of 100 000 songs", timer.nsecsElapsed() / 1e9, "s", "< 1 s");
    if (exported.count != kSongs)
        std::printf("  export wrote %d songs\n", exported.count);

    timer.restart();
    for (int i = 0; i < kRecorded; ++i) {
        const QString sid = QStringLiteral("new%1").arg(i);
        store.addRecordWithMusicInfo(
            {{QStringLiteral("sid"), sid},
             {QStringLiteral("ssid"), QStringLiteral("x9y8")},
             {QStringLiteral("aid"), QStringLiteral("1")},
             {QStringLiteral("title"), QStringLiteral("New song")},
             {QStringLiteral("albumtitle"), QStringLiteral("Album")},
             {QStringLiteral("artist"), QStringLiteral("Artist")},
             {QStringLiteral("largePictureLocation"), QStringLiteral("http://img/p.jpg")},
             {QStringLiteral("albumLocation"), QStringLiteral("http://music/1")}});
    }
    figure("recording one new song (entry, version, record file)", timer.nsecsElapsed() / 1e6 / kRecorded,
           "ms", "< 2 ms");

    // The versions are put in directly: recording 10 000 songs would measure the recording again.
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((folder + QStringLiteral("/vtdata.db")).toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO RecordVersion (content, date) VALUES (?1, ?2)", -1, &insert,
                           nullptr);
        for (int i = 0; i < kVersions; ++i) {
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
    VTSettings::shared().setValue(QStringLiteral("versionsLimit"), 100);
    const auto before = store.otherVersions().size();
    timer.restart();
    store.removeVersionsToLimit();
    figure("trim of the history to versionsLimit 100", timer.nsecsElapsed() / 1e6, "ms", "-");
    std::printf("  versions before %lld, after %lld\n", static_cast<long long>(before),
                static_cast<long long>(store.otherVersions().size()));
    return 0;
}
