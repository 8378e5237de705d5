// The streaming export against the document writer it replaced: the same bytes for the same
// record, whatever the database holds, and a store that goes on working while it reads.

#include "base/VTPropertyList.h"
#include "base/VTPropertyListWriter.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordExporter.h"
#include "record/VTRecordImporter.h"
#include "record/VTSqliteStatement.h"

#include "VTTestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sqlite3.h>

#include <condition_variable>
#include <csignal>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

// How a value goes into a column: a QByteArray as TEXT of exactly those bytes (well-formed UTF-8
// or not), a map {"blob": bytes} as a BLOB, numbers as INTEGER or REAL, an invalid QVariant as NULL.
using Row = QVariantList; // sid, ssid, aid, title, albumtitle, artist, picture, url, rating_avg, date

// Marks the bytes as a BLOB by wrapping them in a map, because insertRows() binds a bare
// QByteArray as TEXT.
QVariant blob(const QByteArray& bytes) {
    return QVariantMap{{QStringLiteral("blob"), bytes}};
}

// A complete song in which a case varies only the columns it tests. Dates are milliseconds since
// 1970 UTC. Numbers must be passed as double or qlonglong, since insertRows() picks the binding
// from the QVariant's type. A plain literal title ends at its first NUL, so a title with an
// embedded NUL needs a QByteArray of explicit length.
Row row(const QByteArray& sid, const QByteArray& title = "Title", const QVariant& rating = 4.5,
        const QVariant& date = qlonglong(1400000000123)) {
    return {sid,
            QByteArray("ab12"),
            QByteArray("7"),
            title,
            QByteArray("Album"),
            QByteArray("Band"),
            QByteArray("http://img.example/p.jpg"),
            QByteArray("http://music.example/u"),
            rating,
            date};
}

// Works on a copy of the row, so the argument can be reused. The column counts from 0 in the order
// of Row: 3 is title, 5 artist, 8 rating_avg, 9 date.
Row withColumn(Row r, int column, const QVariant& value) {
    r[column] = value;
    return r;
}

// Writes straight through SQLite, past the store, so that a column can hold bytes and types the
// store might not write itself. The Song table must exist already; init() sees to that. The rows
// go in as one transaction: after a failed insert no COMMIT is sent, closing the connection rolls
// back, and the result is false.
bool insertRows(const QString& database, const QList<Row>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(database).constData(), &db) != SQLITE_OK)
        return false;
    // Starts as null so that sqlite3_finalize() below does nothing if BEGIN or the prepare fails.
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "INSERT INTO Song (sid, ssid, aid, title, albumtitle, artist, picture, url,"
                                 " rating_avg, date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                 -1, &insert, nullptr) == SQLITE_OK;
    for (const Row& r : rows) {
        if (!ok)
            break;
        // SQLite numbers its parameters from 1 while the row counts from 0: the sid at index 0
        // goes to ?1, the date at index 9 to ?10.
        for (int i = 0; i < r.size(); ++i) {
            const QVariant& v = r[i];
            const int at = i + 1;
            if (!v.isValid()) {
                sqlite3_bind_null(insert, at);
            } else if (v.metaType().id() == QMetaType::QByteArray) {
                // These bytes are gone at the end of this branch, before the statement is stepped,
                // so SQLITE_TRANSIENT makes SQLite take its own copy. The explicit size carries
                // embedded NUL bytes through, where -1 would stop at the first.
                const QByteArray bytes = v.toByteArray();
                sqlite3_bind_text(insert, at, bytes.constData(), static_cast<int>(bytes.size()),
                                  SQLITE_TRANSIENT);
            } else if (v.metaType().id() == QMetaType::QVariantMap) {
                // An empty QByteArray still gives a non-null pointer, so blob({}) is stored as a
                // BLOB of length 0 and not as NULL.
                const QByteArray bytes = v.toMap().value(QStringLiteral("blob")).toByteArray();
                sqlite3_bind_blob(insert, at, bytes.constData(), static_cast<int>(bytes.size()),
                                  SQLITE_TRANSIENT);
            } else if (v.metaType().id() == QMetaType::Double) {
                sqlite3_bind_double(insert, at, v.toDouble());
            } else {
                // The remaining case is the integers, such as the dates and the rating
                // qlonglong(4), which are bound as INTEGER and not converted to a double first.
                sqlite3_bind_int64(insert, at, v.toLongLong());
            }
        }
        // An INSERT returns no rows, so SQLITE_DONE is its only success. The result is kept before
        // the reset, which the statement needs before new values can be bound for the next row.
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    // Finalized before the close, as sqlite3_close() refuses a connection that still has a
    // prepared statement.
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The export as the document writer wrote it: every entry of allSongs() as a dictionary of its
// attributes in sorted key order. A date a date element cannot hold is left out with its key.
QByteArray referenceExport(VTPlayRecordHandler& store) {
    VTPropertyListWriter writer;
    writer.beginArray();
    // If the songs cannot be read, the reference becomes an empty array.
    for (const VTSong& song : store.allSongs().value_or(QList<VTSong>())) {
        // A null string drops its key as well, while an empty but non-null one is written as an
        // empty string. The comparison therefore also catches an export that confuses the two.
        auto text = [&](const char* key, const QString& value) {
            if (value.isNull())
                return;
            writer.key(QLatin1String(key));
            writer.string(value);
        };
        // The calls below are themselves the sorted key order, with date between artist and
        // picture and rating_avg before sid. Moving one changes the reference bytes.
        writer.beginDict();
        text("aid", song.aid);
        text("albumtitle", song.albumtitle);
        text("artist", song.artist);
        // The year is taken in UTC, because local time could move a date near either limit into
        // another year. 253402300799999 is the last millisecond of 9999 and is kept; one
        // millisecond more gives 10000 and the key is dropped. An invalid date counts as year 0
        // and is dropped too.
        const int year = song.date.isValid() ? song.date.toUTC().date().year() : 0;
        if (year >= 1 && year <= 9999) {
            writer.key(QStringLiteral("date"));
            writer.date(song.date);
        }
        text("picture", song.picture);
        // Tests whether a rating is present, not its value, so a rating of 0.0 is still written.
        if (song.rating_avg) {
            writer.key(QStringLiteral("rating_avg"));
            writer.real(*song.rating_avg);
        }
        text("sid", song.sid);
        text("ssid", song.ssid);
        text("title", song.title);
        text("url", song.url);
        writer.endDict();
    }
    writer.endArray();
    return writer.finish();
}

// A file that cannot be opened gives a marker text, so it is not mistaken for an empty one.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Where two documents part, with some context, for a readable failure.
QByteArray firstDifference(const QByteArray& a, const QByteArray& b) {
    qsizetype at = 0;
    // Stops at the first unequal byte or at the end of the shorter input. If one is a prefix of
    // the other, the position is the shorter length, which the test below still reports as a
    // difference.
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return {};
    // Shows 120 bytes starting 60 before the difference: one at byte 1000 shows 940 to 1059, one
    // at byte 20 starts at 0. Percent encoding keeps control characters and malformed bytes
    // visible in the log, with the usual XML punctuation left readable.
    const qsizetype from = std::max<qsizetype>(0, at - 60);
    return "at byte " + QByteArray::number(at) +
           "\n  streamed:  " + a.mid(from, 120).toPercentEncoding(" <>/=\"") +
           "\n  reference: " + b.mid(from, 120).toPercentEncoding(" <>/=\"");
}

// An entry with the keys of a record file, for addRecordWithDict(). It brings its own edge cases:
// an empty album title, an ampersand in the artist, a rating with no exact binary form, and a date
// one millisecond before 1970.
QVariantMap element(const QString& sid, const QString& title) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("zz99")},
            {QStringLiteral("aid"), QStringLiteral("3")},
            {QStringLiteral("title"), title},
            {QStringLiteral("albumtitle"), QStringLiteral("")},
            {QStringLiteral("artist"), QStringLiteral("B & B")},
            {QStringLiteral("picture"), QStringLiteral("http://img.example/q")},
            {QStringLiteral("url"), QStringLiteral("http://music.example/q")},
            {QStringLiteral("rating_avg"), 0.1},
            {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC)}};
}

// Input for addRecordWithMusicInfo(). With a sid the store already holds it starts that song
// again, which leaves a pending date change; with a new sid it records a song.
QVariantMap musicInfo(const QString& sid) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("s1")},
            {QStringLiteral("aid"), QStringLiteral("1")},
            {QStringLiteral("title"), QStringLiteral("Again")},
            {QStringLiteral("albumtitle"), QStringLiteral("A")},
            {QStringLiteral("artist"), QStringLiteral("B")}};
}

// A long text with plain runs of every length around 16 bytes between characters to escape.
QByteArray runs() {
    // The runs are 0 to 39 bytes long and the separators take turns: an ampersand after run 0, a
    // three-byte character after run 1, a less-than sign with a carriage return after run 2, and
    // so on. Special characters thus fall at many offsets, which would expose code that handles
    // text in blocks and slips at a block's edge.
    QByteArray text;
    for (int run = 0; run < 40; ++run)
        text += QByteArray(run, 'x') + (run % 3 == 0 ? "&" : run % 3 == 1 ? "\xE4\xB8\x93" : "<\r");
    return text;
}

} // namespace

// Each test first puts rows into the database with insertRows() and only then opens its store on
// the same folder, so the store starts from content it did not write. The tests then compare the
// export with referenceExport(), record songs while a read is under way, or make a write fail.
class TestRecordExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no case sees
    // another's database. The temporary handler below is destroyed at the end of its statement,
    // before insertRows() opens the file.
    void init() {
        home.reset();
        QVERIFY(QDir().mkpath(home.dataFolder()));
        // The schema, then the rows as another program could have left them.
        VTPlayRecordHandler{home.dataFolder()};
    }

    void sameBytesAsTheDocumentWriter_data() {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QVariantList>("pending");  // elements merged and not saved
        QTest::addColumn<QStringList>("restarted"); // sids started again: pending date changes

        QTest::newRow("empty store") << QList<Row>{} << QVariantList{} << QStringList{};
        QTest::newRow("plain") << QList<Row>{row("1"), row("2", "Second")} << QVariantList{} << QStringList{};
        QTest::newRow("xml escapes") << QList<Row>{row("e1", "a < b && c > d \"q\" 'a' ]]> &amp;"),
                                                   row("e2", runs()),
                                                   withColumn(row("e3"), 5, QByteArray("<artist>&</artist>"))}
                                     << QVariantList{} << QStringList{};
        // The length of 18 keeps the NUL and what follows it. The literal is split because a hex
        // escape takes in as many hex digits as follow: without the break after \x1F, the "de" of
        // "del" would become part of the escape.
        QTest::newRow("control characters")
            << QList<Row>{row("c1", QByteArray("nul\0one\x01vt\x0B"
                                               "us\x1F"
                                               "del\x7F",
                                               18)),
                          row("c2", "cr\rcrlf\r\ntab\tlf\n"), row("c3", "c1 control \xC2\x85 nbsp \xC2\xA0"),
                          row("c4", QByteArray(40, '\x02') + "end")}
            << QVariantList{} << QStringList{};
        // Covers four-byte sequences up to U+10FFFF, the last code point, then noncharacters such
        // as U+FFFE and U+FDD0, which are well-formed UTF-8 all the same, and a byte order mark
        // both at the start and inside a text.
        QTest::newRow("beyond the basic plane")
            << QList<Row>{row("u1", "smile \xF0\x9F\x98\x80 ext-b \xF0\xA0\x80\x80 last \xF4\x8F\xBF\xBF"),
                          row("u2", "not characters \xEF\xBF\xBE \xEF\xBF\xBF \xEF\xB7\x90 \xF0\x9F\xBF\xBF"),
                          row("u3", "\xEF\xBB\xBF"
                                    "byte order mark first"),
                          row("u4", "inner \xEF\xBB\xBF mark"),
                          row("u5", QByteArray("\xE4\xB8\x93\xE8\xBE\x91 ").repeated(20))}
            << QVariantList{} << QStringList{};
        // Both writers must treat bad bytes alike, including how many replacement characters a
        // broken sequence yields. The cases include a three-byte character cut after two bytes, an
        // encoded surrogate (U+D800) and a value just past the last code point (U+110000). In m7
        // the sid itself is malformed.
        QTest::newRow("malformed UTF-8")
            << QList<Row>{row("m1", "lone \x80 continuation"),
                          row("m2", "cut at the end \xE4\xB8"),
                          row("m3", "overlong \xC0\xAF and \xE0\x80\xAF"),
                          row("m4", "surrogate \xED\xA0\x80 half"),
                          row("m5", "past the last \xF4\x90\x80\x80 and \xF5\x80"),
                          row("m6", "\xFE\xFF bytes"),
                          row("m7\xFF", "sid itself malformed"),
                          row("m8", "& \xC3 < \x01")}
            << QVariantList{} << QStringList{};
        // Sets NULL columns against empty ones: the reference omits the key of a null string but
        // keeps that of an empty string. The last row also has rating 0.0 and date 0, which are
        // values and must not be taken for absent.
        QTest::newRow("empty and absent")
            << QList<Row>{row("x1", ""),
                          Row{QByteArray("x2"), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                              QVariant(), QVariant(), QVariant(), QVariant()},
                          Row{QByteArray(""), QByteArray(""), QByteArray(""), QByteArray(""), QByteArray(""),
                              QByteArray(""), QByteArray(""), QByteArray(""), 0.0, qlonglong(0)}}
            << QVariantList{} << QStringList{};
        // Formatting must agree at the ends of the double range, for the sign of zero and for
        // infinities. 4.300000190734863 is the float 4.3 widened to a double. The last row is an
        // integer that a double cannot hold exactly.
        QTest::newRow("numbers")
            << QList<Row>{row("n1", "zero", 0.0),
                          row("n2", "minus zero", -0.0),
                          row("n3", "huge", 1.7976931348623157e308),
                          row("n4", "tiny", 4.9406564584124654e-324),
                          row("n5", "a float", 4.300000190734863),
                          row("n6", "a third", 1.0 / 3),
                          row("n7", "infinite", std::numeric_limits<double>::infinity()),
                          row("n8", "minus infinite", -std::numeric_limits<double>::infinity()),
                          row("n9", "an integer", qlonglong(4)),
                          row("n10", "negative", -2.5e-7),
                          row("n11", "big integer", std::numeric_limits<qlonglong>::max())}
            << QVariantList{} << QStringList{};
        // Negative dates must round down to the second: -1 belongs to 23:59:59 on 31 December
        // 1969, while plain integer division by 1000 would give 0, the epoch. 951782400999 falls
        // on 29 February 2000. 4107542399999 is the last millisecond of 28 February 2100, a year
        // without a leap day. The 2038 row is one second past a signed 32-bit count.
        QTest::newRow("dates") << QList<Row>{row("d1", "epoch", 4.5, qlonglong(0)),
                                             row("d2", "just before", 4.5, qlonglong(-1)),
                                             row("d3", "a second before", 4.5, qlonglong(-1000)),
                                             row("d4", "a day before", 4.5, qlonglong(-86400001)),
                                             row("d5", "leap day", 4.5, qlonglong(951782400999)),
                                             row("d6", "not a leap year", 4.5, qlonglong(4107542399999)),
                                             row("d7", "first of year 1", 4.5, qlonglong(-62135596800000)),
                                             row("d8", "last of 9999", 4.5, qlonglong(253402300799999)),
                                             row("d9", "2038", 4.5, qlonglong(2147483648000))}
                               << QVariantList{} << QStringList{};
        // A date element holds the years 1 to 9999: such a date goes, the rest of the entry stays.
        QTest::newRow("dates a date element cannot hold")
            << QList<Row>{row("o1", "year 10000", 4.5, qlonglong(253402300800000)),
                          row("o2", "year 0", 4.5, qlonglong(-62135596800001)),
                          row("o3", "largest", 4.5, std::numeric_limits<qlonglong>::max()),
                          row("o4", "smallest", 4.5, std::numeric_limits<qlonglong>::min())}
            << QVariantList{} << QStringList{};
        // Puts numbers and BLOBs into the title and text into rating_avg and date. The export must
        // convert such values just as allSongs() does for the reference.
        QTest::newRow("values of other types")
            << QList<Row>{withColumn(row("t1"), 3, qlonglong(42)),
                          withColumn(row("t2"), 3, 2.5),
                          withColumn(row("t3"), 3, blob(QByteArray("b\0l<ob", 6))),
                          withColumn(row("t4"), 3, blob({})),
                          withColumn(row("t5"), 8, QByteArray("4.5")),
                          withColumn(row("t6"), 9, QByteArray("1300000000000")),
                          withColumn(row("t7"), 8, QByteArray("not a number"))}
            << QVariantList{} << QStringList{};
        // 3,145,728 ampersands grow about fivefold once escaped, far more than a small output
        // buffer would hold. The short second song shows that the output carries on correctly
        // afterwards.
        QTest::newRow("one large text")
            << QList<Row>{row("l1", QByteArray(3 << 20, '&')), row("l2")} << QVariantList{} << QStringList{};
        QList<Row> many;
        // Sids run from 100000 to 119999, all six digits, so text order and numeric order agree.
        // Every seventh title, from i = 0 on, adds an ampersand and two Chinese characters;
        // ratings cycle from 3.5 to 4.9 and dates are a minute apart.
        for (int i = 0; i < 20000; ++i)
            many.append(row(QByteArray::number(100000 + i),
                            "A song title number " + QByteArray::number(i) +
                                (i % 7 ? "" : " & \xE4\xB8\x93\xE8\xBE\x91"),
                            3.5 + (i % 15) / 10.0, qlonglong(1300000000000) + i * 60000LL));
        QTest::newRow("many songs") << many << QVariantList{} << QStringList{};
        // Mixes saved rows with changes the store holds only in memory: two merged elements and a
        // new date for p2. The first title has a lone UTF-16 surrogate, which has no valid UTF-8
        // form; the second is a null string, so its key is left out.
        QTest::newRow("pending changes")
            << QList<Row>{row("p1"), row("p2"), row("p3")}
            << QVariantList{element(QStringLiteral("new1"), QStringLiteral("lone \xD800 surrogate & \x01")),
                            element(QStringLiteral("new2"), QString())}
            << QStringList{QStringLiteral("p2")};
    }

    void sameBytesAsTheDocumentWriter() {
        QFETCH(QList<Row>, rows);
        QFETCH(QVariantList, pending);
        QFETCH(QStringList, restarted);
        // The rows must be in the file before the store opens it.
        QVERIFY(insertRows(home.dataFolder() + QStringLiteral("/vtdata.db"), rows));
        VTPlayRecordHandler store(home.dataFolder());
        QVERIFY(store.isBackedByFile());
        for (const QVariant& dict : pending)
            QVERIFY(store.addRecordWithDict(dict.toMap()));
        for (const QString& sid : restarted)
            QVERIFY(store.addRecordWithMusicInfo(musicInfo(sid)));

        const QString path = home.path() + QStringLiteral("/streamed.vtrecord");
        const auto result = VTRecordExporter::exportToFile(store, path);
        QCOMPARE(result.status, VTRecordExporter::Result::Status::Written);
        // Restarted sids exist already and add no entry. In the pending case that makes 3 rows
        // plus 2 merged elements, 5 in all.
        QCOMPARE(result.count, static_cast<int>(rows.size() + pending.size()));
        const QByteArray streamed = contentOf(path);
        // Taken from the same store with no change made in between, so the pending changes appear
        // in both documents.
        const QByteArray reference = referenceExport(store);
        QVERIFY2(streamed == reference, firstDifference(streamed, reference).constData());
        // And it is a property list that reads back (as the import reads it).
        const auto read = VTPropertyList::readFile(path);
        QVERIFY(read);
        QCOMPARE(read->toList().size(), rows.size() + pending.size());
    }

    // The read runs on a connection of its own: the store records meanwhile (here from inside the
    // read, which would deadlock on a held lock), and the read sees the store of its start.
    void storeWorksDuringTheRead() {
        QVERIFY(
            insertRows(home.dataFolder() + QStringLiteral("/vtdata.db"), {row("s1"), row("s2"), row("s3")}));
        VTPlayRecordHandler store(home.dataFolder());
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("s2")))); // a pending date
        QStringList rows;
        QStringList songs;
        bool recorded = false;
        const bool read = store.visitSnapshot(
            [&](const VTSqliteStatement& r) {
                // Records only at the first row, while the read is still open. s9 is new and saved
                // at once; s1 exists, so it only gets a pending date.
                if (rows.isEmpty()) {
                    recorded = store.addRecordWithMusicInfo(musicInfo(QStringLiteral("s9"))) && // saved
                               store.addRecordWithMusicInfo(musicInfo(QStringLiteral("s1")));   // pending
                }
                rows.append(r.textColumn(0));
                return true;
            },
            [&](const VTSong& song) {
                songs.append(song.sid);
                return true;
            });
        QVERIFY(read);
        QVERIFY(recorded);
        // Sorted because the test makes no claim about the order of the rows.
        rows.sort();
        // s2 had a pending change when the read began, so it comes through the second callback and
        // not as a row. s1 became pending only during the read and still arrives as a row, and s9
        // is missing because it was recorded after the start.
        QCOMPARE(rows, (QStringList{"s1", "s3"}));
        QCOMPARE(songs, QStringList{"s2"});
        // The store itself does hold s9 by now: s1, s2, s3 and s9.
        QCOMPARE(store.allSongs()->size(), 4);
    }

    // The browser's full read also leaves the store free once it began: a song recorded on another
    // thread meanwhile is saved before the read ends, and the read shows the store of its start.
    void storeWorksDuringTheBrowsersRead() {
        QVERIFY(
            insertRows(home.dataFolder() + QStringLiteral("/vtdata.db"), {row("s1"), row("s2"), row("s3")}));
        VTPlayRecordHandler store(home.dataFolder());
        QVERIFY(store.addRecordWithMusicInfo(musicInfo(QStringLiteral("s2")))); // a pending date
        // Guards recorded, which the recorder thread sets and this thread reads.
        std::mutex gate;
        std::condition_variable changed;
        bool recorded = false;
        std::thread recorder;
        QStringList sids;
        const bool read = store.visitSongFields([&](const VTPlayRecordHandler::SongFields& fields) {
            // True only for the first song, as each call appends its sid at the end; the recorder
            // is therefore started once.
            if (sids.isEmpty()) {
                recorder = std::thread([&] {
                    const bool saved =
                        store.addRecordWithMusicInfo(musicInfo(QStringLiteral("s9"))).has_value();
                    // The lock is taken after the save has returned, so it covers only the flag.
                    std::lock_guard lock(gate);
                    recorded = saved;
                    changed.notify_all();
                });
                // A read that holds the lock (the fault) fails the test after this, rather than
                // hanging it.
                std::unique_lock lock(gate);
                // Waiting releases the gate so that the recorder can set the flag. The predicate
                // also covers a notification sent before the wait begins. If the save fails, the
                // flag stays false and the wait runs its full 20 seconds.
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return recorded; });
            }
            sids.append(fields.sid.toString());
        });
        bool recordedDuringTheRead = false;
        {
            // Read before the join. A recorder held up until the read ended would still set the
            // flag by the time join() returns, and the test would pass wrongly.
            std::lock_guard lock(gate);
            recordedDuringTheRead = recorded;
        }
        // Joined before the first check, because a failing QVERIFY returns from the function and
        // destroying a thread that is still joinable ends the process.
        recorder.join();
        QVERIFY(read);
        QVERIFY(recordedDuringTheRead);
        sids.sort();
        // Unlike visitSnapshot(), this read passes the song with a pending date through the same
        // callback, so s2 is in the list. s9 came after the start and is not.
        QCOMPARE(sids, (QStringList{"s1", "s2", "s3"}));
        QCOMPARE(store.allSongs()->size(), 4);
    }

    // A write that fails part way (here: the file size limit) reports the failure and leaves the
    // previous file where it was, complete.
    void failedWriteKeepsThePreviousFile() {
        QList<Row> rows;
        // The titles alone make 1,600,000 bytes; with the other fields and the markup the file
        // passes 2 MiB, which is checked below. The limit of 1 MiB then cuts the second export off
        // part way.
        for (int i = 0; i < 8000; ++i)
            rows.append(row(QByteArray::number(i), QByteArray(200, 't')));
        QVERIFY(insertRows(home.dataFolder() + QStringLiteral("/vtdata.db"), rows));
        VTPlayRecordHandler store(home.dataFolder());
        const QString path = home.path() + QStringLiteral("/kept.vtrecord");
        QVERIFY(VTRecordExporter::exportToFile(store, path).status ==
                VTRecordExporter::Result::Status::Written);
        const QByteArray before = contentOf(path);
        QVERIFY(before.size() > (2 << 20));

        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        // Kept to put the limit back, since it applies to the whole process and would outlast this
        // test.
        const rlimit saved = limit;
        // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails
        // with an error that the exporter can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Lowers only the soft limit. The hard limit stays as it was, so an unprivileged process
        // may raise the soft one again.
        limit.rlim_cur = 1 << 20;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto result = VTRecordExporter::exportToFile(store, path);
        // The limit and the signal handler are restored before any check of the result: a failing
        // check returns at once and would leave both in force for whatever runs next.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(result.status, VTRecordExporter::Result::Status::WriteFailed);
        QVERIFY(!result.reason.isEmpty());
        QCOMPARE(result.count, 0);
        QVERIFY(contentOf(path) == before);
        // Nothing of the attempt is left beside it.
        QCOMPARE(QDir(home.path()).entryList({QStringLiteral("kept.vtrecord*")}, QDir::Files),
                 QStringList{QStringLiteral("kept.vtrecord")});
    }

private:
    // Shared by the tests and emptied by init(); the database and the exported files are below it.
    VTTestHome home;
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecordExport)
#include "test_record_export.moc"
