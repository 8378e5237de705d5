/*
 * Tests VTPlayRecordHandler against a real data folder: the song entries in the database, the
 * record file that holds the sid of the song started last, and the history of that file's earlier
 * contents. Many tests open a store, let it go at the end of a scope and open another on the same
 * folder, so the second one sees what was really saved and not what was still in memory. Failures
 * are staged with real obstacles, such as a folder in the record file's place, withdrawn
 * permissions or a second SQLite connection holding the lock. The folder is made anew before every
 * test function and data row, so nothing carries over between them through it.
 */
#include "base/VTErrorLog.h"
#include "base/VTSettings.h"
#include "playback/VTPlayableItem.h"
#include "record/VTPlayRecordHandler.h"

#include "VTRefusedSongWrites.h"
#include "VTStreamCapture.h"
#include "VTTestHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Song data as addRecordWithMusicInfo takes it. The values derive from sid, so a test can tell
// songs apart: "1234567" gives ssid "ab67", and a one-character sid such as "7" gives "ab7", since
// right() returns a shorter string whole. The picture and album page have other key names here
// than in fileElement, and there is no date and no rating.
QVariantMap musicInfo(const QString& sid) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("ab") + sid.right(2)},
            {QStringLiteral("aid"), QStringLiteral("a") + sid},
            {QStringLiteral("title"), QStringLiteral("Title ") + sid},
            {QStringLiteral("albumtitle"), QStringLiteral("Album ") + sid},
            {QStringLiteral("artist"), QStringLiteral("Artist")},
            {QStringLiteral("largePictureLocation"), QStringLiteral("http://img.example/") + sid + ".jpg"},
            {QStringLiteral("albumLocation"), QStringLiteral("http://music.example/subject/") + sid}};
}

// A complete element for addRecordWithDict, with the ten keys and the value types it insists on;
// refusedElements spoils one of them at a time. The date is in whole seconds and UTC, and 3.75 is
// exact in binary, so both can be compared for equality after a trip through the database.
QVariantMap fileElement(const QString& sid) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("x1y2")},
            {QStringLiteral("aid"), QStringLiteral("77")},
            {QStringLiteral("title"), QStringLiteral("Imported ") + sid},
            {QStringLiteral("albumtitle"), QStringLiteral("Imported album")},
            {QStringLiteral("artist"), QStringLiteral("Someone")},
            {QStringLiteral("picture"), QStringLiteral("http://img.example/i.jpg")},
            {QStringLiteral("url"), QStringLiteral("http://music.example/subject/77")},
            {QStringLiteral("rating_avg"), 3.75},
            {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1300000000, Qt::UTC)}};
}

// A playable item as the playlist gives it, for the song sid.
VTPlayableItemPtr playableItem(const QString& sid) {
    return VTPlayableItem::playableItemWithDictionary(
        {{QStringLiteral("subtype"), QString()},
         {QStringLiteral("title"), QStringLiteral("Title ") + sid},
         {QStringLiteral("artist"), QStringLiteral("Artist")},
         {QStringLiteral("albumtitle"), QStringLiteral("Album")},
         {QStringLiteral("url"), QStringLiteral("http://audio.example/1.mp3")},
         {QStringLiteral("picture"), QStringLiteral("http://img.example/1.jpg")},
         {QStringLiteral("like"), 0},
         {QStringLiteral("aid"), QStringLiteral("77")},
         {QStringLiteral("sid"), sid},
         {QStringLiteral("ssid"), QStringLiteral("ab12")},
         {QStringLiteral("length"), 245},
         {QStringLiteral("album"), QStringLiteral("/subject/77/")}});
}

// A missing or unopenable file gives an empty array, just as an empty file does. A comparison with
// non-empty content therefore also proves that the file exists, but absence has to be checked with
// QFile::exists.
QByteArray fileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The order of otherVersions is kept, newest first, so the lists the tests expect run backwards in
// time. A version's content is what the record file held then, that is, one sid.
QStringList versionContents(VTPlayRecordHandler& store) {
    QStringList contents;
    for (const VTRecordVersion& version : store.otherVersions())
        contents.append(QString::fromUtf8(version.content));
    return contents;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot named without that ending. A helper put among the slots would be run as a test too.
class TestRecordStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The folder path has to be
    // read after the reset. A failed check here keeps the test itself from running.
    void init() {
        home.reset();
        VTSettings::shared().registerDefaults({{QStringLiteral("versionsLimit"), 100}});
        QVERIFY(QDir().mkpath(home.dataFolder()));
        folder = home.dataFolder();
    }

    // A refusal must leave no trace, either in an empty store or in one that already has a song:
    // no entry, no new record file content and no version.
    void songWithoutSsidIsNotRecorded() {
        VTPlayRecordHandler store(folder);
        QVariantMap info = musicInfo(QStringLiteral("1001"));
        info.remove(QStringLiteral("ssid"));
        QVERIFY(!store.addRecordWithMusicInfo(info));
        QCOMPARE(store.allSongs()->size(), 0);
        QVERIFY(!QFile::exists(store.recordFileURL()));

        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1002"))));
        // The map still lacks its ssid. The sid changes so that the last check can look for this
        // very song.
        info[QStringLiteral("sid")] = QStringLiteral("1003");
        QVERIFY(!store.addRecordWithMusicInfo(info));
        QCOMPARE(fileContent(store.recordFileURL()), QByteArray("1002"));
        QVERIFY(store.otherVersions().isEmpty());
        QVERIFY(!store.songWithSid(QStringLiteral("1003")));
    }

    void firstSongMakesEntryAndRecordFile() {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        {
            VTPlayRecordHandler store(folder);
            QVERIFY(store.isBackedByFile());
            QVERIFY(!QFile::exists(store.recordFileURL()));
            const auto song = store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1234567")));
            QVERIFY(song);
            QCOMPARE(store.recordFileURL(), folder + QStringLiteral("/record.vtsid"));
            QCOMPARE(fileContent(store.recordFileURL()), QByteArray("1234567"));
            // A version is the record file's earlier content, and before the first song there was
            // no file to keep.
            QVERIFY(store.otherVersions().isEmpty());
        }
        // Saved: a new run finds it.
        VTPlayRecordHandler store(folder);
        const auto song = store.songWithSid(QStringLiteral("1234567"));
        QVERIFY(song);
        QCOMPARE(song->ssid, QStringLiteral("ab67"));
        QCOMPARE(song->aid, QStringLiteral("a1234567"));
        QCOMPARE(song->title, QStringLiteral("Title 1234567"));
        QCOMPARE(song->albumtitle, QStringLiteral("Album 1234567"));
        QCOMPARE(song->artist, QStringLiteral("Artist"));
        QCOMPARE(song->picture, QStringLiteral("http://img.example/1234567.jpg"));
        QCOMPARE(song->url, QStringLiteral("http://music.example/subject/1234567"));
        // Without a rating in the song data, the entry gets 0.0 and not an empty optional.
        QCOMPARE(song->rating_avg, std::optional<double>(0.0));
        // The lower bound gives way by one millisecond, so a date that comes back from the
        // database slightly low still passes.
        QVERIFY(song->date >= before.addMSecs(-1) && song->date <= QDateTime::currentDateTimeUtc());
        QVERIFY(!store.songWithSid(QStringLiteral("123456"))); // exact match only
    }

    void sameSongTwiceKeepsOneEntryWithLaterDate() {
        QDateTime first;
        QDateTime second;
        {
            VTPlayRecordHandler store(folder);
            first = store.addRecordWithMusicInfo(musicInfo(QStringLiteral("42")))->date;
            // Dates are compared in milliseconds, so without this pause the two starts could carry
            // the same date and the check for a later one would fail.
            QTest::qWait(5);
            second = store.addRecordWithMusicInfo(musicInfo(QStringLiteral("42")))->date;
            QVERIFY(second > first);
            QCOMPARE(store.allSongs()->size(), 1);
            QCOMPARE(store.songWithSid(QStringLiteral("42"))->date, second);
            // Starting the same song again still pushes the old content into the history, although
            // old and new content are equal.
            QCOMPARE(versionContents(store), QStringList{QStringLiteral("42")});
            QCOMPARE(store.otherVersions().first().content, fileContent(store.recordFileURL()));
        }
        {
            // The date change waited for a save that never came.
            VTPlayRecordHandler store(folder);
            QCOMPARE(store.songWithSid(QStringLiteral("42"))->date, first);
            store.addRecordWithMusicInfo(musicInfo(QStringLiteral("42")));
            second = store.songWithSid(QStringLiteral("42"))->date;
            store.addRecordWithMusicInfo(musicInfo(QStringLiteral("43"))); // a new song saves everything
        }
        VTPlayRecordHandler store(folder);
        // The repeat of "42" left its new date pending, and the save brought by "43" wrote it
        // along with the new entry.
        QCOMPARE(store.songWithSid(QStringLiteral("42"))->date, second);
        // The starts over both scopes were 42, 42, 42 and 43. Each start after the first turned
        // the previous content into a version, which makes three, and they outlive the store that
        // made them.
        QCOMPARE(versionContents(store),
                 (QStringList{QStringLiteral("42"), QStringLiteral("42"), QStringLiteral("42")}));
    }

    // Ratings of a starting song are read leniently: text that holds a number counts, and whatever
    // cannot be read as one becomes 0. An invalid variant stands for a song data map without the
    // key.
    void ratingFromSongRecord_data() {
        QTest::addColumn<QVariant>("rating");
        QTest::addColumn<double>("stored");
        QTest::newRow("text 4.5") << QVariant(QStringLiteral("4.5")) << 4.5;
        QTest::newRow("text 4.3 stays 4.3") << QVariant(QStringLiteral("4.3")) << 4.3;
        QTest::newRow("number") << QVariant(3) << 3.0;
        QTest::newRow("missing") << QVariant() << 0.0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("good")) << 0.0;
    }

    void ratingFromSongRecord() {
        QFETCH(QVariant, rating);
        QFETCH(double, stored);
        VTPlayRecordHandler store(folder);
        QVariantMap info = musicInfo(QStringLiteral("7"));
        if (rating.isValid())
            info.insert(QStringLiteral("rating_avg"), rating);
        store.addRecordWithMusicInfo(info);
        // Inside an optional the doubles are compared with plain ==, not with the tolerance
        // QCOMPARE has for bare doubles. A rating of 4.3 that went through a float would come back
        // as about 4.3000002 and fail.
        QCOMPARE(store.songWithSid(QStringLiteral("7"))->rating_avg, std::optional<double>(stored));
    }

    // Trimming keeps one version more than the limit, and never fewer than none: limit 100 leaves
    // 101 of 150, limit 0 leaves 1, and limits -1 and -7 both leave 0. A history that is already
    // short enough, such as 30 or 101 versions at limit 100, stays whole.
    void trimLeavesLimitPlusOne_data() {
        QTest::addColumn<int>("versions");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("left");
        QTest::newRow("150 to limit 100") << 150 << 100 << 101;
        QTest::newRow("101 to limit 100") << 101 << 100 << 101;
        QTest::newRow("30 to limit 100") << 30 << 100 << 30;
        QTest::newRow("20 to limit 0") << 20 << 0 << 1;
        QTest::newRow("20 to limit -1") << 20 << -1 << 0;
        QTest::newRow("20 to limit -7") << 20 << -7 << 0;
    }

    void trimLeavesLimitPlusOne() {
        QFETCH(int, versions);
        QFETCH(int, limit);
        QFETCH(int, left);
        VTSettings::shared().setValue(QStringLiteral("versionsLimit"), limit);
        VTPlayRecordHandler store(folder);
        // One song more than the wanted number of versions is needed, because the last one is the
        // current content. With versions at 20, songs 0 to 20 are started, the file holds "20" and
        // the history holds 19 down to 0.
        for (int i = 0; i <= versions; ++i)
            store.addRecordWithMusicInfo(musicInfo(QString::number(i)));
        // Recording does not trim by itself: in the first row all 150 versions are still there
        // although the limit is 100.
        QCOMPARE(store.otherVersions().size(), versions);
        store.removeVersionsToLimit();
        // Newest first: the versions that remain are the most recent ones.
        QStringList expected;
        // With 20 versions and limit 0, left is 1 and the loop adds just "19". With left at 0 it
        // adds nothing, and the history must be empty.
        for (int i = versions - 1; i >= versions - left; --i)
            expected.append(QString::number(i));
        QCOMPARE(versionContents(store), expected);
        QCOMPARE(fileContent(store.recordFileURL()), QByteArray::number(versions));
    }

    // An imported entry stays in memory until something saves. Trimming must save it even though
    // there is no record file and no history to shorten; otherwise the second store would not find
    // it.
    void trimSavesWithoutRecordFile() {
        {
            VTPlayRecordHandler store(folder);
            QVERIFY(store.addRecordWithDict(fileElement(QStringLiteral("900"))));
            QVERIFY(!QFile::exists(store.recordFileURL()));
            store.removeVersionsToLimit();
        }
        VTPlayRecordHandler store(folder);
        QVERIFY(store.songWithSid(QStringLiteral("900")));
    }

    void mergeOfImportedElements() {
        VTPlayRecordHandler store(folder);
        // This is a copy, not the pointer, so a change the import made to the stored entry would
        // show up in the comparison below.
        const VTSong known = *store.addRecordWithMusicInfo(musicInfo(QStringLiteral("500")));

        // A known sid: yes, and the stored entry keeps its own values.
        QVERIFY(store.addRecordWithDict(fileElement(QStringLiteral("500"))));
        QCOMPARE(*store.songWithSid(QStringLiteral("500")), known);

        QVariantMap element = fileElement(QStringLiteral("501"));
        QVERIFY(store.addRecordWithDict(element));
        const auto added = store.songWithSid(QStringLiteral("501"));
        QVERIFY(added);
        // The entry turned back into a map must equal the element it came from, in keys, values
        // and value types.
        QCOMPARE(added->toVariantMap(), element);
        QCOMPARE(store.allSongs()->size(), 2);
    }

    // Imported elements are checked strictly: all ten keys must be there with the right type, and
    // nothing is converted. Rating text "4.5" is refused here although addRecordWithMusicInfo
    // accepts it, and true is refused although a variant would turn it into a number.
    void refusedElements_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value"); // invalid: the key is left out
        for (const char* key :
             {"sid", "ssid", "aid", "date", "picture", "albumtitle", "rating_avg", "title", "url", "artist"})
            QTest::newRow(qPrintable(QStringLiteral("without ") + key))
                << QString::fromLatin1(key) << QVariant();
        QTest::newRow("date as text") << QStringLiteral("date") << QVariant(QStringLiteral("2013-05-01"));
        QTest::newRow("rating as text") << QStringLiteral("rating_avg") << QVariant(QStringLiteral("4.5"));
        QTest::newRow("rating as bool") << QStringLiteral("rating_avg") << QVariant(true);
        QTest::newRow("sid as number") << QStringLiteral("sid") << QVariant(qlonglong(502));
        QTest::newRow("title as list")
            << QStringLiteral("title") << QVariant(QVariantList{QStringLiteral("x")});
    }

    void refusedElements() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        VTPlayRecordHandler store(folder);
        QVariantMap element = fileElement(QStringLiteral("502"));
        if (value.isValid())
            element.insert(key, value);
        else
            element.remove(key);
        // A refused element must add no entry at all, not even one with the faulty field left
        // empty.
        QVERIFY(!store.addRecordWithDict(element));
        QCOMPARE(store.allSongs()->size(), 0);
    }

    void importedEntriesWaitForSave() {
        {
            VTPlayRecordHandler store(folder);
            QVERIFY(store.addRecordWithDict(fileElement(QStringLiteral("600"))));
        }
        {
            VTPlayRecordHandler store(folder);
            // Letting the store go does not save: the entry imported in the first scope is lost. A
            // caller that merges entries has to call save() itself.
            QVERIFY(!store.songWithSid(QStringLiteral("600")));
            QVERIFY(store.addRecordWithDict(fileElement(QStringLiteral("600"))));
            QVERIFY(store.save());
        }
        VTPlayRecordHandler store(folder);
        QCOMPARE(store.songWithSid(QStringLiteral("600"))->toVariantMap(),
                 fileElement(QStringLiteral("600")));
    }

    // Restoring puts the file's present content into the history first, so the song that started
    // last stays in it; the restored version then leaves it as the current one, and no other
    // version of the same song does.
    void restoredVersionIsRemovedAsCurrent_data() {
        // In the second row the history holds 1, 2, 1 from newest to oldest, so the oldest version
        // shares its content with a newer one. That row fails if the version to remove is found by
        // its content instead of its identifier.
        QTest::addColumn<QStringList>("played");
        QTest::newRow("three songs") << QStringList{QStringLiteral("1"), QStringLiteral("2"),
                                                    QStringLiteral("3")};
        QTest::newRow("a song played twice") << QStringList{QStringLiteral("1"), QStringLiteral("2"),
                                                            QStringLiteral("1"), QStringLiteral("3")};
    }

    void restoredVersionIsRemovedAsCurrent() {
        QFETCH(QStringList, played);
        VTPlayRecordHandler store(folder);
        for (const QString& sid : played)
            store.addRecordWithMusicInfo(musicInfo(sid));
        const QList<VTRecordVersion> before = store.otherVersions();
        QCOMPARE(before.size(), played.size() - 1);
        const VTRecordVersion oldest = before.last();
        QSignalSpy changed(&store, &VTPlayRecordHandler::versionsChanged);
        QVERIFY(store.restoreVersion(oldest.identifier));
        // The restore changes both the history and the current content, yet listeners are told
        // once.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(fileContent(store.recordFileURL()), oldest.content);
        const QList<VTRecordVersion> restored = store.otherVersions();
        QCOMPARE(restored.size(), before.size() + 1);
        QCOMPARE(restored.first().content, played.last().toUtf8());

        store.removeCurrentVersion();
        // For starts 1, 2, 1, 3 the restore puts 3 in front of the history. Removing the current
        // version then takes out just the oldest 1, which leaves 3, 1, 2. Identifiers are compared
        // because the contents could not tell the two 1s apart.
        QList<qint64> expected{restored.first().identifier};
        for (const VTRecordVersion& version : before)
            if (version.identifier != oldest.identifier)
                expected.append(version.identifier);
        QList<qint64> left;
        for (const VTRecordVersion& version : store.otherVersions())
            left.append(version.identifier);
        QCOMPARE(left, expected);
        store.removeCurrentVersion(); // the restored version is gone: nothing more goes
        QCOMPARE(store.otherVersions().size(), expected.size());
    }

    void restoreOfAnUnknownVersionChangesNothing() {
        VTPlayRecordHandler store(folder);
        for (const char* sid : {"1", "2"})
            store.addRecordWithMusicInfo(musicInfo(QLatin1String(sid)));
        // The history has a single version, so an identifier this far above it belongs to none.
        QVERIFY(!store.restoreVersion(store.otherVersions().first().identifier + 1000));
        QCOMPARE(fileContent(store.recordFileURL()), QByteArray("2"));
        QCOMPARE(versionContents(store), QStringList{QStringLiteral("1")});
    }

    // A restore that cannot write the record file leaves the history as it was.
    void failedRestoreAddsNoVersion() {
        VTPlayRecordHandler store(folder);
        for (const char* sid : {"1", "2"})
            store.addRecordWithMusicInfo(musicInfo(QLatin1String(sid)));
        // A folder in the record file's place cannot be replaced by a file.
        QVERIFY(QFile::remove(store.recordFileURL()));
        // The file has to go first, because a folder cannot be made where a file stands. The inner
        // folder keeps the outer one from being empty, so a plain removal of it fails as well.
        QVERIFY(QDir().mkpath(store.recordFileURL() + QStringLiteral("/blocked")));
        QVERIFY(!store.restoreVersion(store.otherVersions().first().identifier));
        QCOMPARE(versionContents(store), QStringList{QStringLiteral("1")});
    }

    // Four ways in which the database cannot be used. In the first three something stands at its
    // path and must be moved out of the way; in the last the folder itself allows no change.
    void unreadableDatabaseIsMovedAside_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("a folder in its place") << QStringLiteral("folder");
        QTest::newRow("read-only file") << QStringLiteral("read-only");
        QTest::newRow("folder without write permission") << QStringLiteral("read-only folder");
    }

    // Whatever the obstacle, the constructor must log the error and leave a store that works in
    // memory. Where the old database can be moved, its bytes must survive under a new name, and
    // the following start must get a new file.
    void unreadableDatabaseIsMovedAside() {
        QFETCH(QString, kind);
        const QString dbPath = folder + QStringLiteral("/vtdata.db");
        const QByteArray garbage("This is the user's play record, in a form SQLite does not read.\n");
        if (kind == QLatin1String("garbage")) {
            QFile file(dbPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage.repeated(100));
            // A -wal file belongs to the database beside it, so it has to move along. Left behind,
            // it would lie next to the fresh database that takes over the name.
            QFile wal(dbPath + QStringLiteral("-wal"));
            QVERIFY(wal.open(QIODevice::WriteOnly));
            wal.write("journal");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(dbPath + QStringLiteral("/inside")));
        } else {
            // Root may write in spite of the permission bits, so the store would open normally and
            // the checks for failure could not hold.
            if (geteuid() == 0)
                QSKIP("file permissions do not bind the superuser");
            if (kind == QLatin1String("read-only")) {
                { VTPlayRecordHandler existing(folder); }
                // The database was created by a store just before, so it is valid. Being unable to
                // write it is enough to have it moved aside.
                QVERIFY(QFile::setPermissions(dbPath, QFileDevice::ReadOwner));
            } else
                QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const bool lockedFolder = kind == QLatin1String("read-only folder");

        // Logging has to be on before the store is built, and the capture has to be running by
        // then, because the error is reported from the constructor.
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 1);
        VTErrorLog::sharedErrorLog();
        VTStreamCapture capture(VTStreamCapture::StandardError);
        // Held by pointer so that the store can be destroyed in the middle of the function, before
        // the next one opens the same folder.
        auto store = std::make_unique<VTPlayRecordHandler>(folder);
        const QString log = QString::fromUtf8(capture.text());
        QVERIFY2(log.contains(QStringLiteral("ERROR Log: <VTPlayRecordHandler: 0x")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral(" makeContextWithPath returns an Error = ")), qPrintable(log));
        QVERIFY(!store->isBackedByFile());

        if (lockedFolder) {
            // Nothing to move (and no way to): the store runs in memory, without a record file.
            QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("77"))));
            QVERIFY(store->songWithSid(QStringLiteral("77")));
            // Gives the folder its write permission back, without which its contents could not be
            // deleted afterwards.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
            return;
        }
        // Folders are included for the row in which a folder stood in the database's place. QDir
        // sorts by name, so the moved database comes before its own -wal file, whose name is the
        // same with an ending added.
        const QStringList aside = QDir(folder).entryList({QStringLiteral("vtdata.db.unreadable-*")},
                                                         QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!aside.isEmpty());
        // The store that runs in memory must not put a new file at the old path while it lives.
        QVERIFY2(!QFileInfo::exists(dbPath), qPrintable(aside.join(QLatin1Char(' '))));
        if (kind == QLatin1String("garbage")) {
            QCOMPARE(aside.size(), 2);
            QCOMPARE(fileContent(folder + QLatin1Char('/') + aside.first()), garbage.repeated(100));
            QCOMPARE(fileContent(folder + QLatin1Char('/') + aside.first() + QStringLiteral("-wal")),
                     QByteArray("journal"));
        }

        // Recording goes on in memory, and the record file still follows.
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("77"))));
        QVERIFY(store->songWithSid(QStringLiteral("77")));
        // Saving reports success although the entries have no database file behind them.
        QVERIFY(store->save());
        QCOMPARE(fileContent(store->recordFileURL()), QByteArray("77"));
        store.reset();

        // The next start has a fresh database.
        VTPlayRecordHandler next(folder);
        QVERIFY(next.isBackedByFile());
        QCOMPARE(next.allSongs()->size(), 0);
        VTSettings::shared().setValue(QStringLiteral("enableLog"), 0);
        VTErrorLog::sharedErrorLog();
    }

    // A database locked by another process is left in place; the store goes on in memory.
    void databaseHeldByAnotherProcessStaysInPlace() {
        {
            // Creates a sound database with one song, which must still be there once the lock is
            // gone.
            VTPlayRecordHandler store(folder);
            store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1")));
        }
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open((folder + QStringLiteral("/vtdata.db")).toUtf8().constData(), &other),
                 SQLITE_OK);
        // A second connection in this process can play the other process, since SQLite's locks
        // also hold between connections. BEGIN EXCLUSIVE takes the lock at once, and the exclusive
        // locking mode keeps it beyond the end of the transaction.
        QCOMPARE(
            sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr),
            SQLITE_OK);
        {
            VTPlayRecordHandler store(folder);
            QVERIFY(!store.isBackedByFile());
            QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("2"))));
        }
        sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
        // In exclusive locking mode the COMMIT alone does not give up the lock; closing does. The
        // store below would otherwise run in memory again.
        sqlite3_close(other);
        QVERIFY(QDir(folder).entryList({QStringLiteral("vtdata.db.unreadable-*")}).isEmpty());
        VTPlayRecordHandler store(folder);
        QVERIFY(store.isBackedByFile());
        QVERIFY(store.songWithSid(QStringLiteral("1")));
    }

    // A record that cannot be written (a full disk, a folder that cannot be written; here a
    // folder in the record file's place) is told once per streak, and nothing is lost: the
    // songs are saved once writing works again.
    void aSaveThatFailsIsToldOnceAndRetried() {
        // The record file is blocked, freed and blocked again. Songs 2 and 3 fall into the first
        // streak and give one signal and one message between them, song 4 is written and ends it,
        // and song 5 opens the second, which brings the signal count to 2.
        VTPlayRecordHandler store(folder);
        QSignalSpy failed(&store, &VTPlayRecordHandler::saveFailed);
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1"))));
        QCOMPARE(failed.size(), 0);
        const QString recordFile = store.recordFileURL();
        QVERIFY(QFile::remove(recordFile));
        QVERIFY(QDir().mkpath(recordFile + QStringLiteral("/blocked")));
        {
            VTStreamCapture err(VTStreamCapture::StandardError);
            // A start counts as recorded even when saving fails, because the entry is kept in
            // memory.
            QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("2"))));
            QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("3"))));
            QVERIFY(err.text().contains("the play record cannot be saved"));
            QCOMPARE(err.text().count("the play record cannot be saved"), 1);
        }
        QCOMPARE(failed.size(), 1);
        QVERIFY(QDir(recordFile).removeRecursively());
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("4"))));
        QCOMPARE(failed.size(), 1);
        QFile file(recordFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("4"));
        // A new streak is told again.
        QVERIFY(QFile::remove(recordFile));
        QVERIFY(QDir().mkpath(recordFile + QStringLiteral("/blocked")));
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("5"))));
        QCOMPARE(failed.size(), 2);
        QVERIFY(QDir(recordFile).removeRecursively());
        VTPlayRecordHandler reopened(folder);
        // Songs 2, 3 and 5 started while the record file was blocked, and they must be in the
        // database all the same.
        for (const char* sid : {"1", "2", "3", "4", "5"})
            QVERIFY2(reopened.songWithSid(QString::fromLatin1(sid)), sid);
    }

    // Songs played while the database refuses writes (a full disk) stay pending, and are saved
    // by the retry once writing works again, without another song starting.
    void failedSavesAreRetriedWithoutANewSong() {
        VTPlayRecordHandler store(folder);
        // A short interval, so that the retry comes within the time the test waits.
        store.setSaveRetryInterval(std::chrono::milliseconds(20));
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1"))));
        QSignalSpy failed(&store, &VTPlayRecordHandler::saveFailed);
        QSignalSpy changed(&store, &VTPlayRecordHandler::songsChanged);
        {
            VTRefusedSongWrites refused(folder + QStringLiteral("/vtdata.db"));
            QVERIFY(refused.isActive());
            VTStreamCapture err(VTStreamCapture::StandardError);
            // The repeated "1" adds no entry and only moves a date. It is there to show that a
            // pending date is retried just like a new song.
            for (const char* sid : {"2", "3", "1"})
                QVERIFY(store.addRecordWithMusicInfo(musicInfo(QLatin1String(sid))));
            QCOMPARE(failed.size(), 1);
            QVERIFY(err.text().contains("the play record cannot be saved"));
            // Drops the signals the starts themselves gave, so that what follows concerns the
            // retry.
            changed.clear();
        }
        // Written by the retry alone: a second connection sees every song, and the new date of "1".
        QVERIFY(changed.wait());
        VTPlayRecordHandler reopened(folder);
        for (const char* sid : {"1", "2", "3"})
            QVERIFY2(reopened.songWithSid(QString::fromLatin1(sid)), sid);
        QCOMPARE(reopened.songWithSid(QStringLiteral("1"))->date,
                 store.songWithSid(QStringLiteral("1"))->date);
        // The streak is over: the next failure is told again.
        VTRefusedSongWrites again(folder + QStringLiteral("/vtdata.db"));
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("4"))));
        QCOMPARE(failed.size(), 2);
    }

    // A song start does not wait for the store's lock: while a long reader or writer holds it (an
    // import's save, the browser's read), the starts are queued with their times and recorded in
    // order once it is free.
    void songStartsDoNotWaitForTheLock() {
        VTPlayRecordHandler store(folder);
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1"))));
        // The gate guards the three flags. holding says that the visitor is running inside the
        // store's lock, release asks it to leave, and released says that it has stopped waiting,
        // whether asked or after the time limit.
        std::mutex gate;
        std::condition_variable changed;
        bool holding = false;
        bool release = false;
        bool released = false;
        std::thread holder([&] {
            // The visitor runs while the store's lock is held, so blocking in it keeps the lock
            // taken. The store has one song at this point, so it is called once.
            store.visitAllSongs([&](const VTSong&) {
                std::unique_lock lock(gate);
                holding = true;
                changed.notify_all();
                // A start that waits for the lock (the fault) fails the test after this, rather
                // than hanging it.
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
                released = true;
            });
        });
        {
            std::unique_lock lock(gate);
            // Without this wait the starts below could run before the lock was taken, and the test
            // would prove nothing.
            changed.wait(lock, [&] { return holding; });
        }
        const QDateTime before = QDateTime::currentDateTimeUtc();
        store.addRecordWithItem(playableItem(QStringLiteral("2")));
        store.addRecordWithItem(playableItem(QStringLiteral("1")));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        bool startsWaited = false;
        {
            std::lock_guard lock(gate);
            // Read before release is set, in the same locked section. It can be true here only if
            // the visitor ran into its time limit, which means the starts were held up until then.
            startsWaited = released;
            release = true;
        }
        changed.notify_all();
        // The join comes before the check, because a failing QVERIFY returns at once. Destroying a
        // thread that is still joinable ends the program, and the thread also uses the locals of
        // this function.
        holder.join();
        QVERIFY(!startsWaited);
        // The queued starts are recorded separately from the calls that queued them, so the
        // history can be read only after they are through.
        store.waitForQueuedStarts();
        // The starts were 1, 2, 1. The last one is the current content and the other two are the
        // history, newest first, which shows that the queue kept its order.
        QCOMPARE(versionContents(store), (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
        QCOMPARE(fileContent(store.recordFileURL()), QByteArray("1"));
        const VTSong second = *store.songWithSid(QStringLiteral("2"));
        // The entry must bear the time of the start and not of the recording, which could happen
        // only after the lock was let go, later than the upper bound was taken.
        QVERIFY(second.date >= before.addMSecs(-1) && second.date <= after.addMSecs(1));
        QVERIFY(store.songWithSid(QStringLiteral("1"))->date <= after.addMSecs(1));
        VTPlayRecordHandler reopened(folder);
        QVERIFY(reopened.songWithSid(QStringLiteral("2")));
    }

    void withoutDataFolderEverythingStaysInMemory() {
        VTPlayRecordHandler store(std::nullopt);
        QVERIFY(!store.isBackedByFile());
        QVERIFY(store.recordFileURL().isEmpty());
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("1"))));
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("2"))));
        // The history is made of former record file contents, so without a record file two songs
        // leave no version.
        QVERIFY(store.otherVersions().isEmpty());
        QCOMPARE(store.allSongs()->size(), 2);
        store.removeVersionsToLimit();
        QVERIFY(QDir(home.path()).entryList({QStringLiteral("*.vtsid")}, QDir::Files).isEmpty());
    }

    // Recording on one thread while an import merges and saves on another.
    void concurrentRecordingAndImport() {
        constexpr int kEach = 150;
        {
            VTPlayRecordHandler store(folder);
            // A plain thread joined before the store goes: QThread::wait() returns while the
            // finishing thread may still signal its wait condition.
            std::thread importer([&store] {
                // Saves fall at i = 49, 99 and 149. The last one follows the last import, so every
                // imported entry is written before the thread ends.
                for (int i = 0; i < kEach; ++i) {
                    store.addRecordWithDict(fileElement(QStringLiteral("imp%1").arg(i)));
                    if (i % 50 == 49)
                        store.save();
                }
            });
            for (int i = 0; i < kEach; ++i)
                store.addRecordWithMusicInfo(musicInfo(QStringLiteral("rec%1").arg(i)));
            importer.join();
            // The recorded songs made 149 versions, one for each after the first. The imports add
            // entries but no history.
            QCOMPARE(store.otherVersions().size(), kEach - 1);
        }
        VTPlayRecordHandler store(folder);
        // The sids begin with "imp" or "rec" and never coincide, so the 150 imports and 150
        // recordings must give 300 entries. A smaller number means that one thread's save lost
        // entries of the other.
        QCOMPARE(store.allSongs()->size(), 2 * kEach);
    }

private:
    VTTestHome home;
    // Set anew by init() from the current home; the tests hand it to the stores as their data
    // folder.
    QString folder;
};

// Runs the tests under a QCoreApplication: there is an event loop, which the waits need, but no
// display is required. The .moc file is included because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestRecordStore)
#include "test_record_store.moc"
