#include "record/VTRecordDatabase.h"

#include "base/VTErrorLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// Run at every open, so each statement has to be harmless on a database that already has its
// tables. The UNIQUE on sid is what ON CONFLICT(sid) in upsertSong relies on; without it that
// statement would not compile. AUTOINCREMENT never hands out a deleted id again, so a higher id
// means a later version even after old ones were trimmed.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS Song ("
    " sid TEXT NOT NULL UNIQUE,"
    " ssid TEXT, aid TEXT, title TEXT, albumtitle TEXT, artist TEXT, picture TEXT, url TEXT,"
    " rating_avg REAL,"
    " date INTEGER);" // milliseconds since the Unix epoch, UTC
    "CREATE TABLE IF NOT EXISTS RecordVersion ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " content BLOB NOT NULL,"
    " date INTEGER NOT NULL);";

// The order is a contract: bindSong numbers its parameters from 1 and songFromRow its columns from
// 0 along this list, so rating_avg is parameter 9 and column 8.
const char* const kSongColumns = "sid, ssid, aid, title, albumtitle, artist, picture, url, rating_avg, date";

// Checked before SQLite opens the file: SQLite would drop side files (-wal) that do not match a
// main file it cannot read, and they may be what is left of the user's record.
bool looksLikeDatabase(const QString& path, QString* error) {
    const QFileInfo info(path);
    // Nothing at the path is fine, since a new database will be created there. exists() follows
    // links, so a dangling link needs its own test; it goes on to fail isFile() below.
    if (!info.exists() && !info.isSymLink())
        return true;
    if (!info.isFile()) {
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray header = file.read(16);
    // The 16 bytes are the 15 visible characters and the literal's terminating NUL, which belongs
    // to the SQLite header. An empty file passes, because SQLite takes it for a new database,
    // while a file of 1 to 15 bytes is refused.
    if (!header.isEmpty() && header != QByteArray("SQLite format 3", 16)) {
        if (error)
            *error = QStringLiteral("not an SQLite database");
        return false;
    }
    return true;
}

// Moves the database and its side files out of the way under one new name, so that nothing of it
// is lost and SQLite still finds the journal next to it when someone opens the moved file.
QString moveAside(const QString& path, QString* error) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // The stamp is only good to the second, so a second move within it gets "-1", then "-2". The
    // -wal name is tested too, because a main file may be missing while its log was moved under
    // that name.
    for (int n = 1; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral("-wal")); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    // The main file goes first: if it cannot be moved, the side files stay beside it and the empty
    // result reports the failure. If only side files exist, they still move and the target name is
    // returned although no file bears it.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (!QDir().rename(path, target)) {
            if (error)
                *error = QStringLiteral("could not move %1 aside").arg(path);
            return QString();
        }
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QDir().rename(side, target + QLatin1String(suffix));
    }
    return target;
}

} // namespace

void VTRecordDatabase::bindSong(VTSqliteStatement& statement, const VTSong& song) {
    statement.bindText(1, song.sid);
    statement.bindText(2, song.ssid);
    statement.bindText(3, song.aid);
    statement.bindText(4, song.title);
    statement.bindText(5, song.albumtitle);
    statement.bindText(6, song.artist);
    statement.bindText(7, song.picture);
    statement.bindText(8, song.url);
    // An unrated song is stored as NULL, which keeps it distinct from a rating of 0; songFromRow
    // turns the NULL back into an empty optional. An invalid date is handled the same way.
    if (song.rating_avg)
        statement.bindDouble(9, *song.rating_avg);
    else
        statement.bindNull(9);
    if (song.date.isValid())
        statement.bindInt64(10, song.date.toMSecsSinceEpoch());
    else
        statement.bindNull(10);
}

QByteArray VTRecordDatabase::selectAllSongsSql() {
    return QByteArray("SELECT ").append(kSongColumns).append(" FROM Song");
}

VTSong VTRecordDatabase::songFromRow(const VTSqliteStatement& row) {
    VTSong song;
    song.sid = row.textColumn(0);
    song.ssid = row.textColumn(1);
    song.aid = row.textColumn(2);
    song.title = row.textColumn(3);
    song.albumtitle = row.textColumn(4);
    song.artist = row.textColumn(5);
    song.picture = row.textColumn(6);
    song.url = row.textColumn(7);
    if (!row.isNull(8))
        song.rating_avg = row.doubleColumn(8);
    if (!row.isNull(9))
        song.date = QDateTime::fromMSecsSinceEpoch(row.int64Column(9), Qt::UTC);
    return song;
}

VTRecordDatabase::~VTRecordDatabase() {
    close();
}

// The result is false whenever the database runs in memory, even when no path was given and
// nothing went wrong.
bool VTRecordDatabase::open(const std::optional<QString>& path, const QString& logObject) {
    if (path) {
        QString error;
        if (openFile(*path, &error))
            return true;
        const QString method = QStringLiteral("makeContextWithPath");
        VTErrorLog::logErrorWith(logObject, method, QStringLiteral("%1: %2").arg(*path, error));
        // A database that another process holds is sound: it stays where it is for the next start.
        if (inUse_) {
            QString memoryError;
            if (!openInMemory(&memoryError))
                VTErrorLog::logErrorWith(logObject, method, memoryError);
            return false;
        }
        QString moveError;
        const QString movedTo = moveAside(*path, &moveError);
        if (movedTo.isEmpty())
            VTErrorLog::logErrorWith(logObject, method, moveError);
        else if (QFileInfo::exists(movedTo))
            VTErrorLog::logErrorWith(logObject, method,
                                     QStringLiteral("the unreadable database was kept as %1").arg(movedTo));
    }
    QString error;
    if (!openInMemory(&error))
        VTErrorLog::logErrorWith(logObject, QStringLiteral("makeContextWithPath"), error);
    return false;
}

bool VTRecordDatabase::prepare(QString* error) {
    if (!db.exec(kSchema, error))
        return false;
    sqlite3* h = db.handle();
    selectSong = VTSqliteStatement(
        h, QByteArray("SELECT ").append(kSongColumns).append(" FROM Song WHERE sid = ?1").constData());
    songExists = VTSqliteStatement(h, "SELECT 1 FROM Song WHERE sid = ?1");
    upsertSong = VTSqliteStatement(
        h, QByteArray("INSERT INTO Song (")
               .append(kSongColumns)
               .append(") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT(sid) DO UPDATE SET"
                       " ssid = excluded.ssid, aid = excluded.aid, title = excluded.title,"
                       " albumtitle = excluded.albumtitle, artist = excluded.artist,"
                       " picture = excluded.picture, url = excluded.url,"
                       " rating_avg = excluded.rating_avg, date = excluded.date")
               .constData());
    insertNewSong = VTSqliteStatement(h, QByteArray("INSERT INTO Song (")
                                             .append(kSongColumns)
                                             .append(") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
                                                     " ON CONFLICT(sid) DO NOTHING")
                                             .constData());
    selectAllSongs = VTSqliteStatement(h, selectAllSongsSql().constData());
    selectNewestSongs = VTSqliteStatement(h, QByteArray("SELECT ")
                                                 .append(kSongColumns)
                                                 .append(" FROM Song ORDER BY date DESC LIMIT ?1")
                                                 .constData());
    insertVersion = VTSqliteStatement(h, "INSERT INTO RecordVersion (content, date) VALUES (?1, ?2)");
    selectVersions = VTSqliteStatement(h, "SELECT id, content, date FROM RecordVersion ORDER BY id DESC");
    selectVersionContent = VTSqliteStatement(h, "SELECT content FROM RecordVersion WHERE id = ?1");
    deleteVersion = VTSqliteStatement(h, "DELETE FROM RecordVersion WHERE id = ?1");
    trimVersions = VTSqliteStatement(h, "DELETE FROM RecordVersion WHERE id NOT IN "
                                        "(SELECT id FROM RecordVersion ORDER BY id DESC LIMIT ?1)");
    for (const VTSqliteStatement* s :
         {&selectSong, &songExists, &upsertSong, &insertNewSong, &selectAllSongs, &selectNewestSongs,
          &insertVersion, &selectVersions, &selectVersionContent, &deleteVersion, &trimVersions}) {
        if (!s->isValid()) {
            if (error)
                *error = db.lastError();
            return false;
        }
    }
    return true;
}

void VTRecordDatabase::finalizeStatements() {
    selectSong = {};
    songExists = {};
    upsertSong = {};
    insertNewSong = {};
    selectAllSongs = {};
    selectNewestSongs = {};
    insertVersion = {};
    selectVersions = {};
    selectVersionContent = {};
    deleteVersion = {};
    trimVersions = {};
}

bool VTRecordDatabase::openFile(const QString& path, QString* error) {
    if (!looksLikeDatabase(path, error))
        return false;
    // A new database is laid out without waiting for the disk after every step (a first start
    // waited for six flushes), then made durable at once by a checkpoint (two).
    const bool created = !QFileInfo::exists(path);
    if (!db.openFile(path, error))
        return false;
    if (created && !db.exec("PRAGMA synchronous=OFF", error)) {
        close();
        return false;
    }
    // A file that is not a database shows here, at the first read.
    const QString mode = db.queryText("PRAGMA journal_mode=WAL", error);
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        // Read before close(), while the connection still holds the error. open() uses the flag to
        // decide whether the file may be moved.
        inUse_ = db.lastErrorCode() == SQLITE_BUSY || db.lastErrorCode() == SQLITE_LOCKED;
        if (error && (error->isEmpty() || !mode.isEmpty()))
            *error = QStringLiteral("the database cannot use write-ahead logging (%1)").arg(db.lastError());
        close();
        return false;
    }
    // The order matters: full sync is restored after the layout but before the checkpoint, so that
    // the checkpoint flushes what was written with syncing off.
    if (!db.exec((QByteArray("PRAGMA cache_size=-") + QByteArray::number(kSteadyCacheKiB)).constData(),
                 error) ||
        !prepare(error) || !db.exec("PRAGMA synchronous=FULL", error) ||
        (created && !db.exec("PRAGMA wal_checkpoint(FULL)", error))) {
        inUse_ = db.lastErrorCode() == SQLITE_BUSY || db.lastErrorCode() == SQLITE_LOCKED;
        close();
        return false;
    }
    fileBacked_ = true;
    filePath_ = path;
    return true;
}

bool VTRecordDatabase::openInMemory(QString* error) {
    fileBacked_ = false;
    return db.openInMemory(error) && prepare(error);
}

void VTRecordDatabase::setCacheKiB(int kib) {
    db.exec((QByteArray("PRAGMA cache_size=-") + QByteArray::number(kib)).constData());
    if (kib <= kSteadyCacheKiB)
        db.exec("PRAGMA shrink_memory"); // the pages above the bound go back now
}

// filePath_ keeps its old value, but filePath() returns an empty string once the flag is cleared.
void VTRecordDatabase::close() {
    finalizeStatements();
    db.close();
    fileBacked_ = false;
}
