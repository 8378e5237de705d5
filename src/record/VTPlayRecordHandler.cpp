#include "record/VTPlayRecordHandler.h"

#include "base/VTErrorLog.h"
#include "base/VTService.h"
#include "base/VTSettings.h"
#include "base/VTDesktopHooks.h"
#include "base/VTRecordDocumentOpener.h"
#include "record/VTSqliteDatabase.h"
#include "record/VTSqliteStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace {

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

const char* const kSongColumns = "sid, ssid, aid, title, albumtitle, artist, picture, url, rating_avg, date";

// The song record keys of the ten attributes, in column order (picture and url are named
// differently in the song record of a playing item).
const char* const kMusicInfoKeys[] = {
    "sid", "ssid", "aid", "title", "albumtitle", "artist", "largePictureLocation", "albumLocation"};
// The eight text attributes as keys of a play record file element, in column order; built once,
// since looking a map up by a literal would build the key each time.
const QString* textAttributeKeys() {
    static const QString keys[] = {QStringLiteral("sid"),        QStringLiteral("ssid"),
                                   QStringLiteral("aid"),        QStringLiteral("title"),
                                   QStringLiteral("albumtitle"), QStringLiteral("artist"),
                                   QStringLiteral("picture"),    QStringLiteral("url")};
    return keys;
}

QString textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull() || !value.canConvert<QString>())
        return QString();
    QString text = value.toString();
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

// "rating_avg" of a song record (text such as "4.5" or a number) as a single-precision number; a
// missing or unreadable value gives 0. The float is kept as the double of its shortest decimal
// form, so an export shows 4.3 rather than 4.300000190734863.
double ratingOf(const QVariant& value) {
    bool ok = false;
    const float rating = value.isValid() ? value.toFloat(&ok) : 0.0f;
    if (!ok)
        return 0.0;
    char buffer[32];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer - 1, rating);
    *printed.ptr = '\0';
    return std::strtod(buffer, nullptr);
}

void bindSong(VTSqliteStatement& statement, const VTSong& song) {
    statement.bindText(1, song.sid);
    statement.bindText(2, song.ssid);
    statement.bindText(3, song.aid);
    statement.bindText(4, song.title);
    statement.bindText(5, song.albumtitle);
    statement.bindText(6, song.artist);
    statement.bindText(7, song.picture);
    statement.bindText(8, song.url);
    if (song.rating_avg)
        statement.bindDouble(9, *song.rating_avg);
    else
        statement.bindNull(9);
    if (song.date.isValid())
        statement.bindInt64(10, song.date.toMSecsSinceEpoch());
    else
        statement.bindNull(10);
}

VTSong songFromRow(const VTSqliteStatement& row) {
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

// Checked before SQLite opens the file: SQLite would drop side files (-wal) that do not match a
// main file it cannot read, and they may be what is left of the user's record.
bool looksLikeDatabase(const QString& path, QString* error) {
    const QFileInfo info(path);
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
    for (int n = 1; QFileInfo::exists(target) || QFileInfo::exists(target + QStringLiteral("-wal")); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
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

struct VTPlayRecordHandler::Store {
    VTSqliteDatabase db;
    bool fileBacked = false;
    bool inUse = false; // the last open failed because another process holds the database
    VTSqliteStatement selectSong;
    VTSqliteStatement songExists;
    VTSqliteStatement upsertSong;
    VTSqliteStatement selectAllSongs;
    VTSqliteStatement insertVersion;
    VTSqliteStatement selectVersions;
    VTSqliteStatement selectVersionContent;
    VTSqliteStatement deleteVersion;
    VTSqliteStatement deleteNewestVersionWithContent;
    VTSqliteStatement trimVersions;
    // Changes not yet saved, by sid: complete entries as they will be written.
    QHash<QString, VTSong> pending;

    bool prepare(QString* error) {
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
        selectAllSongs =
            VTSqliteStatement(h, QByteArray("SELECT ").append(kSongColumns).append(" FROM Song").constData());
        insertVersion = VTSqliteStatement(h, "INSERT INTO RecordVersion (content, date) VALUES (?1, ?2)");
        selectVersions = VTSqliteStatement(h, "SELECT id, content, date FROM RecordVersion ORDER BY id DESC");
        selectVersionContent = VTSqliteStatement(h, "SELECT content FROM RecordVersion WHERE id = ?1");
        deleteVersion = VTSqliteStatement(h, "DELETE FROM RecordVersion WHERE id = ?1");
        deleteNewestVersionWithContent = VTSqliteStatement(
            h, "DELETE FROM RecordVersion WHERE id = "
               "(SELECT id FROM RecordVersion WHERE content = ?1 ORDER BY id DESC LIMIT 1)");
        trimVersions = VTSqliteStatement(h, "DELETE FROM RecordVersion WHERE id NOT IN "
                                            "(SELECT id FROM RecordVersion ORDER BY id DESC LIMIT ?1)");
        for (const VTSqliteStatement* s :
             {&selectSong, &upsertSong, &selectAllSongs, &insertVersion, &selectVersions,
              &selectVersionContent, &deleteVersion, &deleteNewestVersionWithContent, &trimVersions}) {
            if (!s->isValid()) {
                if (error)
                    *error = db.lastError();
                return false;
            }
        }
        return true;
    }

    void finalizeStatements() {
        selectSong = {};
        songExists = {};
        upsertSong = {};
        selectAllSongs = {};
        insertVersion = {};
        selectVersions = {};
        selectVersionContent = {};
        deleteVersion = {};
        deleteNewestVersionWithContent = {};
        trimVersions = {};
    }

    bool openFile(const QString& path, QString* error) {
        if (!looksLikeDatabase(path, error))
            return false;
        if (!db.openFile(path, error))
            return false;
        // A file that is not a database shows here, at the first read.
        const QString mode = db.queryText("PRAGMA journal_mode=WAL", error);
        if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
            inUse = db.lastErrorCode() == SQLITE_BUSY || db.lastErrorCode() == SQLITE_LOCKED;
            if (error && (error->isEmpty() || !mode.isEmpty()))
                *error =
                    QStringLiteral("the database cannot use write-ahead logging (%1)").arg(db.lastError());
            close();
            return false;
        }
        // A larger page cache keeps a big import's save from spilling pages mid-transaction.
        if (!db.exec("PRAGMA synchronous=FULL", error) || !db.exec("PRAGMA cache_size=-16384", error) ||
            !prepare(error)) {
            inUse = db.lastErrorCode() == SQLITE_BUSY || db.lastErrorCode() == SQLITE_LOCKED;
            close();
            return false;
        }
        fileBacked = true;
        return true;
    }

    bool openInMemory(QString* error) {
        fileBacked = false;
        return db.openInMemory(error) && prepare(error);
    }

    void close() {
        finalizeStatements();
        db.close();
        fileBacked = false;
    }
};

VTPlayRecordHandler* VTPlayRecordHandler::sharedRecordHandler() {
    static VTPlayRecordHandler* instance = new VTPlayRecordHandler(VTService::pathToDataFileFolder());
    return instance;
}

VTPlayRecordHandler::VTPlayRecordHandler(const std::optional<QString>& folder, QObject* parent)
    : QObject(parent), store_(std::make_unique<Store>()) {
    if (folder)
        recordFileURL_ = QDir(*folder).filePath(QStringLiteral("record.vtsid"));
    makeContextWithPath(folder);
}

VTPlayRecordHandler::~VTPlayRecordHandler() {
    std::lock_guard lock(mutex_);
    store_->close();
}

QString VTPlayRecordHandler::description() const {
    return QStringLiteral("<VTPlayRecordHandler: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

void VTPlayRecordHandler::makeContextWithPath(const std::optional<QString>& path) {
    std::lock_guard lock(mutex_);
    if (path) {
        const QString dbPath = QDir(*path).filePath(QStringLiteral("vtdata.db"));
        QString error;
        if (store_->openFile(dbPath, &error))
            return;
        const QString method = QStringLiteral("makeContextWithPath");
        VTErrorLog::logErrorWith(description(), method, QStringLiteral("%1: %2").arg(dbPath, error));
        // A database that another process holds is sound: it stays where it is for the next start.
        if (store_->inUse) {
            QString memoryError;
            if (!store_->openInMemory(&memoryError))
                VTErrorLog::logErrorWith(description(), method, memoryError);
            return;
        }
        QString moveError;
        const QString movedTo = moveAside(dbPath, &moveError);
        if (movedTo.isEmpty())
            VTErrorLog::logErrorWith(description(), method, moveError);
        else if (QFileInfo::exists(movedTo))
            VTErrorLog::logErrorWith(description(), method,
                                     QStringLiteral("the unreadable database was kept as %1").arg(movedTo));
    }
    QString error;
    if (!store_->openInMemory(&error))
        VTErrorLog::logErrorWith(description(), QStringLiteral("makeContextWithPath"), error);
}

bool VTPlayRecordHandler::isBackedByFile() const {
    std::lock_guard lock(mutex_);
    return store_->fileBacked;
}

std::optional<VTSong> VTPlayRecordHandler::songWithSid(const QString& sid) {
    std::lock_guard lock(mutex_);
    return songWithSidLocked(sid);
}

std::optional<VTSong> VTPlayRecordHandler::songWithSidLocked(const QString& sid) {
    if (sid.isNull())
        return std::nullopt;
    const auto found = store_->pending.constFind(sid);
    if (found != store_->pending.cend())
        return *found;
    VTSqliteStatement& select = store_->selectSong;
    select.reset();
    select.bindText(1, sid);
    std::optional<VTSong> song;
    if (select.step() == SQLITE_ROW)
        song = songFromRow(select);
    select.reset();
    return song;
}

void VTPlayRecordHandler::addRecordWithItem(const VTPlayableItemPtr& item) {
    if (item)
        addRecordWithMusicInfo(item->musicInfo());
}

std::optional<VTSong> VTPlayRecordHandler::addRecordWithMusicInfo(const QVariantMap& musicInfo) {
    const QString ssid = textOf(musicInfo.value(QStringLiteral("ssid")));
    const QString sid = textOf(musicInfo.value(QStringLiteral("sid")));
    // Without an ssid the song cannot be played again from the record; without a sid it could not
    // even be found.
    if (ssid.isNull() || sid.isNull())
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<VTSong> song;
    bool isNew = false;
    {
        std::lock_guard lock(mutex_);
        song = songWithSidLocked(sid);
        isNew = !song;
        if (song) {
            song->date = now;
            store_->pending.insert(sid, *song);
        } else {
            VTSong fresh;
            QString* fields[] = {&fresh.sid,        &fresh.ssid,   &fresh.aid,     &fresh.title,
                                 &fresh.albumtitle, &fresh.artist, &fresh.picture, &fresh.url};
            for (size_t i = 0; i < std::size(fields); ++i)
                *fields[i] = textOf(musicInfo.value(QLatin1String(kMusicInfoKeys[i])));
            fresh.rating_avg = ratingOf(musicInfo.value(QStringLiteral("rating_avg")));
            fresh.date = now;
            store_->pending.insert(sid, fresh);
            song = fresh;
        }
        // The version first: each version names the song that started before the one that
        // replaced it. A new song is saved together with that version, in one transaction.
        const auto previous = recordFileContent();
        if (isNew)
            saveLocked(previous ? &*previous : nullptr);
        else if (previous)
            addVersionLocked(*previous);
        if (!recordFileURL_.isEmpty())
            writeRecordFileLocked(sid.toUtf8());
    }
    Q_EMIT songsChanged();
    if (!recordFileURL_.isEmpty())
        Q_EMIT versionsChanged();
    return song;
}

bool VTPlayRecordHandler::addRecordWithDict(const QVariantMap& dict) {
    FileElement element = fileElement(dict);
    std::lock_guard lock(mutex_);
    return addFileElementLocked(element);
}

VTPlayRecordHandler::MergeCount VTPlayRecordHandler::addRecordsWithDicts(const QVariantList& elements) {
    QList<FileElement> checked;
    checked.reserve(elements.size());
    for (const QVariant& element : elements) {
        if (element.metaType().id() == QMetaType::QVariantMap)
            checked.push_back(fileElement(*static_cast<const QVariantMap*>(element.constData())));
        else
            checked.emplace_back();
    }
    return addFileElements(checked);
}

VTPlayRecordHandler::MergeCount VTPlayRecordHandler::addFileElements(QList<FileElement>& elements) {
    // In slices, each under the lock and in one read transaction (a lookup outside a transaction
    // takes and drops the file locks every time), so a song that starts meanwhile waits briefly.
    constexpr qsizetype kSlice = 512;
    MergeCount count;
    bool reserved = false;
    for (qsizetype from = 0; from < elements.size(); from += kSlice) {
        std::lock_guard lock(mutex_);
        const bool reading = store_->db.exec("BEGIN");
        const qsizetype to = std::min(elements.size(), from + kSlice);
        for (qsizetype i = from; i < to; ++i) {
            const qsizetype pending = store_->pending.size();
            if (addFileElementLocked(elements[i]))
                ++count.ok;
            else
                ++count.failed;
            if (!reserved && store_->pending.size() > pending) {
                // At the first new song, room for every complete element after it, rather than
                // growing step by step (a file of known songs reserves nothing).
                reserved = true;
                const auto complete = std::count_if(elements.cbegin() + i + 1, elements.cend(),
                                                    [](const FileElement& e) { return e.complete; });
                store_->pending.reserve(store_->pending.size() + static_cast<qsizetype>(complete));
            }
        }
        if (reading)
            store_->db.exec("COMMIT");
    }
    return count;
}

bool VTPlayRecordHandler::songExistsLocked(const QString& sid) {
    if (store_->pending.contains(sid))
        return true;
    VTSqliteStatement& select = store_->songExists;
    select.reset();
    select.bindText(1, sid);
    const bool exists = select.step() == SQLITE_ROW;
    select.reset();
    return exists;
}

int VTPlayRecordHandler::fileAttributeIndex(QStringView key) {
    static const QString ratingKey = QStringLiteral("rating_avg");
    static const QString dateKey = QStringLiteral("date");
    const QString* texts = textAttributeKeys();
    for (int i = 0; i < 8; ++i) {
        if (key == texts[i])
            return i;
    }
    if (key == ratingKey)
        return 8;
    if (key == dateKey)
        return 9;
    return -1;
}

VTPlayRecordHandler::FileElement VTPlayRecordHandler::fileElement(const QVariantMap& dict) {
    FileValues values;
    const QString* texts = textAttributeKeys();
    for (int i = 0; i < 8; ++i)
        values[static_cast<size_t>(i)] = dict.value(texts[i]);
    values[8] = dict.value(QStringLiteral("rating_avg"));
    values[9] = dict.value(QStringLiteral("date"));
    return fileElement(std::move(values));
}

VTPlayRecordHandler::FileElement VTPlayRecordHandler::fileElement(FileValues&& values) {
    // A text value as the store keeps it: moved out of its variant, empty rather than null.
    auto takeText = [](QVariant& value) {
        QString text = std::move(*static_cast<QString*>(value.data()));
        if (text.isNull())
            text = QStringLiteral("");
        return text;
    };
    FileElement element;
    if (values[0].metaType().id() != QMetaType::QString)
        return element;
    element.hasSid = true;
    VTSong& song = element.song;
    song.sid = takeText(values[0]);
    // All ten present, each with the type the file format gives it: the store refuses what it
    // could not write back as the same file.
    for (size_t i = 1; i < 8; ++i) {
        if (values[i].metaType().id() != QMetaType::QString)
            return element;
    }
    const int ratingType = values[8].metaType().id();
    if (ratingType != QMetaType::Double && ratingType != QMetaType::Float &&
        ratingType != QMetaType::LongLong && ratingType != QMetaType::Int)
        return element;
    if (values[9].metaType().id() != QMetaType::QDateTime)
        return element;
    const QDateTime& date = *static_cast<const QDateTime*>(values[9].constData());
    if (!date.isValid())
        return element;
    QString* fields[] = {&song.ssid,   &song.aid,     &song.title, &song.albumtitle,
                         &song.artist, &song.picture, &song.url};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = takeText(values[i + 1]);
    song.rating_avg = values[8].toDouble();
    song.date = date.toUTC();
    element.complete = true;
    return element;
}

bool VTPlayRecordHandler::addFileElementLocked(FileElement& element) {
    if (!element.hasSid)
        return false;
    if (songExistsLocked(element.song.sid))
        return true;
    if (!element.complete)
        return false;
    QString sid = element.song.sid;
    store_->pending.emplace(std::move(sid), std::move(element.song));
    return true;
}

bool VTPlayRecordHandler::save() {
    bool saved = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = !store_->pending.isEmpty();
        saved = saveLocked();
    }
    if (changed && saved)
        Q_EMIT songsChanged();
    return saved;
}

bool VTPlayRecordHandler::saveLocked(const QByteArray* version) {
    if (store_->pending.isEmpty() && !version)
        return true;
    VTSqliteDatabase& db = store_->db;
    if (!db.exec("BEGIN IMMEDIATE"))
        return false;
    // In sid order (that of QString's comparison): the rows and the sid index then grow at their
    // ends instead of all over. The sort compares the first eight UTF-16 units, kept beside each
    // entry, and reads the texts only past them.
    struct Row {
        quint64 head[2] = {0, 0};
        const VTSong* song;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(store_->pending.size()));
    for (const VTSong& song : std::as_const(store_->pending)) {
        Row row{{0, 0}, &song};
        const qsizetype n = std::min<qsizetype>(song.sid.size(), 8);
        for (qsizetype i = 0; i < n; ++i)
            row.head[i / 4] |= quint64(song.sid.at(i).unicode()) << (48 - 16 * (i % 4));
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        return a.song->sid < b.song->sid;
    });
    VTSqliteStatement& upsert = store_->upsertSong;
    for (const Row& row : rows) {
        upsert.reset();
        bindSong(upsert, *row.song);
        if (upsert.step() != SQLITE_DONE) {
            upsert.reset();
            db.exec("ROLLBACK");
            return false;
        }
    }
    upsert.reset();
    if (version && !addVersionLocked(*version)) {
        db.exec("ROLLBACK");
        return false;
    }
    if (!db.exec("COMMIT")) {
        db.exec("ROLLBACK");
        return false;
    }
    store_->pending.clear();
    return true;
}

std::optional<QList<VTSong>> VTPlayRecordHandler::allSongs() {
    std::lock_guard lock(mutex_);
    VTSqliteStatement& select = store_->selectAllSongs;
    select.reset();
    QList<VTSong> songs;
    QHash<QString, VTSong> pending = store_->pending;
    int rc = SQLITE_ROW;
    while ((rc = select.step()) == SQLITE_ROW) {
        VTSong song = songFromRow(select);
        if (!pending.isEmpty()) {
            const auto changed = pending.find(song.sid);
            if (changed != pending.end()) {
                song = *changed;
                pending.erase(changed);
            }
        }
        songs.append(std::move(song));
    }
    select.reset();
    if (rc != SQLITE_DONE)
        return std::nullopt;
    for (const VTSong& song : std::as_const(pending))
        songs.append(song);
    return songs;
}

void VTPlayRecordHandler::open() {
    VTRecordDocumentOpener* opener = VTDesktopHooks::installed().documentOpener;
    if (opener && !recordFileURL_.isEmpty())
        opener->openRecordFile(recordFileURL_);
}

void VTPlayRecordHandler::removeVersionsToLimit() {
    bool trimmed = false;
    {
        std::lock_guard lock(mutex_);
        if (!recordFileURL_.isEmpty() && QFileInfo::exists(recordFileURL_)) {
            const qint64 limit = VTSettings::shared().integerForKey(QStringLiteral("versionsLimit"));
            // Positions 0 to limit stay: limit + 1 versions, none for a negative limit.
            const qint64 keep = limit < 0 ? 0 : limit + 1;
            VTSqliteStatement& trim = store_->trimVersions;
            trim.reset();
            trim.bindInt64(1, keep);
            trimmed = trim.step() == SQLITE_DONE && sqlite3_changes(store_->db.handle()) > 0;
            trim.reset();
        }
        saveLocked();
    }
    if (trimmed)
        Q_EMIT versionsChanged();
}

void VTPlayRecordHandler::removeCurrentVersion() {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        const auto content = recordFileContent();
        if (!content)
            return;
        VTSqliteStatement& remove = store_->deleteNewestVersionWithContent;
        remove.reset();
        remove.bindBlob(1, *content);
        removed = remove.step() == SQLITE_DONE && sqlite3_changes(store_->db.handle()) > 0;
        remove.reset();
    }
    if (removed)
        Q_EMIT versionsChanged();
}

QList<VTRecordVersion> VTPlayRecordHandler::otherVersions() {
    std::lock_guard lock(mutex_);
    QList<VTRecordVersion> versions;
    VTSqliteStatement& select = store_->selectVersions;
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

bool VTPlayRecordHandler::removeVersion(qint64 identifier) {
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        VTSqliteStatement& remove = store_->deleteVersion;
        remove.reset();
        remove.bindInt64(1, identifier);
        removed = remove.step() == SQLITE_DONE && sqlite3_changes(store_->db.handle()) > 0;
        remove.reset();
    }
    if (removed)
        Q_EMIT versionsChanged();
    return removed;
}

bool VTPlayRecordHandler::restoreVersion(qint64 identifier) {
    std::lock_guard lock(mutex_);
    if (recordFileURL_.isEmpty())
        return false;
    VTSqliteStatement& select = store_->selectVersionContent;
    select.reset();
    select.bindInt64(1, identifier);
    std::optional<QByteArray> content;
    if (select.step() == SQLITE_ROW)
        content = select.blobColumn(0);
    select.reset();
    return content && writeRecordFileLocked(*content);
}

std::optional<QByteArray> VTPlayRecordHandler::recordFileContent() const {
    if (recordFileURL_.isEmpty())
        return std::nullopt;
    QFile file(recordFileURL_);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return content;
}

bool VTPlayRecordHandler::addVersionLocked(const QByteArray& content) {
    VTSqliteStatement& insert = store_->insertVersion;
    insert.reset();
    insert.bindBlob(1, content);
    insert.bindInt64(2, QDateTime::currentMSecsSinceEpoch());
    const bool added = insert.step() == SQLITE_DONE;
    insert.reset();
    return added;
}

bool VTPlayRecordHandler::writeRecordFileLocked(const QByteArray& content) {
    QSaveFile file(recordFileURL_);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
