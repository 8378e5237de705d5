/*
 * Checks how play records travel between a song store and a file, in both directions. Each test
 * starts with an empty store in its own home folder, fills it with songs from song starts
 * (musicInfo) or file elements (element), runs an export or import, then compares the result, the
 * alerts and what the database holds. To see the database and not the memory of a running store,
 * many tests replace the store with a new one on the same folder. Alerts and file panels are fakes
 * installed once for the whole run and emptied before each test. The menu operations work on the
 * process-wide store instead, which lives in a home of its own.
 */
#include "base/VTAlert.h"
#include "base/VTDesktopHooks.h"
#include "base/VTFileDialogs.h"
#include "base/VTLocalized.h"
#include "base/VTPropertyList.h"
#include "base/VTService.h"
#include "base/VTSettings.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordElementCheck.h"
#include "record/VTRecordExporter.h"
#include "record/VTRecordFileOperations.h"
#include "record/VTRecordImporter.h"

#include "VTFakeAlerts.h"
#include "VTRefusedSongWrites.h"
#include "VTTestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <plist/plist.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

// Stands in for the system's file panels: each call is noted in asked and returns at once with the
// preset answer, so a test can run a menu operation without a user.
class FakeDialogs : public VTFileDialogs {
public:
    std::optional<QString> runSavePanel(const QString& title, const QString& prompt,
                                        const QStringList& types) override {
        asked.append({QStringLiteral("save"), title, prompt, types.join(QLatin1Char(','))});
        return answer;
    }
    std::optional<QString> runOpenPanel(const QString& title, const QString& prompt,
                                        const QStringList& types) override {
        asked.append({QStringLiteral("open"), title, prompt, types.join(QLatin1Char(','))});
        return answer;
    }
    // Without a value this means a cancelled panel. The same answer serves both panels, so one
    // path can be exported to and then imported from. It stays set until init() resets it.
    std::optional<QString> answer;
    // One entry of four strings per call, in call order: "save" or "open", the title, the prompt
    // and the file types joined with commas.
    QList<QStringList> asked;
};

// A song as a song start delivers it: the picture and album links have other key names than in a
// play record file, the rating is text, and there is no date, since the store sets that itself.
// The title holds <, > and & so that an export has to escape it, and the album title goes beyond
// ASCII.
QVariantMap musicInfo(const QString& sid) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("s") + sid},
            {QStringLiteral("aid"), QStringLiteral("a") + sid},
            {QStringLiteral("title"), QStringLiteral("Song <") + sid + QStringLiteral("> & more")},
            {QStringLiteral("albumtitle"), QStringLiteral("\u4e13\u8f91 ") + sid},
            {QStringLiteral("artist"), QStringLiteral("Artist")},
            {QStringLiteral("largePictureLocation"), QStringLiteral("http://img.example/") + sid},
            {QStringLiteral("albumLocation"), QStringLiteral("http://music.example/") + sid},
            {QStringLiteral("rating_avg"), QStringLiteral("4.3")}};
}

// A complete element of a play record file, with all ten keys in the types the importer takes: a
// number for the rating, a date for the date. Its titles begin with "From file", so a test can
// tell it from the musicInfo() entry "Song <..." with the same sid. The fixed time 1400000000 is
// 2014-05-13T16:53:20Z, the date elementXml() writes too.
QVariantMap element(const QString& sid) {
    return {{QStringLiteral("sid"), sid},
            {QStringLiteral("ssid"), QStringLiteral("e") + sid},
            {QStringLiteral("aid"), QStringLiteral("9")},
            {QStringLiteral("title"), QStringLiteral("From file ") + sid},
            {QStringLiteral("albumtitle"), QStringLiteral("Album")},
            {QStringLiteral("artist"), QStringLiteral("Band")},
            {QStringLiteral("picture"), QStringLiteral("http://img.example/f")},
            {QStringLiteral("url"), QStringLiteral("http://music.example/f")},
            {QStringLiteral("rating_avg"), 4.5},
            {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC)}};
}

// Sorting by sid makes the lists of two stores comparable whatever order each returns them in. A
// failed read counts as an empty list, so it shows up as a difference wherever songs are expected.
QList<VTSong> sortedSongs(VTPlayRecordHandler& store) {
    QList<VTSong> songs = store.allSongs().value_or(QList<VTSong>());
    std::sort(songs.begin(), songs.end(), [](const VTSong& a, const VTSong& b) { return a.sid < b.sid; });
    return songs;
}

QByteArray binaryOf(const QVariantList& elements) {
    // Built with libplist itself, as a file another program wrote.
    const QByteArray xml = *VTPropertyList::toXml(elements);
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The bytes are copied here because libplist owns the buffer, which is freed on the next line
    // along with the node tree after it.
    QByteArray out(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

// A play record file element as XML: the ten keys with plain values, some changed by changes (a
// null value leaves the key out), then extra as it is.
QByteArray elementXml(const QByteArray& sid, const QList<std::pair<QByteArray, QByteArray>>& changes = {},
                      const QByteArray& extra = {}) {
    // The order matters for extra: it is appended after these ten, so a key repeated there comes
    // later in the element than the one here.
    QList<std::pair<QByteArray, QByteArray>> entries{{"sid", "<string>" + sid + "</string>"},
                                                     {"ssid", "<string>ab12</string>"},
                                                     {"aid", "<string>7</string>"},
                                                     {"title", "<string>Title</string>"},
                                                     {"albumtitle", "<string>Album</string>"},
                                                     {"artist", "<string>Band</string>"},
                                                     {"picture", "<string>http://img.example/p</string>"},
                                                     {"url", "<string>http://music.example/u</string>"},
                                                     {"rating_avg", "<real>4.5</real>"},
                                                     {"date", "<date>2014-05-13T16:53:20Z</date>"}};
    QByteArray xml = "<dict>";
    for (const auto& [key, value] : entries) {
        // Changes replace values of the ten keys only. A change for another key has no effect;
        // such keys go into extra. If a key is changed twice, the later change is used.
        QByteArray chosen = value;
        for (const auto& [changedKey, changedValue] : changes)
            if (changedKey == key)
                chosen = changedValue;
        // The test is for null, not for empty: {} or QByteArray() drops key and value together,
        // while an empty element such as <string/> is a value and stays.
        if (!chosen.isNull())
            xml += "<key>" + key + "</key>" + chosen;
    }
    return xml + extra + "</dict>\n";
}

// Wraps ready-made elements in the header and the array root. The elements go in unchecked, so a
// row can also hold strings, numbers or empty dictionaries.
QByteArray plistOfElements(const QByteArray& elements) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<array>\n" +
           elements + "</array>\n</plist>\n";
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once per row of
// its _data slot. init() and cleanup() surround each row, so rows never see each other's songs.
// The helpers stand under plain private so that they are not run as tests.
class TestRecordFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        VTLocalized::installTranslations();
        // The hooks get pointers to members of this object, which is why cleanupTestCase()
        // installs an empty set before the object goes away.
        VTDesktopHooks::install({.alertPresenter = &alerts, .fileDialogs = &dialogs});
        // The process-wide store keeps the home it was created in.
        sharedHome = std::make_unique<VTTestHome>();
        // Opened on a helper thread, as the program opens it beside its start-up; it still
        // lives on the application's thread, where its queued signals are delivered.
        std::thread opening([] { VTPlayRecordHandler::sharedRecordHandler(); });
        // Joining first makes sure the store exists before its thread is compared, and that no
        // test meets a store still being opened.
        opening.join();
        QCOMPARE(VTPlayRecordHandler::sharedRecordHandler()->thread(),
                 QCoreApplication::instance()->thread());
    }

    void cleanupTestCase() { VTDesktopHooks::install({}); }

    // The order counts: the home is emptied and its data folder made before the store is opened in
    // it. The fakes are cleared as well, so alert counts and panel calls in a test start from zero
    // and panels count as cancelled.
    void init() {
        home.reset();
        QVERIFY(QDir().mkpath(home.dataFolder()));
        alerts.clear();
        dialogs.asked.clear();
        dialogs.answer.reset();
        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
    }

    // Closes the store before the next init() resets the folder its database lies in.
    void cleanup() { store.reset(); }

    // Exporting nothing is a success with a count of 0 and an ordinary message, although the
    // importer refuses such a file (see the row "empty array" in failedImport_data).
    void exportOfEmptyStore() {
        const QString path = home.path() + QStringLiteral("/empty.vtrecord");
        const auto result = exportWithAlerts(path);
        QCOMPARE(result.status, VTRecordExporter::Result::Status::Written);
        QCOMPARE(result.count, 0);
        // A file that cannot be read gives a null QVariant here, which differs from an empty list,
        // so this passes only for a readable file with an empty array as its root.
        QCOMPARE(VTPropertyList::readFile(path).value_or(QVariant()), QVariant(QVariantList{}));
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.calls()[0].style, VTAlert::Style::Informational);
        QCOMPARE(alerts.calls()[0].title, QStringLiteral("Play Record Exported"));
        QCOMPARE(alerts.calls()[0].message, QStringLiteral("0 songs were written to the play record file."));
        QCOMPARE(alerts.calls()[0].buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(alerts.calls()[0].onMainThread);
    }

    // One song comes from a song start and one from a file element, so both ways into the store
    // must end in the same ten keys and types, though the first had its rating as text and had no
    // date.
    void exportWritesTheTenKeysWithTheirTypes() {
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("1")));
        store->addRecordWithDict(element(QStringLiteral("2")));
        const QString path = home.path() + QStringLiteral("/two.vtrecord");
        QCOMPARE(VTRecordExporter::exportToFile(*store, path).count, 2);
        const QVariantList array = VTPropertyList::readFile(path).value_or(QVariant()).toList();
        QCOMPARE(array.size(), 2);
        for (const QVariant& item : array) {
            const QVariantMap map = item.toMap();
            // QVariantMap returns its keys in ascending order, so the expected list must be
            // alphabetical.
            QCOMPARE(map.keys(), (QStringList{"aid", "albumtitle", "artist", "date", "picture", "rating_avg",
                                              "sid", "ssid", "title", "url"}));
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const int expected = it.key() == QLatin1String("date")         ? QMetaType::QDateTime
                                     : it.key() == QLatin1String("rating_avg") ? QMetaType::Double
                                                                               : QMetaType::QString;
                QCOMPARE(it.value().metaType().id(), expected);
            }
        }
        // The lambda closes the file again when it returns. If the file cannot be opened the bytes
        // are empty and the checks below fail.
        const QByteArray xml = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        // The text "4.3" from musicInfo() must come out as a number, with no extra digits from the
        // conversion to double.
        QVERIFY(xml.contains("<real>4.3</real>"));
        QVERIFY(xml.contains("<string>Song &lt;1&gt; &amp; more</string>"));
    }

    void exportImportedIntoTheSameStoreChangesNothing() {
        for (const char* sid : {"10", "11", "12"})
            store->addRecordWithMusicInfo(musicInfo(QLatin1String(sid)));
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("10"))); // a pending date change
        store->addRecordWithDict(element(QStringLiteral("13")));
        QVERIFY(store->save());
        // Taken after save(), so that the pending date change of song 10 is in the database too
        // and the same list can be compared with the running store and with the reopened one.
        const QList<VTSong> before = sortedSongs(*store);
        const QString path = home.path() + QStringLiteral("/all.vtrecord");
        // Five additions but four songs: 10 was added twice and has one entry.
        QCOMPARE(VTRecordExporter::exportToFile(*store, path).count, 4);

        const auto result = importWithAlerts(path);
        QVERIFY(result.succeeded);
        QCOMPARE(result.ok, 4);
        QCOMPARE(result.failed, 0);
        QCOMPARE(sortedSongs(*store), before);
        // The new store is opened before the old one is destroyed, because the assignment builds
        // its right side first. The songs are read after both steps, from what was saved.
        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        QCOMPARE(sortedSongs(*store), before); // dates included, to the millisecond
    }

    void importCountsAcceptedAndRefused() {
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("k1")));
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("k2")));
        const VTSong known = *store->songWithSid(QStringLiteral("k1"));
        QVariantMap incomplete = element(QStringLiteral("n4"));
        incomplete.remove(QStringLiteral("rating_avg"));
        // Six elements: n1, n2 and n3 are new, k1 and k2 are known and count as accepted, and n4
        // is refused for its missing rating. That gives 5 accepted and 1 refused, and a store of 5
        // songs.
        const QVariantList elements{element(QStringLiteral("n1")), element(QStringLiteral("k1")),
                                    element(QStringLiteral("n2")), incomplete,
                                    element(QStringLiteral("k2")), element(QStringLiteral("n3"))};
        const QString path = home.path() + QStringLiteral("/mixed.vtrecord");
        QVERIFY(VTPropertyList::writeXmlFile(path, elements));

        const auto result = importWithAlerts(path);
        QCOMPARE(result.ok, 5);
        QCOMPARE(result.failed, 1);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.calls()[0].style, VTAlert::Style::Informational);
        QCOMPARE(alerts.calls()[0].title, QStringLiteral("Play Record Imported"));
        QCOMPARE(alerts.calls()[0].message, QStringLiteral("5 songs were imported; 1 could not be read."));

        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        QCOMPARE(store->allSongs()->size(), 5);
        // The store's own entry wins over the file's: k1 keeps the title "Song <k1> & more" and
        // its date instead of taking "From file k1".
        QCOMPARE(*store->songWithSid(QStringLiteral("k1")), known);
        QVERIFY(!store->songWithSid(QStringLiteral("n4")));
    }

    // An element whose sid the store knows is accepted whatever it lacks: the store keeps its
    // own entry, so there is nothing of the element to check. Known from a song start, or from
    // an earlier element of the same file.
    void knownSidWithIncompleteElementIsAccepted_data() {
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<QString>("sid");
        QTest::addColumn<QString>("title");
        QTest::newRow("stored, without date")
            << elementXml("k1", {{"date", {}}}) << QStringLiteral("k1") << QStringLiteral("Song <k1> & more");
        QTest::newRow("stored, sid alone") << QByteArray("<dict><key>sid</key><string>k1</string></dict>")
                                           << QStringLiteral("k1") << QStringLiteral("Song <k1> & more");
        QTest::newRow("stored, rating as text") << elementXml("k1", {{"rating_avg", "<string>4.5</string>"}})
                                                << QStringLiteral("k1") << QStringLiteral("Song <k1> & more");
        // The first f1 is complete and makes the sid known, so the second passes without its url,
        // yet its title "Second" is not taken over.
        QTest::newRow("earlier in the file")
            << elementXml("f1") + elementXml("f1", {{"title", "<string>Second</string>"}, {"url", {}}})
            << QStringLiteral("f1") << QStringLiteral("Title");
    }

    void knownSidWithIncompleteElementIsAccepted() {
        QFETCH(QByteArray, elements);
        QFETCH(QString, sid);
        QFETCH(QString, title);
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("k1")));
        const VTSong known = *store->songWithSid(QStringLiteral("k1"));
        const QString path = home.path() + QStringLiteral("/known.vtrecord");
        {
            // The block closes the file, so its bytes are written out before the importer opens
            // it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(plistOfElements(elements));
        }
        const auto result = VTRecordImporter::importFile(*store, path);
        QVERIFY2(result.succeeded, qPrintable(result.reason));
        QCOMPARE(result.failed, 0);
        // Counting the opening tags gives the number of elements, as no row nests dictionaries: 2
        // for "earlier in the file", 1 for the others.
        QCOMPARE(result.ok, elements.count("<dict>"));
        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        // Checked for each row. In "earlier in the file" k1 is not in the file at all and must be
        // just as untouched.
        QCOMPARE(*store->songWithSid(QStringLiteral("k1")), known);
        QCOMPARE(store->songWithSid(sid)->title, title);
    }

    void importOfBinaryPlist() {
        const QString path = home.path() + QStringLiteral("/binary.vtrecord");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The string "junk" is a valid array entry but no dictionary, so it counts as the one
        // refused element and does not stop the other two.
        file.write(
            binaryOf({element(QStringLiteral("b1")), element(QStringLiteral("b2")), QStringLiteral("junk")}));
        file.close();
        const auto result = importWithAlerts(path);
        QVERIFY(result.succeeded);
        QCOMPARE(result.ok, 2);
        QCOMPARE(result.failed, 1);
        // Comparing the whole map shows that the rating arrives as a number and the date as the
        // same moment from the binary form too.
        QCOMPARE(store->songWithSid(QStringLiteral("b2"))->toVariantMap(), element(QStringLiteral("b2")));
    }

    // The import takes the elements as the file is read; it merges what merging the file's parsed
    // dictionaries one by one merges, and the texts reach the database as they were written.
    void importMergesWhatTheFileHolds_data() {
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("sid");
        QTest::addColumn<QString>("title"); // stored for sid
        // Covers named entities and character references in both notations: hexadecimal 4E13, and
        // decimal 36753, which is hexadecimal 8F91. Both must arrive as single characters.
        QTest::newRow("entities and character references")
            << elementXml("e1", {{"title", "<string>Tom &amp; Jerry &lt;3 &#x4E13;&#36753;</string>"}}) << 1
            << 0 << QStringLiteral("e1") << QStringLiteral("Tom & Jerry <3 \u4e13\u8f91");
        QTest::newRow("CDATA section")
            << elementXml("c1", {{"title", "<string>a <![CDATA[<b> & c]]> d</string>"}}) << 1 << 0
            << QStringLiteral("c1") << QStringLiteral("a <b> & c d");
        // The first character takes four bytes in UTF-8 and two UTF-16 units in a QString, so a
        // reader that handled units singly would break it.
        QTest::newRow("characters beyond the basic plane")
            << elementXml("u1", {{"title", "<string>\xF0\x9F\x8E\xB5 \xE4\xB8\xAD\xE6\x96\x87</string>"}})
            << 1 << 0 << QStringLiteral("u1")
            << QString::fromUtf8("\xF0\x9F\x8E\xB5 \xE4\xB8\xAD\xE6\x96\x87");
        QTest::newRow("empty text") << elementXml("t1", {{"title", "<string/>"}}) << 1 << 0
                                    << QStringLiteral("t1") << QStringLiteral("");
        QTest::newRow("a repeated key: the last counts")
            << elementXml("k1", {{"title", "<string>first</string>"}},
                          "<key>title</key><string>last</string>")
            << 1 << 0 << QStringLiteral("k1") << QStringLiteral("last");
        QTest::newRow("a repeated sid: the first element stays")
            << elementXml("d1", {{"title", "<string>one</string>"}}) +
                   elementXml("d1", {{"title", "<string>two</string>"}})
            << 2 << 0 << QStringLiteral("d1") << QStringLiteral("one");
        // A refused element must not make its sid known. Otherwise the second i1 would pass as a
        // known one and its title "full" would never be stored.
        QTest::newRow("incomplete, then complete")
            << elementXml("i1", {{"date", QByteArray()}}) +
                   elementXml("i1", {{"title", "<string>full</string>"}})
            << 1 << 1 << QStringLiteral("i1") << QStringLiteral("full");
        // The sid and title inside the nested values belong to those values; taking them for the
        // element's own would store "inner".
        QTest::newRow("other keys with nested values")
            << elementXml("x1", {},
                          "<key>tags</key><array><dict><key>sid</key><string>inner</string></dict></array>"
                          "<key>more</key><dict><key>title</key><string>inner</string></dict>")
            << 1 << 0 << QStringLiteral("x1") << QStringLiteral("Title");
        QTest::newRow("an integer rating") << elementXml("n1", {{"rating_avg", "<integer>4</integer>"}}) << 1
                                           << 0 << QStringLiteral("n1") << QStringLiteral("Title");
        // w1 to w4 each hold one value of a wrong type and are refused, even where the text looks
        // like a number or a date. Only w5 is stored, hence 1 and 4.
        QTest::newRow("values of other types")
            << elementXml("w1", {{"sid", "<integer>5</integer>"}}) +
                   elementXml("w2", {{"title", "<integer>5</integer>"}}) +
                   elementXml("w3", {{"date", "<string>2014-05-13T16:53:20Z</string>"}}) +
                   elementXml("w4", {{"rating_avg", "<string>4.5</string>"}}) + elementXml("w5")
            << 1 << 4 << QStringLiteral("w5") << QStringLiteral("Title");
        // The string, the array and the number are no dictionaries, and the empty dictionary lacks
        // all the keys: 4 refused, with j1 accepted after them.
        QTest::newRow("elements that are not dictionaries")
            << QByteArray("<string>junk</string><array/><dict/><integer>3</integer>") + elementXml("j1") << 1
            << 4 << QStringLiteral("j1") << QStringLiteral("Title");
        // The title comes before the sid here, so an element can be judged only once all of it has
        // been read.
        QTest::newRow("comments and spaces between entries")
            << QByteArray("<dict>\n  <!-- a song -->\n  <key>title</key>\n  <string>Spaced</string>\n"
                          "  <key>sid</key> <string>s1</string> <key>ssid</key><string>ab12</string>"
                          "<key>aid</key><string>7</string><key>albumtitle</key><string>A</string>"
                          "<key>artist</key><string>B</string><key>picture</key><string>p</string>"
                          "<key>url</key><string>u</string><key>rating_avg</key><real>3</real>"
                          "<key>date</key><date>2014-05-13T16:53:20Z</date>\n</dict>\n")
            << 1 << 0 << QStringLiteral("s1") << QStringLiteral("Spaced");
    }

    // Takes the same file two ways: through the importer into the store, and through readFile()
    // and addRecordsWithDicts() into a second store. Counts and songs must agree, so a change to
    // one way has to be matched in the other.
    void importMergesWhatTheFileHolds() {
        QFETCH(QByteArray, elements);
        QFETCH(int, ok);
        QFETCH(int, failed);
        QFETCH(QString, sid);
        QFETCH(QString, title);
        const QString path = home.path() + QStringLiteral("/elements.vtrecord");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(plistOfElements(elements));
        file.close();

        const auto result = VTRecordImporter::importFile(*store, path);
        QVERIFY2(result.succeeded, qPrintable(result.reason));
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.failed, failed);

        // The second store needs a folder of its own; in the first one's folder it would find the
        // imported sids already known.
        const QString treeFolder = home.path() + QStringLiteral("/tree");
        QVERIFY(QDir().mkpath(treeFolder));
        VTPlayRecordHandler tree(treeFolder);
        const auto parsed = VTPropertyList::readFile(path);
        QVERIFY(parsed);
        const auto count = tree.addRecordsWithDicts(parsed->toList());
        QCOMPARE(count.ok, ok);
        QCOMPARE(count.failed, failed);
        QVERIFY(tree.save());

        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        // Whole songs can be compared across the two stores because their dates come from the file
        // and not from the clock.
        QCOMPARE(sortedSongs(*store), sortedSongs(tree));
        const auto song = store->songWithSid(sid);
        QVERIFY(song);
        QCOMPARE(song->title, title);
        // QString treats null and empty as equal, so the comparison above cannot tell them apart.
        // The row "empty text" needs this check: <string/> must be stored as an empty text, not as
        // a missing one.
        QVERIFY(!song->title.isNull());
    }

    void failedImport_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QVariantMap refused = element(QStringLiteral("r1"));
        refused.remove(QStringLiteral("date"));
        // The root is a complete element, but without an array around it, so it is not taken as a
        // list of one.
        QTest::newRow("dictionary root") << *VTPropertyList::toXml(element(QStringLiteral("d1"))) << true;
        QTest::newRow("not a property list") << QByteArray("sid,title\n1,Song\n") << true;
        QTest::newRow("empty array") << *VTPropertyList::toXml(QVariantList{}) << true;
        // One element without a date, one text and one number: when nothing at all is accepted,
        // the import as a whole fails instead of reporting 0 songs.
        QTest::newRow("only refused elements")
            << *VTPropertyList::toXml(QVariantList{refused, QStringLiteral("text"), qlonglong(3)}) << true;
        // The first 300 bytes end before the closing tags, so the file breaks off after a valid
        // start.
        QTest::newRow("truncated")
            << VTPropertyList::toXml(QVariantList{element(QStringLiteral("t1"))})->left(300) << true;
        // 5000 open arrays and no closing tag: the reader must give up with an error and not run
        // out of stack.
        QByteArray deep;
        for (int i = 0; i < 5000; ++i)
            deep.append("<array>");
        QTest::newRow("deeply nested") << QByteArray("<plist version=\"1.0\">") + deep << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("missing file") << QByteArray() << false;
    }

    void failedImport() {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("p1")));
        const VTSong saved = *store->songWithSid(QStringLiteral("p1"));
        // Lets the clock move on, so the second start gets a later date than saved. With equal
        // dates the last comparison could not show whether the import had saved the store.
        QTest::qWait(2);
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("p1"))); // pending: only a save writes it
        const QString path = home.path() + QStringLiteral("/bad.vtrecord");
        if (exists) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const auto result = importWithAlerts(path);
        QVERIFY(!result.succeeded);
        QVERIFY(!result.reason.isEmpty());
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.calls()[0].style, VTAlert::Style::Critical);
        QCOMPARE(alerts.calls()[0].title, QStringLiteral("Import Failed"));
        // One message serves all rows; what went wrong in detail is in result.reason, which only
        // has to be filled.
        QCOMPARE(alerts.calls()[0].message, VTLocalized::text("IMPORT_FAILED_DETAIL"));
        QCOMPARE(alerts.calls()[0].buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(alerts.calls()[0].onMainThread);
        // Nothing was saved: the pending date change is still unsaved.
        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        QCOMPARE(sortedSongs(*store), QList<VTSong>{saved});
    }

    void oversizedFileIsRefusedUnread() {
        const QString path = home.path() + QStringLiteral("/huge.vtrecord");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(VTPropertyList::kMaxFileBytes + 1)); // sparse: nothing is written
        file.close();
        const auto result = VTRecordImporter::importFile(*store, path);
        QVERIFY(!result.succeeded);
        // A file of zero bytes would fail as a property list too, so the reason is checked to show
        // that the size limit refused it.
        QVERIFY(result.reason.contains(QStringLiteral("larger")));
    }

    // The folders in the path do not exist and the export does not create them, so the write fails
    // and is reported with a critical alert.
    void exportFailureIsShown() {
        store->addRecordWithMusicInfo(musicInfo(QStringLiteral("1")));
        const auto result = exportWithAlerts(home.path() + QStringLiteral("/no/such/folder/x.vtrecord"));
        QCOMPARE(result.status, VTRecordExporter::Result::Status::WriteFailed);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.calls()[0].style, VTAlert::Style::Critical);
        QCOMPARE(alerts.calls()[0].title, QStringLiteral("Export Failed"));
    }

    // The menu operations: panels first, then the shared store.
    void serviceOperationsUseThePanels() {
        // init() does not empty this store. The messages below say "1 songs" because no other test
        // adds to it, so a test that did would change the counts here.
        VTPlayRecordHandler* shared = VTPlayRecordHandler::sharedRecordHandler();
        shared->addRecordWithMusicInfo(musicInfo(QStringLiteral("menu1")));

        VTService::exportRecordOperation(); // cancelled: nothing happens
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(dialogs.asked[0], (QStringList{QStringLiteral("save"), QStringLiteral("Export Play Record"),
                                                QStringLiteral("Export"), QStringLiteral("vtrecord")}));
        // Gives an export that was wrongly started time to finish and show its alert before the
        // count is checked.
        QTest::qWait(20);
        QVERIFY((alerts.count() == 0));

        const QString path = home.path() + QStringLiteral("/menu.vtrecord");
        dialogs.answer = path;
        VTService::exportRecordOperation();
        // The operation may finish after the call has returned, so the count is polled. The alerts
        // are not cleared in between, which is why it grows from 1 to 3 and each check looks at
        // the next entry.
        QTRY_COMPARE(alerts.count(), 1);
        QCOMPARE(alerts.calls()[0].message, QStringLiteral("1 songs were written to the play record file."));

        VTService::importRecordOperation();
        QCOMPARE(dialogs.asked.last(),
                 (QStringList{QStringLiteral("open"), QStringLiteral("Import Play Record"),
                              QStringLiteral("Import"), QStringLiteral("vtrecord")}));
        QTRY_COMPARE(alerts.count(), 2);
        // The file holds menu1, which the shared store still knows, so it counts as imported
        // though nothing new is stored.
        QCOMPARE(alerts.calls()[1].message, QStringLiteral("1 songs were imported; 0 could not be read."));

        // This variant gets its path directly, without a panel, and must still show the failure
        // alert.
        VTService::importRecordOperationWithFilePath(home.path() + QStringLiteral("/missing.vtrecord"));
        QTRY_COMPARE(alerts.count(), 3);
        QCOMPARE(alerts.calls()[2].title, QStringLiteral("Import Failed"));
    }

    // An import whose one save fails is reported as failed, and nothing of it lands later with
    // another save (a song that starts next saves the store).
    void importWhoseSaveFailsLeavesNothingBehind() {
        const QString path = home.path() + QStringLiteral("/two.vtrecord");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(plistOfElements(elementXml("i1") + elementXml("i2")));
        }
        // Makes writes of songs to this database fail until allow() is called. It is set up after
        // init() has opened the store, so opening is not affected.
        VTRefusedSongWrites refused(home.dataFolder() + QStringLiteral("/vtdata.db"));
        QVERIFY(refused.isActive());
        const auto result = importWithAlerts(path);
        QVERIFY(!result.succeeded);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(alerts.calls()[0].title, QStringLiteral("Import Failed"));
        // The merged songs must be gone from memory as well, or the next save would write them.
        QVERIFY(!store->songWithSid(QStringLiteral("i1")));
        QVERIFY(refused.allow());
        // A song start saves the store. This is the save that would carry along anything left of
        // the failed import, which the reopened store then shows.
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("next"))));
        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        QVERIFY(store->songWithSid(QStringLiteral("next")));
        QVERIFY(!store->songWithSid(QStringLiteral("i1")));
        QVERIFY(!store->songWithSid(QStringLiteral("i2")));
    }

    // A song that starts while an import merges saves the store at once; the import's entries
    // still wait for the import's own save, and stay out when that fails. A merged song that
    // starts meanwhile is the start's entry.
    void songStartDuringImportSavesNothingOfIt_data() {
        QTest::addColumn<QString>("started");
        QTest::newRow("another song") << QStringLiteral("during");
        QTest::newRow("a song of the file") << QStringLiteral("m1");
    }

    void songStartDuringImportSavesNothingOfIt() {
        QFETCH(QString, started);
        // The steps of an import are called one by one here, check, merge and save, so that a song
        // can start exactly between the merge and the save.
        QList<VTRecordElementCheck::Element> elements{
            VTRecordElementCheck::check(element(QStringLiteral("m1"))),
            VTRecordElementCheck::check(element(QStringLiteral("m2")))};
        VTPlayRecordHandler::MergeCount merged = store->addFileElements(elements);
        QCOMPARE(merged.ok, 2);
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(started)));
        // Set up after the song start, whose save must succeed, so that only the import's own save
        // fails.
        VTRefusedSongWrites refused(home.dataFolder() + QStringLiteral("/vtdata.db"));
        QVERIFY(refused.isActive());
        QVERIFY(!store->saveMerged(merged));
        QVERIFY(refused.allow());
        QVERIFY(store->addRecordWithMusicInfo(musicInfo(QStringLiteral("after"))));
        store = std::make_unique<VTPlayRecordHandler>(home.dataFolder());
        // For m1 this means "Song <m1> & more" from the start and not "From file m1" from the
        // merge.
        QCOMPARE(store->songWithSid(started)->title,
                 musicInfo(started).value(QStringLiteral("title")).toString());
        QVERIFY(store->songWithSid(QStringLiteral("after")));
        // The started song and "after" remain. In the first row m1 and m2 are both out; in the
        // second m2 is out and m1 is there only through its start.
        QCOMPARE(store->allSongs()->size(), 2);
    }

    // Titles with characters XML cannot hold still give a file that standard readers (xmllint, and
    // our import) take.
    void exportWithControlCharactersReadsBack() {
        QVariantMap info = musicInfo(QStringLiteral("c1"));
        info.insert(QStringLiteral("title"), QStringLiteral("one\u0001two\u000Bthree"));
        QVERIFY(store->addRecordWithMusicInfo(info));
        const QString path = home.path() + QStringLiteral("/controls.vtrecord");
        QCOMPARE(VTRecordExporter::exportToFile(*store, path).status,
                 VTRecordExporter::Result::Status::Written);
        // Where xmllint is not installed this part is left out and the import below still checks
        // the file. The option --nonet keeps it from fetching the DTD named in the header.
        if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
            QProcess lint;
            lint.start(QStringLiteral("xmllint"),
                       {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
            QVERIFY(lint.waitForFinished(30000));
            QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
        }
        const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // A second, empty store is needed: the first one knows c1 and would keep its own title, so
        // the import would show nothing about the file.
        VTPlayRecordHandler fresh(elsewhere);
        const auto result = VTRecordImporter::importFile(fresh, path);
        QVERIFY2(result.succeeded, qPrintable(result.reason));
        // Each of the two control characters is replaced by one U+FFFD, so the text keeps its
        // length and its words stay apart.
        QCOMPARE(fresh.songWithSid(QStringLiteral("c1"))->title, QStringLiteral("one\uFFFDtwo\uFFFDthree"));
    }

private:
    // Runs the import as the program does, with alerts, and turns its callback into a return
    // value. qWaitFor() keeps processing events, so a result delivered through the event loop can
    // arrive. After 10 seconds without one a default Result is returned and the caller's checks
    // have to notice.
    VTRecordImporter::Result importWithAlerts(const QString& path) {
        std::optional<VTRecordImporter::Result> result;
        VTRecordImporter::importFileWithAlerts(*store, path,
                                               [&](const VTRecordImporter::Result& r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            return {};
        return *result;
    }

    // The counterpart of importWithAlerts() for exports, with the same wait and the same default
    // Result when time runs out.
    VTRecordExporter::Result exportWithAlerts(const QString& path) {
        std::optional<VTRecordExporter::Result> result;
        VTRecordExporter::exportFileWithAlerts(*store, path,
                                               [&](const VTRecordExporter::Result& r) { result = r; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000))
            return {};
        return *result;
    }

    // Held by pointer so that it is created in initTestCase(), just before the process-wide store
    // is first opened. It is separate from home because init() resets that one while the shared
    // store goes on using its folder.
    std::unique_ptr<VTTestHome> sharedHome;
    VTTestHome home;
    VTFakeAlerts alerts;
    FakeDialogs dialogs;
    // Declared after home, so it is also destroyed before it and the database is closed while its
    // folder still exists.
    std::unique_ptr<VTPlayRecordHandler> store;
};

// Gives the program a QCoreApplication and no GUI, which is enough because alerts and panels are
// fakes. The moc output is included below because a class with Q_OBJECT is declared in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestRecordFiles)
#include "test_record_files.moc"
