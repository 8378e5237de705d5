#pragma once
// The play record store: one entry per song that ever started ("Song" in "vtdata.db") and the
// record file "record.vtsid" with the sid of the song that started last, whose earlier contents
// are kept as versions (the play history, newest first) in the same database.
//
// The store keeps the song entries and their pending changes itself and hands the other jobs to
// classes of their own: the record file and its versions (VTRecordVersions), the checks of an
// imported element (VTRecordElementCheck), the readers of every entry (VTRecordSnapshotReader) and
// the document opening (VTRecordFileOpener).
//
// Locking: every operation may be called from any thread (the main thread and the service
// queue); one mutex, mutex_, serialises the connection, the pending changes and the record file,
// and is held for the whole of each operation except visitSnapshot and the full visitSongFields
// (released once their read transaction has begun), addFileElements (taken per slice of
// elements) and addRecordWithItem (never waited for: only tried, else the start is queued).
// Signals are emitted after the mutex is released, so a receiver may call the store.
//
// Pending changes: a song that starts again gets its new date in memory only; an imported entry
// (addRecordWithDict) is pending too. Queries see pending changes; the entries an import merges
// (addFileElements) stay outside the store until its one save (saveMerged). save() writes them
// all in one transaction; a failed save keeps them pending, and they are saved by the retry (every
// kSaveRetryInterval) or the next save, whichever comes first, so nothing is lost that a later
// save can still write. Saved entries survive any crash (SQLite WAL, full sync).
//
// When the database cannot be opened it is moved aside ("vtdata.db.unreadable-<UTC time>" with its
// -wal/-shm files, so it can be recovered), the error is logged and the store goes on in memory;
// the next start creates a fresh database (VTRecordDatabase). Without a data folder the store
// lives in memory and keeps no record file.

#include "base/VTExport.h"
#include "playback/VTPlayRecorder.h"
#include "record/VTRecordElementCheck.h"
#include "record/VTRecordSnapshotReader.h"
#include "record/VTRecordVersion.h"
#include "record/VTRecordVersions.h"
#include "record/VTSong.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class VTRecordDatabase;
class VTSqliteStatement;

class VANTLE_EXPORT VTPlayRecordHandler : public QObject, public VTPlayRecorder {
    Q_OBJECT
public:
    // The process-wide store over the data folder, constructed on the first call (on the main
    // thread during start-up, before any other thread uses it). Its database opens on a thread of
    // its own that holds the store until it is open: the call returns at once, and every use of
    // the store waits for the open.
    static VTPlayRecordHandler* sharedRecordHandler();

    // A store over folder ("vtdata.db" and "record.vtsid" inside it); nullopt: memory only. The
    // database is open when the constructor returns.
    explicit VTPlayRecordHandler(const std::optional<QString>& folder, QObject* parent = nullptr);
    ~VTPlayRecordHandler() override;

    // Returns once the database is open (at once unless it opens in the background). The thread
    // that made the store.
    void waitUntilOpen();

    // The record file's path; empty without a data folder.
    QString recordFileURL() const { return versions_.recordFile(); }
    // False when the store runs in memory (no data folder, or the database could not be opened).
    bool isBackedByFile() const;

    // The entry whose sid equals sid exactly (pending changes included); none on a failed query.
    std::optional<VTSong> songWithSid(const QString& sid);

    // Records a song that starts playing, from item->musicInfo(), as addRecordWithMusicInfo does,
    // without waiting for the store's lock: while another thread holds it (an import's save, an
    // open that is not done yet), the start is queued with its time and recorded, in order, on a
    // thread of the store's own (the signals then come from there, so a receiver connected
    // directly must not record a song: addRecordWithMusicInfo waits for the queue).
    void addRecordWithItem(const VTPlayableItemPtr& item) override;
    // Returns once every queued start is recorded.
    void waitForQueuedStarts();
    // The same from a song record: nothing without "ssid" (or "sid"); a new song is inserted and
    // saved, a known one gets a pending date change; then the record file's present content
    // becomes a version and the file is replaced with the sid. Answers the entry, or none.
    std::optional<VTSong> addRecordWithMusicInfo(const QVariantMap& musicInfo);

    // Merges one element of a play record file without saving: yes when its sid is known (the
    // entry stays as it is) or when it is complete (VTRecordElementCheck) and it was inserted; no
    // otherwise.
    bool addRecordWithDict(const QVariantMap& dict);
    // addRecordWithDict for each element of a play record file, in order (an element that is not a
    // dictionary is refused); answers how many were accepted and refused. The new entries go
    // pending, as with addRecordWithDict.
    struct MergeCount {
        int ok = 0;
        int failed = 0;
        // The new entries of addFileElements, not in the store until saveMerged writes them.
        QList<VTSong> inserted;
    };
    MergeCount addRecordsWithDicts(const QVariantList& elements);

    using FileElement = VTRecordElementCheck::Element;
    // Looks checked elements up in order, each as addRecordWithDict would, and
    // takes the songs of new ones into the count's inserted list (moved out of elements) instead
    // of the store: an import is saved all at once or not at all, whatever song starts and saves
    // meanwhile.
    MergeCount addFileElements(QList<FileElement>& elements);
    // Writes the pending changes and merged.inserted in one transaction (a merged entry whose sid
    // a song start recorded since stays out). True when it was written; otherwise nothing of
    // merged reached the store.
    bool saveMerged(MergeCount& merged);

    // Writes the pending changes. True when nothing is left pending.
    bool save();

    // A save that fails (a full disk) is tried again on the store's thread every interval, until
    // one succeeds or nothing is pending: the songs recorded meanwhile reach the file soon after
    // writing works again, not only with the next new song.
    static constexpr std::chrono::milliseconds kSaveRetryInterval{10000};
    void setSaveRetryInterval(std::chrono::milliseconds interval);

    // Every entry (pending changes included), in no defined order; none when the query fails.
    std::optional<QList<VTSong>> allSongs();
    // Hands every entry to visit, as allSongs() lists them, without building the list (under the
    // store's lock: visit must not call the store). False when the query failed part way.
    bool visitAllSongs(const std::function<void(const VTSong&)>& visit);
    // Every entry as visitAllSongs hands them, for a reader of them all that takes a while (an
    // export): the saved rows come from one read transaction on a connection of the reader's own,
    // begun under the lock together with a copy of the pending changes, so the store goes on
    // recording meanwhile and the reader still sees the store of one moment. A saved row goes to
    // row as the statement standing on it (the ten song columns in order, as songFromRow reads
    // them); a pending entry (in place of its row, or not saved yet) goes to song. A visitor answers
    // false to stop. A store in memory is read on its own connection under the lock, so neither
    // visitor may call the store. False when the query failed.
    bool visitSnapshot(const std::function<bool(const VTSqliteStatement&)>& row,
                       const std::function<bool(const VTSong&)>& song);
    // What a list of songs shows of an entry, as views valid during the call only.
    using SongFields = VTRecordSnapshotReader::SongFields;
    // visitAllSongs without making a VTSong of each row: the texts come straight from the
    // database (a record of 100 000 songs is read in a fraction of the time). With a limit, only
    // (about) the newest limit entries, in no defined order: a first screen. Without one, from a
    // snapshot as visitSnapshot reads it: the store goes on meanwhile.
    bool visitSongFields(const std::function<void(const SongFields&)>& visit, int limit = -1);

    // Has the installed document opener (VTDesktopHooks) show the record file; nothing without an
    // opener or record file.
    void open();

    // Trims the play history to the setting "versionsLimit" + 1 newest versions (none are kept
    // for a negative limit) when the record file exists; saves in any case.
    void removeVersionsToLimit();
    // Removes the version restored last (by its identifier), while the record file still holds it.
    void removeCurrentVersion();

    // The record file's older versions, newest first.
    QList<VTRecordVersion> otherVersions();
    // Replaces the record file's content with that of a version (the version stays listed); the
    // content it replaces becomes the newest version first, so no start drops out of the history.
    bool restoreVersion(qint64 identifier);
    // The record file's present content; none when it is absent or unreadable.
    std::optional<QByteArray> recordFileContent() const;

    void playSongWith(const QString& sid, const QString& ssid);
    // Not owned: the playback controller lives until the process ends.
    void setDelegate(VTPlayRecordHandlerDelegate* delegate) { delegate_.store(delegate); }
    VTPlayRecordHandlerDelegate* delegate() const { return delegate_.load(); }

Q_SIGNALS:
    // Emitted on the calling thread after entries changed (recorded, dated or saved).
    void songsChanged();
    // Emitted on the calling thread after the play history changed.
    void versionsChanged();
    // Emitted on the calling thread when a song could not be saved (a full disk, a data folder
    // that cannot be written), once until a save succeeds again. What was not saved stays
    // pending and is saved by the next save that succeeds (the retry, or the next song).
    void saveFailed();

private:
    // Notes how a save went; answers whether saveFailed is to be emitted now.
    bool noteSaveOutcomeLocked(bool saved);
    bool saveFailureTold_ = false; // under mutex_
    // Starts the retry, from any thread (the timer runs on the store's).
    // Records a start at now under lock, which it releases before the signals.
    std::optional<VTSong> recordStart(const QVariantMap& musicInfo, const QDateTime& now,
                                      std::unique_lock<std::mutex> lock);
    // The queued starts' thread: records them oldest first, each left queued until it is recorded.
    void recordQueuedStarts();
    struct QueuedStart {
        QVariantMap musicInfo;
        QDateTime when;
    };
    std::mutex startsMutex_; // taken before mutex_ (only ever tried) or alone
    std::condition_variable startsChanged_;
    std::deque<QueuedStart> starts_; // under startsMutex_
    bool stopping_ = false;          // under startsMutex_
    std::thread starter_;            // started with the first queued start

    void makeRetryTimer();
    void scheduleRetry();
    void retrySave();
    QTimer* retry_ = nullptr;
    std::atomic<qint64> retryMs_{kSaveRetryInterval.count()}; // its interval, for the message

    struct OpenInBackground {};
    VTPlayRecordHandler(OpenInBackground, const std::optional<QString>& folder);

    void makeContextWithPath(const std::optional<QString>& path);
    void makeContextLocked(const std::optional<QString>& path);
    std::optional<VTSong> songWithSidLocked(const QString& sid);
    bool songExistsLocked(const QString& sid);
    bool addFileElementLocked(FileElement& element);
    // Writes the pending changes, and a new version of the record file with them when given.
    // A save of many songs, or the save after a large merge, runs with the large page cache and
    // returns to the small one.
    bool saveLocked(const QByteArray* version = nullptr, const QList<VTSong>* merged = nullptr);
    bool saveRowsLocked(const QByteArray* version, const QList<VTSong>* merged);
    QString description() const;

    mutable std::mutex mutex_;
    std::unique_ptr<VTRecordDatabase> database_;
    // Changes not yet saved, by sid: complete entries as they will be written.
    QHash<QString, VTSong> pending_;
    bool bulkCache_ = false;    // a large merge raised the page cache; the next save lowers it
    VTRecordVersions versions_; // under mutex_, but for its record file's path
    std::atomic<VTPlayRecordHandlerDelegate*> delegate_{nullptr};
    std::thread opener_; // the background open, holding mutex_ until the database is open
};
