#pragma once
// One prepared SQLite statement (RAII). Values are always bound, never spliced into SQL text.
//
// A null QString binds as NULL and a NULL column reads back as a null QString, so "absent" and
// "empty" stay apart. Not thread-safe: the owner serialises use together with its connection.
//
// Bound text is encoded into a buffer per parameter that the statement keeps and reuses, and that
// SQLite reads in place: binding a row costs no allocation once the buffers have grown.

#include "base/VTExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class VANTLE_EXPORT VTSqliteStatement {
public:
    VTSqliteStatement() = default;
    VTSqliteStatement(sqlite3* db, const char* sql);
    ~VTSqliteStatement();
    VTSqliteStatement(VTSqliteStatement&& other) noexcept;
    VTSqliteStatement& operator=(VTSqliteStatement&& other) noexcept;
    VTSqliteStatement(const VTSqliteStatement&) = delete;
    VTSqliteStatement& operator=(const VTSqliteStatement&) = delete;

    bool isValid() const { return statement_ != nullptr; }

    // Makes the statement ready for another run: resets it and clears every binding.
    void reset();

    bool bindText(int index, const QString& value);
    // The same for a view; a null view binds as NULL.
    bool bindText(int index, QStringView value);
    bool bindBlob(int index, const QByteArray& value);
    bool bindInt64(int index, qint64 value);
    bool bindDouble(int index, double value);
    bool bindNull(int index);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();

    bool isNull(int column) const;
    QString textColumn(int column) const;
    // The text of a column as UTF-16 without a copy; valid until the next step or reset. Empty
    // (and null) for NULL.
    QStringView textView(int column) const;
    // The text of a column as SQLite holds it (UTF-8, not checked), without a copy; valid until
    // the next step or reset. Null for NULL, empty but not null for an empty text.
    QByteArrayView utf8View(int column) const;
    QByteArray blobColumn(int column) const;
    qint64 int64Column(int column) const;
    double doubleColumn(int column) const;

private:
    void finalize();
    sqlite3_stmt* statement_ = nullptr;
    // The UTF-8 text bound to parameter i + 1, one per parameter from the start; each stays
    // untouched until its parameter is bound again, the statement is reset or it is finalized
    // (moving the statement keeps the buffers where they are).
    std::vector<std::string> textBuffers_;
};
