#include "record/VTSqliteStatement.h"

#include <sqlite3.h>

#include <utility>

VTSqliteStatement::VTSqliteStatement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

VTSqliteStatement::~VTSqliteStatement() {
    finalize();
}

VTSqliteStatement::VTSqliteStatement(VTSqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

VTSqliteStatement& VTSqliteStatement::operator=(VTSqliteStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

void VTSqliteStatement::finalize() {
    if (statement_)
        sqlite3_finalize(statement_);
    statement_ = nullptr;
}

void VTSqliteStatement::reset() {
    if (!statement_)
        return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool VTSqliteStatement::bindText(int index, const QString& value) {
    if (value.isNull())
        return bindNull(index);
    const QByteArray utf8 = value.toUtf8();
    return statement_ && sqlite3_bind_text(statement_, index, utf8.constData(), static_cast<int>(utf8.size()),
                                           SQLITE_TRANSIENT) == SQLITE_OK;
}

bool VTSqliteStatement::bindBlob(int index, const QByteArray& value) {
    // An empty blob still binds as a value (zero bytes), not as NULL.
    return statement_ && sqlite3_bind_blob(statement_, index, value.isEmpty() ? "" : value.constData(),
                                           static_cast<int>(value.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool VTSqliteStatement::bindInt64(int index, qint64 value) {
    return statement_ && sqlite3_bind_int64(statement_, index, value) == SQLITE_OK;
}

bool VTSqliteStatement::bindDouble(int index, double value) {
    return statement_ && sqlite3_bind_double(statement_, index, value) == SQLITE_OK;
}

bool VTSqliteStatement::bindNull(int index) {
    return statement_ && sqlite3_bind_null(statement_, index) == SQLITE_OK;
}

int VTSqliteStatement::step() {
    return statement_ ? sqlite3_step(statement_) : SQLITE_MISUSE;
}

bool VTSqliteStatement::isNull(int column) const {
    return !statement_ || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString VTSqliteStatement::textColumn(int column) const {
    if (isNull(column))
        return QString();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    QString value = QString::fromUtf8(text ? text : "", size);
    if (value.isNull())
        value = QStringLiteral(""); // an empty text is a value, not an absent one
    return value;
}

QByteArray VTSqliteStatement::blobColumn(int column) const {
    if (isNull(column))
        return QByteArray();
    const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return QByteArray(data ? data : "", size);
}

qint64 VTSqliteStatement::int64Column(int column) const {
    return statement_ ? sqlite3_column_int64(statement_, column) : 0;
}

double VTSqliteStatement::doubleColumn(int column) const {
    return statement_ ? sqlite3_column_double(statement_, column) : 0.0;
}
