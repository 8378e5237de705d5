/*
 * Keeps a small file with the present content in step with a table of its earlier contents.
 * restore() joins the two: it reads the wanted row, files the present content as a new row,
 * overwrites the file and notes the pair in current_, which removeCurrent() later checks against
 * the file. The statements belong to the database object and are used again by later calls, so
 * each method resets its statement before binding and after stepping.
 */
#include "record/VTRecordVersions.h"

#include "record/VTRecordDatabase.h"
#include "record/VTSqliteStatement.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <sqlite3.h>

#include <utility>

VTRecordVersions::VTRecordVersions(VTRecordDatabase& database, QString recordFile)
    : database_(database), recordFile_(std::move(recordFile)) {}

std::optional<QByteArray> VTRecordVersions::content() const {
    if (recordFile_.isEmpty())
        return std::nullopt;
    QFile file(recordFile_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    // readAll() returns whatever it got before a failure, so without this check a cut-off read
    // would pass for the whole content.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

bool VTRecordVersions::write(const QByteArray& content) {
    if (recordFile_.isEmpty())
        return false;
    // Cleared before anything can fail, so after a failed write no version is tied to the file
    // either.
    current_.reset();
    QSaveFile file(recordFile_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile writes beside the target and replaces it only in commit(), so a short write leaves
    // the old file as it was.
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool VTRecordVersions::add(const QByteArray& content) {
    VTSqliteStatement& insert = database_.insertVersion;
    insert.reset();
    insert.bindBlob(1, content);
    insert.bindInt64(2, QDateTime::currentMSecsSinceEpoch());
    const bool added = insert.step() == SQLITE_DONE;
    insert.reset();
    return added;
}

QList<VTRecordVersion> VTRecordVersions::list() {
    QList<VTRecordVersion> versions;
    VTSqliteStatement& select = database_.selectVersions;
    select.reset();
    while (select.step() == SQLITE_ROW) {
        VTRecordVersion version;
        version.identifier = select.int64Column(0);
        version.content = select.blobColumn(1);
        version.date = QDateTime::fromMSecsSinceEpoch(select.int64Column(2), Qt::UTC);
        versions.append(std::move(version));
    }
    select.reset();
    return versions;
}

bool VTRecordVersions::restore(qint64 identifier) {
    if (recordFile_.isEmpty())
        return false;
    VTSqliteStatement& select = database_.selectVersionContent;
    select.reset();
    select.bindInt64(1, identifier);
    // The optional tells a missing row from a row whose content is empty.
    std::optional<QByteArray> restored;
    if (select.step() == SQLITE_ROW)
        restored = select.blobColumn(0);
    select.reset();
    if (!restored)
        return false;
    // The present content joins the history first: the song that started last stays in it.
    const auto present = content();
    if (present && !add(*present))
        return false;
    // write() touches only the file, so the last inserted rowid is still that of the row add()
    // made.
    if (!write(*restored)) {
        // Nothing changed after all: the version just added goes again.
        if (present)
            remove(sqlite3_last_insert_rowid(database_.db.handle()));
        return false;
    }
    // Must follow write(), which clears current_.
    current_ = {identifier, *restored};
    return true;
}

bool VTRecordVersions::removeCurrent() {
    // By identifier: the history holds a song once per start, so other versions may have the same
    // content. Only while the file still holds what was restored.
    if (!current_ || content() != current_->second)
        return false;
    // Copied out first, since the reset destroys the pair it comes from.
    const qint64 identifier = current_->first;
    current_.reset();
    return remove(identifier);
}

bool VTRecordVersions::trim(qint64 keep) {
    VTSqliteStatement& trim = database_.trimVersions;
    trim.reset();
    trim.bindInt64(1, keep);
    // A run that deletes nothing also ends in SQLITE_DONE, so the change count decides: keeping
    // 100 of 80 versions gives false.
    const bool trimmed = trim.step() == SQLITE_DONE && sqlite3_changes(database_.db.handle()) > 0;
    trim.reset();
    return trimmed;
}

bool VTRecordVersions::remove(qint64 identifier) {
    VTSqliteStatement& remove = database_.deleteVersion;
    remove.reset();
    remove.bindInt64(1, identifier);
    const bool removed = remove.step() == SQLITE_DONE && sqlite3_changes(database_.db.handle()) > 0;
    remove.reset();
    return removed;
}
