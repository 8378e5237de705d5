#pragma once
// One SQLite connection (RAII) with the few operations the record store needs.
//
// Not thread-safe (opened without SQLite's own locking): the owner serialises every use of the
// connection and of its statements.

#include "base/VTExport.h"

#include <QString>

struct sqlite3;

class VANTLE_EXPORT VTSqliteDatabase {
public:
    VTSqliteDatabase() = default;
    ~VTSqliteDatabase();
    VTSqliteDatabase(const VTSqliteDatabase&) = delete;
    VTSqliteDatabase& operator=(const VTSqliteDatabase&) = delete;

    // Opens (creating when missing) the database file at path, read-write. A file that only opens
    // read-only counts as a failure, since the store could not save into it.
    bool openFile(const QString& path, QString* error);
    // The database file at path for reading only (it must exist): a second connection beside the
    // one that writes, for a long read that should not hold the writer up.
    bool openReadOnly(const QString& path, QString* error);
    // A private database in memory.
    bool openInMemory(QString* error);
    void close();

    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // Runs SQL without parameters (schema, pragmas, transaction control).
    bool exec(const char* sql, QString* error = nullptr);
    // The first column of the first row of a parameterless query, as text.
    QString queryText(const char* sql, QString* error = nullptr);

    QString lastError() const;
    // The primary result code of the last failed call (SQLITE_BUSY, SQLITE_NOTADB, ...).
    int lastErrorCode() const;

private:
    // Opens with the given sqlite3_open_v2 flags, the busy time-out and plain result codes.
    bool openWithFlags(const QString& path, int flags, QString* error);

    sqlite3* db_ = nullptr;
};
