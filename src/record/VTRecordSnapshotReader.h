#pragma once
// Reading every entry of the record store: the saved rows of the Song table with the store's
// pending changes in place of their rows (and those not saved yet after them), for the export,
// the record browser and allSongs().
//
// Locking: each visit is called with the record store's lock held; visitAll and visitFields with a
// limit keep it to their end (so their visitors must not call the store), visitSnapshot and the
// full visitFields release it once their read transaction has begun.

#include "base/VTExport.h"
#include "record/VTSong.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <mutex>
#include <optional>

class VTRecordDatabase;
class VTSqliteDatabase;
class VTSqliteStatement;

class VANTLE_EXPORT VTRecordSnapshotReader {
public:
    VTRecordSnapshotReader(VTRecordDatabase& database, const QHash<QString, VTSong>& pending)
        : database_(database), pending_(pending) {}

    // What a list of songs shows of an entry, as views valid during the call only.
    struct SongFields {
        QStringView sid, ssid, title, artist, albumtitle, picture;
        std::optional<qint64> date; // ms since the epoch, UTC
    };

    // Hands every entry to visit, in no defined order. False when the query failed part way.
    bool visitAll(const std::function<void(const VTSong&)>& visit);
    // visitAll without making a VTSong of each row: the texts come straight from the database. With
    // a limit, only (about) the newest limit entries, in no defined order, under lock; without,
    // all of them from a snapshot, as visitSnapshot reads it.
    bool visitFields(std::unique_lock<std::mutex>& lock, const std::function<void(const SongFields&)>& visit,
                     int limit);
    // Every entry, for a reader that takes a while: the saved rows come from one read transaction
    // on a connection of the reader's own, begun under lock together with a copy of the pending
    // changes; lock is then released, so the store goes on meanwhile and the reader still sees the
    // store of one moment. A saved row goes to row as the statement standing on it (the ten song
    // columns in order); a pending entry goes to song. A visitor answers false to stop. A store in
    // memory is read on its own connection with lock held to the end. False when the query failed.
    bool visitSnapshot(std::unique_lock<std::mutex>& lock,
                       const std::function<bool(const VTSqliteStatement&)>& row,
                       const std::function<bool(const VTSong&)>& song);

private:
    // The statement that reads the rows of a snapshot, standing on the first row (in *first) in a
    // read transaction of reader, a connection of its own; invalid when the store runs in memory
    // or the file refuses a second connection.
    VTSqliteStatement beginSnapshot(VTSqliteDatabase& reader, int* first);

    VTRecordDatabase& database_;
    const QHash<QString, VTSong>& pending_;
};
