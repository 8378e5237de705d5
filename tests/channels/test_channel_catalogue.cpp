// The channel catalogue: cache file, default catalogue, the three-day refresh and what a refresh
// may replace.

#include "VTTestHome.h"
#include "VTTestServer.h"

#include "base/VTConfig.h"
#include "base/VTLocalized.h"
#include "base/VTPropertyList.h"
#include "channels/VTChannelCatalogue.h"
#include "service/VTJson.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>

// Lets a scripted answer travel inside a QVariant, which the test data columns and QFETCH need.
Q_DECLARE_METATYPE(VTScriptedAnswer)

namespace {
// A fixed "now" in seconds, handed to load() in place of the real clock, so that the age of a
// cache is exact to the second.
constexpr double kNow = 800000000.0;
const QString kCataloguePath = QStringLiteral("/channels/");

// One catalogue group: its title under "cate" and its channels as records of id and name.
QVariantMap group(const QString& cate, const QList<QPair<int, QString>>& channels) {
    QVariantList records;
    for (const auto& [id, name] : channels)
        records.append(QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
    return {{QStringLiteral("cate"), cate}, {QStringLiteral("channels"), records}};
}

// A catalogue whose group titles carry `tag`, so the one in use can be told apart.
QVariantMap catalogue(const QString& tag, const QVariant& timestamp) {
    QVariantMap c;
    c.insert(QStringLiteral("public"),
             QVariantList{group(QStringLiteral("public-") + tag, {{1, QStringLiteral("One")}})});
    c.insert(QStringLiteral("en_public"),
             QVariantList{group(QStringLiteral("en-") + tag, {{1, QStringLiteral("One")}})});
    c.insert(QStringLiteral("suggest"),
             QVariantList{group(QStringLiteral("suggest-") + tag, {{1000121, QStringLiteral("Work")}})});
    // An invalid QVariant, which is what {} gives, leaves the key out. The server replies are
    // built that way, so a timestamp found after a refresh can only have been added by load().
    if (timestamp.isValid())
        c.insert(QStringLiteral("timestamp"), timestamp);
    return c;
}

// A missing key, an empty list or an entry that is no map each end in an empty string, so a wrong
// catalogue fails the comparison and does not crash the test.
QString firstCate(const QVariantMap& catalogue, const QString& key) {
    return catalogue.value(key).toList().value(0).toMap().value(QStringLiteral("cate")).toString();
}

QByteArray json(const QVariantMap& map) {
    return QByteArray::fromStdString(VTJson::fromVariant(map).dump());
}
} // namespace

class TestChannelCatalogue : public QObject {
    Q_OBJECT

private:
    VTTestHome home_;
    std::unique_ptr<VTTestServer> server_;

    QString cacheFile() const { return home_.dataFolder() + QStringLiteral("/channels.plist"); }
    // The folder is created first, as the file cannot be written without it. QVERIFY contains a
    // plain return, so a helper that uses it has to return void.
    void writeCache(const QVariantMap& c) {
        QDir().mkpath(home_.dataFolder());
        QVERIFY(VTPropertyList::writeXmlFile(cacheFile(), c));
    }
    // An absent or unreadable file gives an empty map.
    QVariantMap readCache() const {
        return VTPropertyList::readFile(cacheFile()).value_or(QVariant()).toMap();
    }
    // The measure of whether load() went to the network: the requests this test's server has seen
    // for the catalogue path.
    int catalogueRequests() const { return static_cast<int>(server_->requestsFor(kCataloguePath).size()); }

private Q_SLOTS:
    // The locale is set before the translations are installed. publicListFollowsTheLocalisedName()
    // depends on the English texts, where the list name is "en_public".
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        VTLocalized::installTranslations();
    }

    // The server must exist before the configuration is made, because its address goes into
    // catalogueBase. A new server for every test and data row also starts the request count at 0.
    void init() {
        home_.reset();
        server_ = std::make_unique<VTTestServer>();
        VTConfig config = VTConfig::compiledDefaults();
        config.catalogueBase = server_->baseUrl();
        VTConfig::setCurrent(config);
    }

    void cleanup() { server_.reset(); }

    void defaultCatalogueShipsTheFixedChannels() {
        const auto value = VTPropertyList::readFile(VTChannelCatalogue::kDefaultCataloguePath);
        QVERIFY(value);
        const QVariantMap c = value->toMap();
        // A timestamp of 0 makes the built-in catalogue far older than three days at kNow, so
        // using it leads to a refresh. The fallback tests below also recognise it by this 0.
        QCOMPARE(c.value(QStringLiteral("timestamp")).toDouble(), 0.0);
        for (const QString& key : {QStringLiteral("public"), QStringLiteral("en_public")}) {
            QList<qint64> ids;
            for (const QVariant& g : c.value(key).toList())
                for (const QVariant& r : g.toMap().value(QStringLiteral("channels")).toList())
                    ids << r.toMap().value(QStringLiteral("id")).toLongLong();
            // The key is passed as the message, so a failure tells which of the two lists lacks
            // channel 1 or 10.
            QVERIFY2(ids.contains(1) && ids.contains(10), qPrintable(key));
        }
        QVERIFY(!c.value(QStringLiteral("suggest")).toList().isEmpty());
    }

    void threeDayRule_data() {
        QTest::addColumn<QVariant>("timestamp");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("fetched now") << QVariant(kNow) << false;
        // Three days are 3 * 86400 = 259200 seconds. The limit itself still counts as fresh;
        // 259201 seconds is the first age that is refreshed.
        QTest::newRow("exactly three days old") << QVariant(kNow - 259200.0) << false;
        QTest::newRow("one second older") << QVariant(kNow - 259201.0) << true;
        // A property list keeps integers and reals apart. This row is 300000 seconds old and must
        // be understood although it is not a real.
        QTest::newRow("integer timestamp, older") << QVariant(qlonglong(kNow - 300000)) << true;
        QTest::newRow("no timestamp") << QVariant() << true;
        QTest::newRow("timestamp not a number") << QVariant(QStringLiteral("yesterday")) << true;
    }

    void threeDayRule() {
        QFETCH(QVariant, timestamp);
        QFETCH(bool, refreshed);
        writeCache(catalogue(QStringLiteral("cache"), timestamp));
        server_->answer(kCataloguePath,
                        VTScriptedAnswer::json(json(catalogue(QStringLiteral("server"), {}))));

        const QVariantMap c = VTChannelCatalogue::load(kNow);
        QCOMPARE(catalogueRequests(), refreshed ? 1 : 0);
        const QString expected = refreshed ? QStringLiteral("server") : QStringLiteral("cache");
        QCOMPARE(firstCate(c, QStringLiteral("public")), QStringLiteral("public-") + expected);
        // Read from disk and not from the result, to show that a refresh replaces the file and
        // that a fresh cache is left in place.
        QCOMPARE(firstCate(readCache(), QStringLiteral("suggest")), QStringLiteral("suggest-") + expected);
        if (refreshed) {
            QCOMPARE(readCache().value(QStringLiteral("timestamp")).toDouble(), kNow);
            QCOMPARE(c.value(QStringLiteral("timestamp")).toDouble(), kNow);
            // The refreshed cache is used without a request for the next three days.
            VTChannelCatalogue::load(kNow + 259200.0);
            // The second load is exactly 259200 seconds after the new timestamp, so it is not yet
            // due and the count stays at 1.
            QCOMPARE(catalogueRequests(), 1);
        }
    }

    void unusableRefreshKeepsTheFile_data() {
        QTest::addColumn<VTScriptedAnswer>("answer");
        QTest::addColumn<bool>("stopServer");

        // The first three rows each spoil one of the lists "public", "en_public" and "suggest" in
        // an otherwise good reply. One unusable list is enough to refuse the whole reply.
        QVariantMap noEnglish = catalogue(QStringLiteral("server"), {});
        noEnglish.insert(QStringLiteral("en_public"), QVariantList());
        QVariantMap noSuggest = catalogue(QStringLiteral("server"), {});
        noSuggest.remove(QStringLiteral("suggest"));
        QVariantMap publicNotAList = catalogue(QStringLiteral("server"), {});
        publicNotAList.insert(QStringLiteral("public"), QStringLiteral("x"));
        VTScriptedAnswer slow = VTScriptedAnswer::json(json(catalogue(QStringLiteral("server"), {})));
        // 3600 ms is 600 ms past the three-second limit, so the reply, though complete, comes too
        // late.
        slow.delayMs = 3600;

        QTest::newRow("empty en_public") << VTScriptedAnswer::json(json(noEnglish)) << false;
        QTest::newRow("no suggest") << VTScriptedAnswer::json(json(noSuggest)) << false;
        QTest::newRow("public not a list") << VTScriptedAnswer::json(json(publicNotAList)) << false;
        QTest::newRow("not JSON") << VTScriptedAnswer::json("<html>") << false;
        QTest::newRow("JSON list") << VTScriptedAnswer::json("[1,2]") << false;
        // The body is a usable catalogue, so the status 500 alone must cause the refusal.
        QTest::newRow("server error")
            << VTScriptedAnswer::json(json(catalogue(QStringLiteral("server"), {})), 500) << false;
        QTest::newRow("slower than three seconds") << slow << false;
        QTest::newRow("unreachable") << VTScriptedAnswer() << true;
    }

    void unusableRefreshKeepsTheFile() {
        QFETCH(VTScriptedAnswer, answer);
        QFETCH(bool, stopServer);
        // 400000 seconds is more than 259200, so a refresh is due and the server's answer really
        // is put to the test.
        const double old = kNow - 400000.0;
        writeCache(catalogue(QStringLiteral("cache"), old));
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        server_->answer(kCataloguePath, answer);
        if (stopServer)
            server_->stop();

        const QVariantMap c = VTChannelCatalogue::load(kNow);
        QCOMPARE(firstCate(c, QStringLiteral("public")), QStringLiteral("public-cache"));
        // The old timestamp stays as well, so the catalogue remains due and a later load tries
        // again.
        QCOMPARE(c.value(QStringLiteral("timestamp")).toDouble(), old);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The comparison covers the whole file, so a changed timestamp or a different layout of
        // the XML would also be noticed.
        QCOMPARE(file.readAll(), before);
    }

    // Property lists have no null, so a reply has to lose its nulls before it can be cached. One
    // sits in a map and one in a list. The reply also shows that a group without channels, "B",
    // does not make it unusable.
    void nullsInTheReplyAreDropped() {
        writeCache(catalogue(QStringLiteral("cache"), 0.0));
        server_->answer(kCataloguePath, VTScriptedAnswer::json(
                                            "{\"public\":[{\"cate\":\"A\",\"x\":null,\"channels\":[{\"id\":1,"
                                            "\"name\":\"One\"}]}],\"en_public\":[{\"cate\":\"B\"}],"
                                            "\"suggest\":[null,{\"cate\":\"C\"}]}"));
        const QVariantMap c = VTChannelCatalogue::load(kNow);
        QCOMPARE(firstCate(c, QStringLiteral("public")), QStringLiteral("A"));
        // "C" is the second entry of the reply. It is found at index 0 only if the null before it
        // was taken out and not replaced by an empty entry.
        QCOMPARE(firstCate(readCache(), QStringLiteral("suggest")), QStringLiteral("C"));
    }

    void corruptCacheFallsBackToTheDefault_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because the bytes begin with a NUL, where a plain C string would
        // end.
        QTest::newRow("garbage") << QByteArray("\x00\x01 not a plist", 15);
        QTest::newRow("truncated XML") << QByteArray("<?xml version=\"1.0\"?><plist><dict><key>public</key>");
        // This one parses without error. It is refused because its root is a list, so checking the
        // parser's result alone is not enough.
        QTest::newRow("a list, not a catalogue")
            << QByteArray("<?xml version=\"1.0\"?><plist><array/></plist>");
        // Reproduced: libplist aborted every start on a binary dictionary key holding a NUL.
        QByteArray nulKey("bplist00\xD1\x01\x02\x62\0a\0\0\x10\x01", 18);
        nulKey.append(QByteArray("\0\0\0\x08\0\0\0\x0B\0\0\0\x10", 12));
        QByteArray trailer(32, '\0');
        trailer[6] = 4;
        trailer[7] = 1;
        trailer[15] = 3;
        trailer[31] = 18;
        QTest::newRow("binary key with a NUL") << nulKey + trailer;
    }

    void corruptCacheFallsBackToTheDefault() {
        QFETCH(QByteArray, bytes);
        QDir().mkpath(home_.dataFolder());
        QFile file(cacheFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // The refresh is made to fail as well, so whatever load() returns has to come from the
        // built-in catalogue.
        server_->answer(kCataloguePath, VTScriptedAnswer::json("{}", 404));

        const QVariantMap c = VTChannelCatalogue::load(kNow);
        // The default catalogue is always due, so a refresh was tried, and failed.
        QCOMPARE(catalogueRequests(), 1);
        QVERIFY(!c.value(QStringLiteral("public")).toList().isEmpty());
        QCOMPARE(c.value(QStringLiteral("timestamp")).toDouble(), 0.0);
        // Moved aside, so the next start does not read it again; nothing is lost.
        QVERIFY(!QFile::exists(cacheFile()));
        QFile aside(cacheFile() + QStringLiteral(".unreadable"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // Same bytes under the new name: the file is renamed or copied as it was, not written
        // again from a parsed form.
        QCOMPARE(aside.readAll(), bytes);
    }

    void withoutDataFolderFetchedListsAreNotUsed() {
        // A regular file where the data home should be: the data folder cannot be created.
        const QString blocker = home_.path() + QStringLiteral("/blocked");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("XDG_DATA_HOME", blocker.toUtf8());
        // The server has a good catalogue ready, so the missing data folder is the only reason for
        // not using it.
        server_->answer(kCataloguePath,
                        VTScriptedAnswer::json(json(catalogue(QStringLiteral("server"), {}))));

        const QVariantMap c = VTChannelCatalogue::load(kNow);
        // Timestamp 0 identifies the built-in catalogue, since a fetched one would carry kNow.
        QCOMPARE(c.value(QStringLiteral("timestamp")).toDouble(), 0.0);
        QVERIFY(!firstCate(c, QStringLiteral("public")).endsWith(QStringLiteral("server")));
        QVERIFY(!c.value(QStringLiteral("public")).toList().isEmpty());
    }

    void publicListFollowsTheLocalisedName_data() {
        QTest::addColumn<bool>("hasEnglishList");
        QTest::addColumn<QString>("cate");
        QTest::newRow("catalogue with en_public") << true << "en-x";
        QTest::newRow("catalogue without en_public") << false << "public-x";
    }

    void publicListFollowsTheLocalisedName() {
        QFETCH(bool, hasEnglishList);
        QFETCH(QString, cate);
        // The data rows assume this name. With another language the first row would look for a
        // different list.
        QCOMPARE(VTLocalized::text("LOCALIZED_PUBLIC_LIST_NAME"), QStringLiteral("en_public"));
        QVariantMap c = catalogue(QStringLiteral("x"), kNow);
        if (!hasEnglishList)
            c.remove(QStringLiteral("en_public"));
        const auto list = VTChannelCatalogue::publicListOf(c);
        QVERIFY(list);
        QCOMPARE(list->value(0).toMap().value(QStringLiteral("cate")).toString(), cate);
        // With neither list present there is no result at all, which is different from an empty
        // list.
        QVERIFY(!VTChannelCatalogue::publicListOf(QVariantMap()));
    }
};

QTEST_GUILESS_MAIN(TestChannelCatalogue)
#include "test_channel_catalogue.moc"
