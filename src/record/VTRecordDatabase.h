#pragma once
// The play record's database ("vtdata.db"): the schema (Song, RecordVersion), the prepared
// statements, and opening it.
//
// open() uses the file in write-ahead-log mode with full sync. A file that cannot be used is moved
// aside ("vtdata.db.unreadable-<UTC time>" with its -wal/-shm files, so it can be recovered) and
// the error logged; a file another process holds stays where it is. Either way the database then
// runs in memory. Not thread-safe: the record store serialises every use.

#include "base/VTExport.h"
#include "record/VTSong.h"
#include "record/VTSqliteDatabase.h"
#include "record/VTSqliteStatement.h"

#include <QString>

#include <optional>

class VANTLE_EXPORT VTRecordDatabase {
public:
    VTRecordDatabase() = default;
    ~VTRecordDatabase();
    VTRecordDatabase(const VTRecordDatabase&) = delete;
    VTRecordDatabase& operator=(const VTRecordDatabase&) = delete;

    // Opens the file at path (none: memory only); true when the database runs on the file, false
    // when it fell back to memory. Errors are logged as logObject's.
    bool open(const std::optional<QString>& path, const QString& logObject);
    void close();
    bool isFileBacked() const { return fileBacked_; }
    // The file the database runs on; empty when it runs in memory.
    QString filePath() const { return fileBacked_ ? filePath_ : QString(); }
    // The query of selectAllSongs (the ten song columns in order), for another connection.
    static QByteArray selectAllSongsSql();

    // The page cache: a small bound while songs are recorded one by one, a large one for a save of
    // many songs (an import), so that its transaction does not spill pages; back to small after.
    static constexpr int kSteadyCacheKiB = 512;
    static constexpr int kBulkCacheKiB = 16384;
    static constexpr int kBulkRows = 2000; // a save of this many songs uses the large cache
    void setCacheKiB(int kib);

    // Binds the ten song columns, in order, as parameters 1 to 10.
    static void bindSong(VTSqliteStatement& statement, const VTSong& song);
    // The song of a row that selected the ten song columns in order.
    static VTSong songFromRow(const VTSqliteStatement& row);

    VTSqliteDatabase db;
    // Reset before use; each is valid while the database is open.
    VTSqliteStatement selectSong;
    VTSqliteStatement songExists;
    VTSqliteStatement upsertSong;
    VTSqliteStatement insertNewSong; // leaves a row with the same sid as it is
    VTSqliteStatement selectAllSongs;
    VTSqliteStatement selectNewestSongs; // ?1: how many, most recently played first
    VTSqliteStatement insertVersion;
    VTSqliteStatement selectVersions;
    VTSqliteStatement selectVersionContent;
    VTSqliteStatement deleteVersion;
    VTSqliteStatement trimVersions;

private:
    bool openFile(const QString& path, QString* error);
    bool openInMemory(QString* error);
    bool prepare(QString* error);
    void finalizeStatements();

    bool fileBacked_ = false;
    QString filePath_;
    bool inUse_ = false; // the last open failed because another process holds the database
};
