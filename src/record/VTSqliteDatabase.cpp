/*
 * Owns one sqlite3 handle and reports failures as text through an optional error pointer. Each
 * open call first closes the previous connection and leaves db_ null when it fails, so isOpen()
 * tells the outcome.
 */
#include "record/VTSqliteDatabase.h"

#include <sqlite3.h>

namespace {
constexpr int kBusyTimeoutMs = 1000;
}

VTSqliteDatabase::~VTSqliteDatabase() {
    close();
}

bool VTSqliteDatabase::openWithFlags(const QString& path, int flags, QString* error) {
    close();
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. It holds the message, so it
        // is read before close() releases it.
        if (error)
            *error = db_ ? lastError() : QString::fromUtf8(sqlite3_errstr(rc));
        close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 0);
    return true;
}

bool VTSqliteDatabase::openFile(const QString& path, QString* error) {
    if (!openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error))
        return false;
    // SQLite may fall back to read-only on a write-protected file and still return SQLITE_OK,
    // hence this second test.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        if (error)
            *error = QStringLiteral("the database file can only be opened read-only");
        close();
        return false;
    }
    return true;
}

bool VTSqliteDatabase::openReadOnly(const QString& path, QString* error) {
    return openWithFlags(path, SQLITE_OPEN_READONLY, error);
}

bool VTSqliteDatabase::openInMemory(QString* error) {
    close();
    const int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errstr(rc));
        close();
        return false;
    }
    return true;
}

void VTSqliteDatabase::close() {
    // The v2 call accepts statements that are not yet finalized: the connection is then freed with
    // the last of them.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool VTSqliteDatabase::exec(const char* sql, QString* error) {
    if (!db_) {
        if (error)
            *error = QStringLiteral("no database");
        return false;
    }
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
        // The message belongs to SQLite's allocator and is freed after the copy; null is allowed.
        sqlite3_free(message);
        return false;
    }
    return true;
}

QString VTSqliteDatabase::queryText(const char* sql, QString* error) {
    if (!db_) {
        if (error)
            *error = QStringLiteral("no database");
        return QString();
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        if (error)
            *error = lastError();
        return QString();
    }
    QString value;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // An SQL NULL is read as an empty text, while a query without rows leaves value null.
        value = QString::fromUtf8(text ? text : "");
    } else if (rc != SQLITE_DONE && error) {
        *error = lastError();
    }
    // Finalizing ends the life of the column text and may change the error state, so both are
    // copied before.
    sqlite3_finalize(statement);
    return value;
}

QString VTSqliteDatabase::lastError() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("no database");
}

int VTSqliteDatabase::lastErrorCode() const {
    // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY.
    return db_ ? (sqlite3_errcode(db_) & 0xFF) : SQLITE_CANTOPEN;
}
