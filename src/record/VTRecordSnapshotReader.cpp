#include "record/VTRecordSnapshotReader.h"

#include "record/VTRecordDatabase.h"
#include "record/VTSqliteDatabase.h"
#include "record/VTSqliteStatement.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

// The rows of select from its first step on (rc: that step's result), each pending entry in place
// of its row and those not saved yet after them. Stops where a visitor answers false; false only
// when the query failed.
bool visitRows(VTSqliteStatement& select, int rc, const QHash<QString, VTSong>& pending,
               const std::function<bool(const VTSqliteStatement&)>& row,
               const std::function<bool(const VTSong&)>& song) {
    QSet<QString> replaced;
    while (rc == SQLITE_ROW) {
        bool going = true;
        const auto changed = pending.isEmpty() ? pending.cend() : pending.constFind(select.textColumn(0));
        if (changed != pending.cend()) {
            replaced.insert(changed.key());
            going = song(*changed);
        } else {
            going = row(select);
        }
        if (!going)
            return true;
        rc = select.step();
    }
    if (rc != SQLITE_DONE)
        return false;
    for (const VTSong& entry : pending) {
        if (!replaced.contains(entry.sid) && !song(entry))
            return true;
    }
    return true;
}

} // namespace

bool VTRecordSnapshotReader::visitAll(const std::function<void(const VTSong&)>& visit) {
    VTSqliteStatement& select = database_.selectAllSongs;
    select.reset();
    const bool ok = visitRows(
        select, select.step(), pending_,
        [&visit](const VTSqliteStatement& row) {
            visit(VTRecordDatabase::songFromRow(row));
            return true;
        },
        [&visit](const VTSong& song) {
            visit(song);
            return true;
        });
    select.reset();
    return ok;
}

namespace {

// What a list shows of a row of the ten song columns: sid, ssid, aid, title, albumtitle, artist,
// picture, url, rating_avg, date.
VTRecordSnapshotReader::SongFields fieldsOfRow(const VTSqliteStatement& row) {
    VTRecordSnapshotReader::SongFields fields{row.textView(0),
                                              row.textView(1),
                                              row.textView(3),
                                              row.textView(5),
                                              row.textView(4),
                                              row.textView(6),
                                              {}};
    if (!row.isNull(9))
        fields.date = row.int64Column(9);
    return fields;
}

VTRecordSnapshotReader::SongFields fieldsOf(const VTSong& song) {
    VTRecordSnapshotReader::SongFields fields{song.sid,        song.ssid,    song.title, song.artist,
                                              song.albumtitle, song.picture, {}};
    if (song.date.isValid())
        fields.date = song.date.toMSecsSinceEpoch();
    return fields;
}

} // namespace

VTSqliteStatement VTRecordSnapshotReader::beginSnapshot(VTSqliteDatabase& reader, int* first) {
    const QString path = database_.filePath();
    VTSqliteStatement select;
    if (path.isEmpty() || !reader.openReadOnly(path, nullptr))
        return select;
    // Pages straight from the mapped file rather than copied by reads: the whole table is read.
    reader.exec("PRAGMA mmap_size=268435456");
    select = VTSqliteStatement(reader.handle(), VTRecordDatabase::selectAllSongsSql().constData());
    if (!select.isValid() || !reader.exec("BEGIN"))
        return VTSqliteStatement();
    // The first step starts the read transaction, while the caller holds the store's lock.
    *first = select.step();
    return select;
}

bool VTRecordSnapshotReader::visitFields(std::unique_lock<std::mutex>& lock,
                                         const std::function<void(const SongFields&)>& visit, int limit) {
    if (limit <= 0) {
        VTSqliteDatabase reader;
        int first = SQLITE_DONE;
        VTSqliteStatement select = beginSnapshot(reader, &first);
        if (select.isValid()) {
            const QHash<QString, VTSong> pending = pending_;
            lock.unlock();
            const bool ok = visitRows(
                select, first, pending,
                [&visit](const VTSqliteStatement& row) {
                    visit(fieldsOfRow(row));
                    return true;
                },
                [&visit](const VTSong& song) {
                    visit(fieldsOf(song));
                    return true;
                });
            select = VTSqliteStatement();
            reader.exec("COMMIT");
            return ok;
        }
    }
    VTSqliteStatement& select = limit > 0 ? database_.selectNewestSongs : database_.selectAllSongs;
    select.reset();
    if (limit > 0)
        select.bindInt64(1, limit);
    QSet<QString> replaced;
    int rc = SQLITE_ROW;
    while ((rc = select.step()) == SQLITE_ROW) {
        if (!pending_.isEmpty()) {
            const auto changed = pending_.constFind(select.textView(0).toString());
            if (changed != pending_.cend()) {
                replaced.insert(changed->sid);
                visit(fieldsOf(*changed));
                continue;
            }
        }
        visit(fieldsOfRow(select));
    }
    select.reset();
    if (rc != SQLITE_DONE)
        return false;
    if (limit > 0 && pending_.size() > limit) {
        // The newest pending entries only (a large import not saved yet).
        std::vector<const VTSong*> newest;
        newest.reserve(static_cast<size_t>(pending_.size()));
        for (const VTSong& song : std::as_const(pending_))
            newest.push_back(&song);
        std::nth_element(newest.begin(), newest.begin() + limit, newest.end(),
                         [](const VTSong* a, const VTSong* b) { return a->date > b->date; });
        newest.resize(static_cast<size_t>(limit));
        for (const VTSong* song : newest) {
            if (!replaced.contains(song->sid))
                visit(fieldsOf(*song));
        }
        return true;
    }
    for (const VTSong& song : std::as_const(pending_)) {
        if (!replaced.contains(song.sid))
            visit(fieldsOf(song));
    }
    return true;
}

bool VTRecordSnapshotReader::visitSnapshot(std::unique_lock<std::mutex>& lock,
                                           const std::function<bool(const VTSqliteStatement&)>& row,
                                           const std::function<bool(const VTSong&)>& song) {
    VTSqliteDatabase reader;
    int first = SQLITE_DONE;
    VTSqliteStatement select = beginSnapshot(reader, &first);
    if (!select.isValid()) {
        // In memory (or the file refuses a second connection): on the store's own, under the lock.
        VTSqliteStatement& own = database_.selectAllSongs;
        own.reset();
        const bool ok = visitRows(own, own.step(), pending_, row, song);
        own.reset();
        return ok;
    }
    // The pending changes of the moment the read transaction began go along as a copy (implicitly
    // shared, so copying costs nothing now).
    const QHash<QString, VTSong> pending = pending_;
    lock.unlock();
    const bool ok = visitRows(select, first, pending, row, song);
    select.reset();
    reader.exec("COMMIT");
    return ok;
}
