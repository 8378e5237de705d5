#pragma once
// The record file "record.vtsid" (the sid of the song that started last) and its versions, the
// play history, kept in the RecordVersion table of the store's database: newest first, each
// identified by an increasing number.
//
// Locking: every member but content() runs under the record store's lock, which serialises the
// database connection and the record file; content() only reads the file.

#include "base/VTExport.h"
#include "record/VTRecordVersion.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class VTRecordDatabase;

class VANTLE_EXPORT VTRecordVersions {
public:
    // recordFile empty: no record file and no history (a store without a data folder).
    VTRecordVersions(VTRecordDatabase& database, QString recordFile);

    const QString& recordFile() const { return recordFile_; }
    // The record file's present content; none when it is absent or unreadable.
    std::optional<QByteArray> content() const;
    // Replaces the record file atomically. Its content then stands for no version.
    bool write(const QByteArray& content);
    // Adds a version holding content, as the newest.
    bool add(const QByteArray& content);
    // The versions, newest first.
    QList<VTRecordVersion> list();
    // Writes the content of the version identifier into the record file; the content it replaces
    // becomes the newest version first, so no start drops out of the history. The version restored
    // then stands for the file's content, until the file is written again.
    bool restore(qint64 identifier);
    // Removes the version that stands for the record file's content (the one restored last, while
    // the file still holds it); true when one was removed.
    bool removeCurrent();
    // Keeps the keep newest versions; true when any was removed.
    bool trim(qint64 keep);

private:
    bool remove(qint64 identifier);

    VTRecordDatabase& database_;
    QString recordFile_;
    // The version the record file holds since a restore: its identifier and content.
    std::optional<std::pair<qint64, QByteArray>> current_;
};
