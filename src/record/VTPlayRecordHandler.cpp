#include "record/VTPlayRecordHandler.h"

#include "base/VTLockedLoader.h"
#include "base/VTService.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "record/VTRecordDatabase.h"
#include "record/VTRecordFileOpener.h"
#include "record/VTSqliteStatement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The song record keys of the ten attributes, in column order (picture and url are named
// differently in the song record of a playing item).
const char* const kMusicInfoKeys[] = {
    "sid", "ssid", "aid", "title", "albumtitle", "artist", "largePictureLocation", "albumLocation"};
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

// The record file inside the data folder; empty without one.
QString recordFileIn(const std::optional<QString>& folder) {
    return folder ? QDir(*folder).filePath(QStringLiteral("record.vtsid")) : QString();
}

} // namespace

VTPlayRecordHandler* VTPlayRecordHandler::sharedRecordHandler() {
    // Whichever thread calls first, the store lives on the application's thread.
    static VTPlayRecordHandler* instance = [] {
        auto* handler = new VTPlayRecordHandler(OpenInBackground{}, VTService::pathToDataFileFolder());
        if (const QCoreApplication* app = QCoreApplication::instance())
            handler->moveToThread(app->thread());
        return handler;
    }();
    return instance;
}

VTPlayRecordHandler::VTPlayRecordHandler(const std::optional<QString>& folder, QObject* parent)
    : QObject(parent), database_(std::make_unique<VTRecordDatabase>()),
      versions_(*database_, recordFileIn(folder)) {
    makeRetryTimer();
    makeContextWithPath(folder);
}

VTPlayRecordHandler::VTPlayRecordHandler(OpenInBackground, const std::optional<QString>& folder)
    : database_(std::make_unique<VTRecordDatabase>()), versions_(*database_, recordFileIn(folder)) {
    makeRetryTimer();
    // A new database is laid out and flushed to disk, an existing one checked: milliseconds that
    // the start-up need not wait for.
    opener_ = VTLockedLoader::start(mutex_, [this, folder] { makeContextLocked(folder); });
}

VTPlayRecordHandler::~VTPlayRecordHandler() {
    {
        std::lock_guard queue(startsMutex_);
        stopping_ = true;
    }
    startsChanged_.notify_all();
    if (starter_.joinable())
        starter_.join();
    waitUntilOpen();
    std::lock_guard lock(mutex_);
    database_->close();
}

void VTPlayRecordHandler::makeRetryTimer() {
    // A child: it moves to the application's thread with the shared store.
    retry_ = new QTimer(this);
    retry_->setInterval(kSaveRetryInterval);
    connect(retry_, &QTimer::timeout, this, &VTPlayRecordHandler::retrySave);
}

void VTPlayRecordHandler::setSaveRetryInterval(std::chrono::milliseconds interval) {
    retryMs_.store(interval.count());
    QMetaObject::invokeMethod(retry_, [timer = retry_, interval] { timer->setInterval(interval); });
}

void VTPlayRecordHandler::scheduleRetry() {
    // Direct on the store's thread, queued from any other; never calls back into the store.
    QMetaObject::invokeMethod(retry_, [timer = retry_] {
        if (!timer->isActive())
            timer->start();
    });
}

void VTPlayRecordHandler::retrySave() {
    bool saved = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = !pending_.isEmpty();
        saved = saveLocked();
        if (saved)
            noteSaveOutcomeLocked(true);
    }
    if (!saved)
        return;
    retry_->stop();
    if (changed)
        Q_EMIT songsChanged();
}

void VTPlayRecordHandler::waitUntilOpen() {
    if (opener_.joinable())
        opener_.join();
}

QString VTPlayRecordHandler::description() const {
    return QStringLiteral("<VTPlayRecordHandler: 0x%1>").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

void VTPlayRecordHandler::makeContextWithPath(const std::optional<QString>& path) {
    std::lock_guard lock(mutex_);
    makeContextLocked(path);
}

void VTPlayRecordHandler::makeContextLocked(const std::optional<QString>& path) {
    std::optional<QString> dbPath;
    if (path)
        dbPath = QDir(*path).filePath(QStringLiteral("vtdata.db"));
    database_->open(dbPath, description());
}

bool VTPlayRecordHandler::isBackedByFile() const {
    std::lock_guard lock(mutex_);
    return database_->isFileBacked();
}

std::optional<VTSong> VTPlayRecordHandler::songWithSid(const QString& sid) {
    std::lock_guard lock(mutex_);
    return songWithSidLocked(sid);
}

std::optional<VTSong> VTPlayRecordHandler::songWithSidLocked(const QString& sid) {
    if (sid.isNull())
        return std::nullopt;
    const auto found = pending_.constFind(sid);
    if (found != pending_.cend())
        return *found;
    VTSqliteStatement& select = database_->selectSong;
    select.reset();
    select.bindText(1, sid);
    std::optional<VTSong> song;
    if (select.step() == SQLITE_ROW)
        song = VTRecordDatabase::songFromRow(select);
    select.reset();
    return song;
}

void VTPlayRecordHandler::addRecordWithItem(const VTPlayableItemPtr& item) {
    if (!item)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        std::unique_lock queue(startsMutex_);
        // Behind the queued starts, if any: the history keeps the order of the starts.
        if (starts_.empty() && mutex_.try_lock()) {
            queue.unlock();
            recordStart(item->musicInfo(), now, std::unique_lock(mutex_, std::adopt_lock));
            return;
        }
        starts_.push_back({item->musicInfo(), now});
        if (!starter_.joinable())
            starter_ = std::thread([this] { recordQueuedStarts(); });
    }
    startsChanged_.notify_all();
}

void VTPlayRecordHandler::recordQueuedStarts() {
    std::unique_lock queue(startsMutex_);
    for (;;) {
        startsChanged_.wait(queue, [this] { return stopping_ || !starts_.empty(); });
        if (starts_.empty())
            return;
        const QueuedStart start = starts_.front();
        queue.unlock();
        recordStart(start.musicInfo, start.when, std::unique_lock(mutex_));
        queue.lock();
        starts_.pop_front();
        startsChanged_.notify_all();
    }
}

void VTPlayRecordHandler::waitForQueuedStarts() {
    std::unique_lock queue(startsMutex_);
    startsChanged_.wait(queue, [this] { return starts_.empty(); });
}

std::optional<VTSong> VTPlayRecordHandler::addRecordWithMusicInfo(const QVariantMap& musicInfo) {
    waitForQueuedStarts();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return recordStart(musicInfo, now, std::unique_lock(mutex_));
}

std::optional<VTSong> VTPlayRecordHandler::recordStart(const QVariantMap& musicInfo, const QDateTime& now,
                                                       std::unique_lock<std::mutex> lock) {
    const QString ssid = textOf(musicInfo.value(QStringLiteral("ssid")));
    const QString sid = textOf(musicInfo.value(QStringLiteral("sid")));
    // Without an ssid the song cannot be played again from the record; without a sid it could not
    // even be found.
    if (ssid.isNull() || sid.isNull())
        return std::nullopt;
    std::optional<VTSong> song;
    bool isNew = false;
    bool tellFailure = false;
    {
        song = songWithSidLocked(sid);
        isNew = !song;
        if (song) {
            song->date = now;
            pending_.insert(sid, *song);
        } else {
            VTSong fresh;
            QString* fields[] = {&fresh.sid,        &fresh.ssid,   &fresh.aid,     &fresh.title,
                                 &fresh.albumtitle, &fresh.artist, &fresh.picture, &fresh.url};
            for (size_t i = 0; i < std::size(fields); ++i)
                *fields[i] = textOf(musicInfo.value(QLatin1String(kMusicInfoKeys[i])));
            fresh.rating_avg = ratingOf(musicInfo.value(QStringLiteral("rating_avg")));
            fresh.date = now;
            pending_.insert(sid, fresh);
            song = fresh;
        }
        // The version first: each version names the song that started before the one that
        // replaced it. A new song is saved together with that version, in one transaction.
        const auto previous = versions_.content();
        bool saved = true;
        if (isNew)
            saved = saveLocked(previous ? &*previous : nullptr);
        else if (previous)
            versions_.add(*previous);
        if (!versions_.recordFile().isEmpty())
            saved = versions_.write(sid.toUtf8()) && saved;
        tellFailure = noteSaveOutcomeLocked(saved);
        lock.unlock();
    }
    if (tellFailure)
        Q_EMIT saveFailed();
    Q_EMIT songsChanged();
    if (!versions_.recordFile().isEmpty())
        Q_EMIT versionsChanged();
    return song;
}

bool VTPlayRecordHandler::addRecordWithDict(const QVariantMap& dict) {
    FileElement element = VTRecordElementCheck::check(dict);
    std::lock_guard lock(mutex_);
    return addFileElementLocked(element);
}

VTPlayRecordHandler::MergeCount VTPlayRecordHandler::addRecordsWithDicts(const QVariantList& elements) {
    QList<FileElement> checked;
    checked.reserve(elements.size());
    for (const QVariant& element : elements) {
        if (element.metaType().id() == QMetaType::QVariantMap)
            checked.push_back(
                VTRecordElementCheck::check(*static_cast<const QVariantMap*>(element.constData())));
        else
            checked.emplace_back();
    }
    MergeCount count = addFileElements(checked);
    // Pending like those of addRecordWithDict: what a song start made known meanwhile stays.
    std::lock_guard lock(mutex_);
    pending_.reserve(pending_.size() + count.inserted.size());
    for (VTSong& song : count.inserted) {
        if (!songExistsLocked(song.sid)) {
            QString sid = song.sid;
            pending_.emplace(std::move(sid), std::move(song));
        }
    }
    count.inserted.clear();
    return count;
}

VTPlayRecordHandler::MergeCount VTPlayRecordHandler::addFileElements(QList<FileElement>& elements) {
    // In slices, each under the lock and in one read transaction (a lookup outside a transaction
    // takes and drops the file locks every time), so a song that starts meanwhile waits briefly.
    constexpr qsizetype kSlice = 512;
    MergeCount count;
    QSet<QString> staged; // the sids of count.inserted, for an element repeated in the file
    if (elements.size() >= VTRecordDatabase::kBulkRows) {
        // The lookups of a large merge and the save that follows share the large page cache.
        std::lock_guard lock(mutex_);
        database_->setCacheKiB(VTRecordDatabase::kBulkCacheKiB);
        bulkCache_ = true;
    }
    for (qsizetype from = 0; from < elements.size(); from += kSlice) {
        std::lock_guard lock(mutex_);
        const bool reading = database_->db.exec("BEGIN");
        const qsizetype to = std::min(elements.size(), from + kSlice);
        for (qsizetype i = from; i < to; ++i) {
            FileElement& element = elements[i];
            // A known sid counts as accepted whatever else the element lacks.
            const bool known =
                element.hasSid && (staged.contains(element.song.sid) || songExistsLocked(element.song.sid));
            if (known) {
                ++count.ok;
            } else if (!element.hasSid || !element.complete) {
                ++count.failed;
            } else {
                ++count.ok;
                if (count.inserted.isEmpty()) {
                    // At the first new song, room for every complete element after it, rather than
                    // growing step by step (a file of known songs reserves nothing).
                    const auto complete = std::count_if(elements.cbegin() + i, elements.cend(),
                                                        [](const FileElement& e) { return e.complete; });
                    count.inserted.reserve(static_cast<qsizetype>(complete));
                    staged.reserve(static_cast<qsizetype>(complete));
                }
                staged.insert(element.song.sid);
                count.inserted.push_back(std::move(element.song));
            }
        }
        if (reading)
            database_->db.exec("COMMIT");
    }
    return count;
}

bool VTPlayRecordHandler::saveMerged(MergeCount& merged) {
    bool saved = false;
    {
        std::lock_guard lock(mutex_);
        saved = saveLocked(nullptr, &merged.inserted);
    }
    if (saved) {
        merged.inserted.clear();
        Q_EMIT songsChanged();
    }
    return saved;
}

bool VTPlayRecordHandler::songExistsLocked(const QString& sid) {
    if (pending_.contains(sid))
        return true;
    VTSqliteStatement& select = database_->songExists;
    select.reset();
    select.bindText(1, sid);
    const bool exists = select.step() == SQLITE_ROW;
    select.reset();
    return exists;
}

bool VTPlayRecordHandler::addFileElementLocked(FileElement& element) {
    if (!element.hasSid)
        return false;
    if (songExistsLocked(element.song.sid))
        return true;
    if (!element.complete)
        return false;
    QString sid = element.song.sid;
    pending_.emplace(std::move(sid), std::move(element.song));
    return true;
}

bool VTPlayRecordHandler::noteSaveOutcomeLocked(bool saved) {
    if (saved) {
        saveFailureTold_ = false;
        return false;
    }
    if (saveFailureTold_)
        return false;
    saveFailureTold_ = true;
    // One line per failure streak, whatever the log setting: the record silently not growing is
    // what this is about.
    const QByteArray line = "VTPlayRecordHandler: the play record cannot be saved (" +
                            QFile::encodeName(QFileInfo(versions_.recordFile()).absolutePath()) +
                            "): the disk may be full or the folder read-only; trying again every " +
                            QByteArray::number(retryMs_.load() / 1000) + " s and with the next song\n";
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    return true;
}

bool VTPlayRecordHandler::save() {
    bool saved = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = !pending_.isEmpty();
        saved = saveLocked();
    }
    if (changed && saved)
        Q_EMIT songsChanged();
    return saved;
}

bool VTPlayRecordHandler::saveLocked(const QByteArray* version, const QList<VTSong>* merged) {
    const qsizetype rows = pending_.size() + (merged ? merged->size() : 0);
    const bool bulk = bulkCache_ || rows >= VTRecordDatabase::kBulkRows;
    if (bulk)
        database_->setCacheKiB(VTRecordDatabase::kBulkCacheKiB);
    const bool saved = (rows == 0 && !version) || saveRowsLocked(version, merged);
    if (!saved && !pending_.isEmpty())
        scheduleRetry();
    if (bulk) {
        database_->setCacheKiB(VTRecordDatabase::kSteadyCacheKiB);
        bulkCache_ = false;
    }
    return saved;
}

bool VTPlayRecordHandler::saveRowsLocked(const QByteArray* version, const QList<VTSong>* merged) {
    VTSqliteDatabase& db = database_->db;
    if (!db.exec("BEGIN IMMEDIATE"))
        return false;
    // In sid order (that of QString's comparison): the rows and the sid index then grow at their
    // ends instead of all over. The sort compares the first eight UTF-16 units, kept beside each
    // entry, and reads the texts only past them.
    // Merged entries are inserted only where no row holds their sid yet: a song start may have
    // recorded it since the merge.
    struct Row {
        quint64 head[2] = {0, 0};
        const VTSong* song;
        bool merged;
    };
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(pending_.size() + (merged ? merged->size() : 0)));
    auto addRow = [&rows](const VTSong& song, bool fromMerge) {
        Row row{{0, 0}, &song, fromMerge};
        const qsizetype n = std::min<qsizetype>(song.sid.size(), 8);
        for (qsizetype i = 0; i < n; ++i)
            row.head[i / 4] |= quint64(song.sid.at(i).unicode()) << (48 - 16 * (i % 4));
        rows.push_back(row);
    };
    for (const VTSong& song : std::as_const(pending_))
        addRow(song, false);
    if (merged) {
        for (const VTSong& song : *merged)
            addRow(song, true);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        // A pending entry before a merged one of the same sid, which then leaves it as it is.
        const int order = a.song->sid.compare(b.song->sid);
        return order != 0 ? order < 0 : !a.merged && b.merged;
    });
    VTSqliteStatement& upsert = database_->upsertSong;
    VTSqliteStatement& insert = database_->insertNewSong;
    for (const Row& row : rows) {
        VTSqliteStatement& write = row.merged ? insert : upsert;
        write.reset();
        VTRecordDatabase::bindSong(write, *row.song);
        if (write.step() != SQLITE_DONE) {
            write.reset();
            db.exec("ROLLBACK");
            return false;
        }
    }
    upsert.reset();
    insert.reset();
    if (version && !versions_.add(*version)) {
        db.exec("ROLLBACK");
        return false;
    }
    if (!db.exec("COMMIT")) {
        db.exec("ROLLBACK");
        return false;
    }
    pending_.clear();
    return true;
}

std::optional<QList<VTSong>> VTPlayRecordHandler::allSongs() {
    QList<VTSong> songs;
    if (!visitAllSongs([&songs](const VTSong& song) { songs.append(song); }))
        return std::nullopt;
    return songs;
}

bool VTPlayRecordHandler::visitSongFields(const std::function<void(const SongFields&)>& visit, int limit) {
    std::unique_lock lock(mutex_);
    return VTRecordSnapshotReader(*database_, pending_).visitFields(lock, visit, limit);
}

bool VTPlayRecordHandler::visitAllSongs(const std::function<void(const VTSong&)>& visit) {
    std::lock_guard lock(mutex_);
    return VTRecordSnapshotReader(*database_, pending_).visitAll(visit);
}

bool VTPlayRecordHandler::visitSnapshot(const std::function<bool(const VTSqliteStatement&)>& row,
                                        const std::function<bool(const VTSong&)>& song) {
    std::unique_lock lock(mutex_);
    return VTRecordSnapshotReader(*database_, pending_).visitSnapshot(lock, row, song);
}

void VTPlayRecordHandler::open() {
    VTRecordFileOpener::open(versions_.recordFile());
}

void VTPlayRecordHandler::removeVersionsToLimit() {
    // The songs that started before the exit are in the record it saves.
    waitForQueuedStarts();
    bool trimmed = false;
    {
        std::lock_guard lock(mutex_);
        if (!versions_.recordFile().isEmpty() && QFileInfo::exists(versions_.recordFile())) {
            const qint64 limit = VTSettings::shared().integerForKey(VTSettingKeys::kVersionsLimit);
            // Positions 0 to limit stay: limit + 1 versions, none for a negative limit.
            trimmed = versions_.trim(limit < 0 ? 0 : limit + 1);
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
        removed = versions_.removeCurrent();
    }
    if (removed)
        Q_EMIT versionsChanged();
}

QList<VTRecordVersion> VTPlayRecordHandler::otherVersions() {
    std::lock_guard lock(mutex_);
    return versions_.list();
}

bool VTPlayRecordHandler::restoreVersion(qint64 identifier) {
    bool restored = false;
    {
        std::lock_guard lock(mutex_);
        restored = versions_.restore(identifier);
    }
    if (restored)
        Q_EMIT versionsChanged();
    return restored;
}

std::optional<QByteArray> VTPlayRecordHandler::recordFileContent() const {
    return versions_.content();
}

void VTPlayRecordHandler::playSongWith(const QString& sid, const QString& ssid) {
    if (VTPlayRecordHandlerDelegate* target = delegate_.load())
        target->playSongWithSid(sid, ssid);
}
