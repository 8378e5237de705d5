#include "record/VTSqliteStatement.h"

#include <sqlite3.h>

#include <utility>

namespace {

// UTF-16 to UTF-8 into out (replacing its content), as QString::toUtf8 encodes: a surrogate
// without its partner becomes '?'.
void encodeUtf8(QStringView text, std::string& out) {
    out.resize(static_cast<size_t>(text.size()) * 3);
    char* dst = out.data();
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            *dst++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *dst++ = static_cast<char>(0xC0 | (u >> 6));
            *dst++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *dst++ = static_cast<char>(0xE0 | (u >> 12));
            *dst++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *dst++ = static_cast<char>(0xF0 | (c >> 18));
            *dst++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *dst++ = '?';
        }
    }
    out.resize(static_cast<size_t>(dst - out.data()));
}

} // namespace

VTSqliteStatement::VTSqliteStatement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
    // Sized once: growing the list later would move buffers that SQLite still reads.
    if (statement_)
        textBuffers_.resize(static_cast<size_t>(sqlite3_bind_parameter_count(statement_)));
}

VTSqliteStatement::~VTSqliteStatement() {
    finalize();
}

VTSqliteStatement::VTSqliteStatement(VTSqliteStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)), textBuffers_(std::move(other.textBuffers_)) {}

VTSqliteStatement& VTSqliteStatement::operator=(VTSqliteStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        statement_ = std::exchange(other.statement_, nullptr);
        textBuffers_ = std::move(other.textBuffers_);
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
    return bindText(index, QStringView(value));
}

bool VTSqliteStatement::bindText(int index, QStringView value) {
    if (value.isNull())
        return bindNull(index);
    // A running statement may still read the present text: it is not overwritten (SQLite would
    // refuse the binding anyway).
    if (!statement_ || index < 1 || static_cast<size_t>(index) > textBuffers_.size() ||
        sqlite3_stmt_busy(statement_))
        return false;
    std::string& utf8 = textBuffers_[static_cast<size_t>(index - 1)];
    encodeUtf8(value, utf8);
    // SQLITE_STATIC: the buffer outlives the binding (see textBuffers_).
    return sqlite3_bind_text(statement_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC) ==
           SQLITE_OK;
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

QStringView VTSqliteStatement::textView(int column) const {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement_, column));
    if (!text)
        return {};
    return QStringView(text, sqlite3_column_bytes16(statement_, column) / 2);
}

QByteArrayView VTSqliteStatement::utf8View(int column) const {
    if (!statement_)
        return {};
    // One call into the statement instead of three (type, text, length): this reads every column
    // of large results. The value is "unprotected"; the connection is used by one thread at a time
    // (see the class comment), which is all such a value needs.
    sqlite3_value* value = sqlite3_column_value(statement_, column);
    // No text only for NULL (or when converting a number ran out of memory: read as empty).
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text)
        return sqlite3_value_type(value) == SQLITE_NULL ? QByteArrayView() : QByteArrayView("", 0);
    return QByteArrayView(text, sqlite3_value_bytes(value));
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
