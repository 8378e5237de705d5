#include "base/VTPropertyList.h"

#include "VTTestHome.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <plist/plist.h>

namespace {

// A binary property list from raw objects (each already encoded, references one byte wide).
QByteArray binaryPlist(const QList<QByteArray>& objects, quint64 top = 0) {
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& object : objects) {
        // Offsets count from the start of the file, so the first object lies at 8, just behind the
        // header.
        offsets.append(static_cast<quint64>(out.size()));
        out.append(object);
    }
    const quint64 tableOffset = static_cast<quint64>(out.size());
    for (quint64 offset : offsets) {
        // Four bytes with the highest first; this width has to agree with the offset size in the
        // trailer.
        out.append(static_cast<char>((offset >> 24) & 0xFF));
        out.append(static_cast<char>((offset >> 16) & 0xFF));
        out.append(static_cast<char>((offset >> 8) & 0xFF));
        out.append(static_cast<char>(offset & 0xFF));
    }
    QByteArray trailer(32, '\0');
    trailer[6] = 4; // offset size
    trailer[7] = 1; // reference size
    // Fills eight bytes from the last to the first, taking the lowest byte of the value each time,
    // which leaves the highest byte in front. The value is a copy, so shifting it changes nothing
    // outside.
    auto put64 = [&](int at, quint64 value) {
        for (int i = 7; i >= 0; --i, value >>= 8)
            trailer[at + i] = static_cast<char>(value & 0xFF);
    };
    // Object count, index of the root object and start of the offset table take eight bytes each
    // and fill the trailer up to byte 32. The index is written unchecked, so a test can point it
    // outside the table.
    put64(8, static_cast<quint64>(objects.size()));
    put64(16, top);
    put64(24, tableOffset);
    return out + trailer;
}

// The high half of the first byte marks an array and the low half holds the count: arrayOf({1, 1})
// gives A2 01 01. It holds for up to 14 references, as a low half of 15 means that the count
// follows separately.
QByteArray arrayOf(std::initializer_list<int> refs) {
    QByteArray object(1, static_cast<char>(0xA0 | static_cast<int>(refs.size())));
    for (int ref : refs)
        object.append(static_cast<char>(ref));
    return object;
}

// Frees the tree it is given, so the caller must not use root afterwards. The bytes are copied
// before libplist's buffer is released.
QByteArray libplistBinary(plist_t root) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray out(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

// The body goes in unescaped, so that tests can pass broken markup.
QByteArray xmlDocument(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

QVariantMap sampleTree() {
    QVariantMap map;
    map.insert(QStringLiteral("text"), QStringLiteral("Tom & Jerry <live> \u4e2d\u6587"));
    map.insert(QStringLiteral("empty"), QString(""));
    map.insert(QStringLiteral("int"), qlonglong(-42));
    // Two to the power of 40 does not fit into 32 bits.
    map.insert(QStringLiteral("big"), qlonglong(1) << 40);
    map.insert(QStringLiteral("real"), 4.5);
    // Unlike 4.5, 0.1 has no exact binary form, so it comes back equal only if enough digits are
    // written.
    map.insert(QStringLiteral("tenth"), 0.1);
    map.insert(QStringLiteral("yes"), true);
    map.insert(QStringLiteral("no"), false);
    map.insert(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1367409600, Qt::UTC));
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // \xFF. The length 8 is 3 + 5 and is needed as the data begins with a zero byte.
    map.insert(QStringLiteral("data"), QByteArray("\x00\x01\xFF"
                                                  "bytes",
                                                  8));
    map.insert(QStringLiteral("list"),
               QVariantList{QStringLiteral("a"), qlonglong(1), QVariantList{}, QVariantMap{}});
    return map;
}

} // namespace

class TestPropertyList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { home.reset(); }

    void xmlRoundTripKeepsEveryType() {
        const QVariantMap tree = sampleTree();
        const auto xml = VTPropertyList::toXml(tree);
        QVERIFY(xml);
        QVERIFY(xml->contains("<date>2013-05-01T12:00:00Z</date>"));
        QVERIFY(xml->contains("<string>Tom &amp; Jerry &lt;live&gt;"));
        QString error;
        const auto back = VTPropertyList::fromData(*xml, &error);
        QVERIFY2(back, qPrintable(error));
        const QVariantMap map = back->toMap();
        // Comparing the keys first catches entries that were lost or added, which the loop over
        // the original tree could not tell apart in both directions.
        QCOMPARE(map.keys(), tree.keys());
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            // The type is compared on its own because QVariant treats numbers of different types
            // as equal when their values match.
            QCOMPARE(map.value(it.key()).metaType(), it.value().metaType());
            QCOMPARE(map.value(it.key()), it.value());
        }
        // Two QDateTime values are equal when they mean the same moment, so the time zone needs
        // its own check.
        QCOMPARE(map.value(QStringLiteral("date")).toDateTime().timeSpec(), Qt::UTC);
    }

    void readsBinaryWrittenByLibplist() {
        plist_t root = plist_new_array();
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "sid", plist_new_string("1234"));
        plist_dict_set_item(dict, "rating_avg", plist_new_real(4.25));
        // 2013-05-01T12:00:00.5Z, counted from 2001-01-01.
        plist_dict_set_item(dict, "date", plist_new_date(1367409600 - 978307200, 500000));
        plist_dict_set_item(dict, "n", plist_new_uint(7));
        // From here the array owns the dictionary, and freeing root frees both.
        plist_array_append_item(root, dict);
        const auto value = VTPropertyList::fromData(libplistBinary(root));
        QVERIFY(value);
        const QVariantMap map = value->toList().value(0).toMap();
        QCOMPARE(map.value(QStringLiteral("sid")), QVariant(QStringLiteral("1234")));
        QCOMPARE(map.value(QStringLiteral("rating_avg")), QVariant(4.25));
        // An unsigned number in libplist still arrives as qlonglong, the one integer type the
        // tests expect.
        QCOMPARE(map.value(QStringLiteral("n")), QVariant(qlonglong(7)));
        QCOMPARE(map.value(QStringLiteral("date")).toDateTime(),
                 QDateTime::fromMSecsSinceEpoch(1367409600500LL, Qt::UTC));
    }

    // What libplist writes, the reader reads back as the same values.
    void readsXmlWrittenByLibplist() {
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "text", plist_new_string("Tom & Jerry <live> \xe4\xb8\xad\xe6\x96\x87"));
        // The function takes only unsigned values, so -42 is passed as its 64-bit two's complement
        // pattern and must be read back as -42.
        plist_dict_set_item(root, "negative", plist_new_uint(static_cast<uint64_t>(-42LL)));
        plist_dict_set_item(root, "real", plist_new_real(4.5));
        plist_dict_set_item(root, "yes", plist_new_bool(1));
        plist_dict_set_item(root, "date", plist_new_date(1367409600 - 978307200, 0));
        plist_dict_set_item(root, "data", plist_new_data("\x01\x02\x03", 3));
        plist_dict_set_item(root, "empty", plist_new_array());
        plist_t list = plist_new_array();
        plist_array_append_item(list, plist_new_string(""));
        plist_array_append_item(list, plist_new_dict());
        plist_dict_set_item(root, "list", list);
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        // Copied first, because the next two calls free the text and the tree.
        const QByteArray bytes(xml, static_cast<qsizetype>(length));
        plist_to_xml_free(xml);
        plist_free(root);

        QString error;
        const auto value = VTPropertyList::fromData(bytes, &error);
        // The failure message carries the whole document, since its exact text depends on the
        // installed libplist.
        QVERIFY2(value, qPrintable(error + QLatin1Char('\n') + QString::fromUtf8(bytes)));
        const QVariantMap expected{
            {QStringLiteral("text"), QStringLiteral("Tom & Jerry <live> \u4e2d\u6587")},
            {QStringLiteral("negative"), qlonglong(-42)},
            {QStringLiteral("real"), 4.5},
            {QStringLiteral("yes"), true},
            {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1367409600, Qt::UTC)},
            {QStringLiteral("data"), QByteArray("\x01\x02\x03")},
            {QStringLiteral("empty"), QVariantList{}},
            {QStringLiteral("list"), QVariantList{QString(""), QVariantMap{}}}};
        QCOMPARE(value->toMap(), expected);
    }

    void readsHandwrittenXml_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariant>("expected");
        // One reference is hexadecimal and one decimal: 25991 is 0x6587, the second character
        // expected.
        QTest::newRow("character references")
            << QByteArray("<string>&#x4e2d;&#25991; &quot;&apos;&amp;</string>")
            << QVariant(QStringLiteral("\u4e2d\u6587 \"'&"));
        // Inside CDATA the markup and &amp; are plain text, and the three pieces must be joined
        // into one string.
        QTest::newRow("cdata") << QByteArray("<string>a<![CDATA[<b>&amp;]]>c</string>")
                               << QVariant(QStringLiteral("a<b>&amp;c"));
        // Spaces around the number, between elements and before the closing bracket of an end tag
        // must not matter, and <true></true> means the same as <true/>.
        QTest::newRow("comments and spacing")
            << QByteArray("<array>\n <!-- one --> <integer> 7 </integer>\r\n<true></true><false/></array >")
            << QVariant(QVariantList{qlonglong(7), true, false});
        // The fraction .250 becomes the last three digits of the millisecond count.
        QTest::newRow("fractional date")
            << QByteArray("<date>2013-05-01T12:00:00.250Z</date>")
            << QVariant(QDateTime::fromMSecsSinceEpoch(1367409600250LL, Qt::UTC));
        // Covers an exponent, a leading plus sign and a number without a digit before the point.
        QTest::newRow("reals") << QByteArray(
                                      "<array><real>-1.5e3</real><real>+2</real><real>.5</real></array>")
                               << QVariant(QVariantList{-1500.0, 2.0, 0.5});
        // AQID decodes to 01 02 03 and BA== to 04, so the white space between them must be
        // skipped.
        QTest::newRow("data with line breaks")
            << QByteArray("<data>\n\tAQID\n\tBA==\n</data>") << QVariant(QByteArray("\x01\x02\x03\x04"));
    }

    void readsHandwrittenXml() {
        QFETCH(QByteArray, body);
        QFETCH(QVariant, expected);
        QString error;
        const auto value = VTPropertyList::fromData(xmlDocument(body), &error);
        // Returns from the test on failure, so the value is dereferenced below only when there is
        // one.
        QVERIFY2(value, qPrintable(error));
        QCOMPARE(*value, expected);
    }

    void refusesBadInput_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << QByteArray("just some words, not a property list\n");
        QTest::newRow("json") << QByteArray("[{\"sid\": \"1\"}]");
        QTest::newRow("truncated xml") << xmlDocument("<array><dict><key>sid</key><string>1").left(60);
        QTest::newRow("unclosed xml") << xmlDocument("<array><dict><key>sid</key>");
        QByteArray deep;
        for (int i = 0; i < 200; ++i)
            deep.append("<array>");
        for (int i = 0; i < 200; ++i)
            deep.append("</array>");
        QTest::newRow("deep xml") << xmlDocument(deep);
        QByteArray veryDeep;
        for (int i = 0; i < 300000; ++i)
            veryDeep.append("<dict><key>k</key>");
        QTest::newRow("very deep unclosed xml") << xmlDocument(veryDeep);
        QTest::newRow("unknown element") << xmlDocument("<array><float>1</float></array>");
        QTest::newRow("mismatched close") << xmlDocument("<array><string>x</string></dict>");
        QTest::newRow("bad integer") << xmlDocument("<integer>12a</integer>");
        QTest::newRow("bad date") << xmlDocument("<date>2013-13-01T12:00:00Z</date>");
        QTest::newRow("bad base64") << xmlDocument("<data>A*B=</data>");
        QTest::newRow("undefined entity") << xmlDocument("<string>&nbsp;</string>");
        QTest::newRow("entity declarations")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a "
                          "\"aaaa\">]><plist><string>&a;</string></plist>");
        QTest::newRow("content after the root") << xmlDocument("<string>x</string>") + "<string>y</string>";
        QTest::newRow("dictionary value without key") << xmlDocument("<dict><string>x</string></dict>");
        QTest::newRow("bplist header only") << QByteArray("bplist00");
        // A chain of 100 nested one-element arrays.
        QList<QByteArray> chain;
        for (int i = 0; i < 99; ++i)
            chain.append(arrayOf({i + 1}));
        chain.append(arrayOf({}));
        QTest::newRow("deep binary") << binaryPlist(chain);
        QTest::newRow("cyclic binary") << binaryPlist({arrayOf({0})});
        QTest::newRow("mutual cycle") << binaryPlist({arrayOf({1}), arrayOf({0})});
        // 50 levels of arrays that each hold the next one twice: 2^50 nodes once expanded.
        QList<QByteArray> bomb;
        for (int i = 0; i < 49; ++i)
            bomb.append(arrayOf({i + 1, i + 1}));
        bomb.append(QByteArray(1, static_cast<char>(0x09)));
        QTest::newRow("shared subtree bomb") << binaryPlist(bomb);
        QTest::newRow("reference outside table") << binaryPlist({arrayOf({5})});
        QTest::newRow("top outside table") << binaryPlist({arrayOf({})}, 3);
        // A string object that claims more bytes than the file has.
        QTest::newRow("overlong string") << binaryPlist({QByteArray("\x5F\x10\x7Fshort", 8)});
        QByteArray badTrailer = binaryPlist({arrayOf({})});
        badTrailer[badTrailer.size() - 1] = static_cast<char>(0xFF);
        QTest::newRow("offset table beyond the end") << badTrailer;
        // Reproduced abort: libplist asserts on a dictionary key that holds a NUL byte.
        const QByteArray one("\x10\x01", 2);
        QTest::newRow("NUL inside a key") << binaryPlist({QByteArray("\xD1\x01\x02", 3),
                                                          QByteArray("\x53"
                                                                     "a\0b",
                                                                     4),
                                                          one});
        QTest::newRow("key that is only NUL")
            << binaryPlist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x51\0", 2), one});
        QTest::newRow("NUL inside a UTF-16 key")
            << binaryPlist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x62\0a\0\0", 5), one});
        QTest::newRow("key that is no string") << binaryPlist({QByteArray("\xD1\x01\x02", 3), one, one});
        QTest::newRow("NUL key in a nested dictionary")
            << binaryPlist({arrayOf({1}), QByteArray("\xD1\x02\x03", 3), QByteArray("\x52\0k", 3), one});
    }

    void refusesBadInput() {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!VTPropertyList::fromData(bytes, &error));
        // The string starts empty, so any text in it was set by the refusing call.
        QVERIFY(!error.isEmpty());
    }

    // A UTF-16 key is read, and a NUL inside a value (ASCII or UTF-16) is no reason to fail.
    void readsBinaryKeysAndValues_data() {
        QTest::addColumn<QByteArray>("valueObject");
        QTest::newRow("ascii value with NUL") << QByteArray("\x53"
                                                            "a\0b",
                                                            4);
        QTest::newRow("utf-16 value with NUL") << QByteArray("\x63\0a\0\0\0b", 7);
    }
    void readsBinaryKeysAndValues() {
        QFETCH(QByteArray, valueObject);
        const auto value = VTPropertyList::fromData(
            binaryPlist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x63\0s\0i\0d", 7), valueObject}));
        QVERIFY(value);
        QCOMPARE(value->toMap().value("sid").typeId(), QMetaType::QString);
    }

    void acceptsNestingUpToTheLimit() {
        QByteArray xml;
        for (int i = 0; i < VTPropertyList::kMaxDepth; ++i)
            xml.append("<array>");
        for (int i = 0; i < VTPropertyList::kMaxDepth; ++i)
            xml.append("</array>");
        QVERIFY(VTPropertyList::fromData(xmlDocument(xml)));
        // One array more than the limit, with everything else unchanged, must be refused.
        QVERIFY(!VTPropertyList::fromData(xmlDocument("<array>" + xml + "</array>")));

        // Nesting hidden in a comment or CDATA does not count; self-closed containers do not nest.
        QVERIFY(VTPropertyList::fromData(xmlDocument(
            "<array><!-- <array><array> --><array/><string><![CDATA[</array>]]></string></array>")));

        QList<QByteArray> chain;
        // One link fewer than the limit, as the empty array appended below is the last level. Both
        // formats thus accept the same depth.
        for (int i = 0; i < VTPropertyList::kMaxDepth - 1; ++i)
            chain.append(arrayOf({i + 1}));
        chain.append(arrayOf({}));
        QVERIFY(VTPropertyList::fromData(binaryPlist(chain)));
        // Shared leaves (as Apple's writer uniques keys and strings) are fine.
        QVERIFY(VTPropertyList::fromData(binaryPlist({arrayOf({1, 1, 1, 1}), QByteArray("\x51x", 2)})));
    }

    // The elements readArrayFile hands over from a binary list (read from the file's bytes) are the
    // elements libplist's tree of the same file gives, for every kind of value; a file libplist
    // refuses is refused.
    void binaryArrayReadsAsLibplistDoes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QVariantList list{sampleTree(), QStringLiteral("not a dictionary"), qlonglong(7),
                          QVariantList{sampleTree()}};
        QVariantMap odd;
        odd.insert(QStringLiteral("non-BMP 🎵"), QStringLiteral("🎵 é中"));
        odd.insert(QStringLiteral("negative big"), qlonglong(-1) << 40);
        odd.insert(QStringLiteral("old date"), QDateTime::fromMSecsSinceEpoch(-123456789, Qt::UTC));
        odd.insert(QStringLiteral("fraction"), QDateTime::fromMSecsSinceEpoch(1367409600250, Qt::UTC));
        odd.insert(QStringLiteral("tiny"), 1e-300);
        list.append(odd);
        const QByteArray xml = *VTPropertyList::toXml(list);
        plist_t root = nullptr;
        plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
        QTest::newRow("libplist's own file") << libplistBinary(root);
        const QByteArray one("\x10\x01", 2);
        QTest::newRow("integers of every width") << binaryPlist(
            {arrayOf({1, 2, 3, 4, 5}), one, QByteArray("\x11\xFF\xFE", 3), QByteArray("\x12\x80\0\0\x01", 5),
             QByteArray("\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 9),
             QByteArray("\x14\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02", 17)});
        QTest::newRow("single-precision real and dates") << binaryPlist(
            {arrayOf({1, 2, 3}), QByteArray("\x22\x40\x90\0\0", 5),
             QByteArray("\x33\x41\xB0\0\0\0\x40\0\0", 9), QByteArray("\x33\xC1\xB0\0\0\0\x40\0\0", 9)});
        QTest::newRow("shared key and value, a set")
            << binaryPlist({arrayOf({1, 1, 3}), QByteArray("\xD1\x02\x02", 3), QByteArray("\x51k", 2),
                            QByteArray("\xC2\x02\x02", 3)});
        QTest::newRow("a lone surrogate")
            << binaryPlist({arrayOf({1}), QByteArray("\xD1\x02\x02", 3), QByteArray("\x62\xD8\x00\0a", 5)});
        QTest::newRow("a long string")
            << binaryPlist({arrayOf({1}), QByteArray("\x5F\x10\x14") + QByteArray(20, 'x')});
        QTest::newRow("a null") << binaryPlist({arrayOf({1}), QByteArray("\x00", 1)});
        QTest::newRow("a UID") << binaryPlist({arrayOf({1}), QByteArray("\x80\x01", 2)});
        QTest::newRow("a dictionary root")
            << binaryPlist({QByteArray("\xD1\x01\x02", 3), QByteArray("\x51k", 2), one});
    }

    void binaryArrayReadsAsLibplistDoes() {
        QFETCH(QByteArray, bytes);
        class Collect : public VTPropertyList::ArrayVisitor {
        public:
            void dictionary(Entries& entries) override {
                QVariantMap map;
                for (auto& [key, value] : entries)
                    map.insert(key, std::move(value));
                elements.append(map);
            }
            void element(QVariant&& value) override { elements.append(std::move(value)); }
            QVariantList elements;
        } collect;
        const QString path = home.path() + QStringLiteral("/list.bplist");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QString treeError;
        const auto tree = VTPropertyList::fromData(bytes, &treeError);
        QString error;
        const VTPropertyList::ArrayResult result = VTPropertyList::readArrayFile(path, collect, &error);
        if (!tree) {
            QCOMPARE(result, VTPropertyList::ArrayResult::Failed);
            QCOMPARE(error, treeError);
            return;
        }
        if (tree->metaType().id() != QMetaType::QVariantList) {
            QCOMPARE(result, VTPropertyList::ArrayResult::NotAnArray);
            return;
        }
        QVERIFY2(result == VTPropertyList::ArrayResult::Read, qPrintable(error));
        QCOMPARE(collect.elements, tree->toList());
    }

    // Random damage to valid files must give a value or an error, never a crash (run under ASan),
    // whether the whole list is read or its elements handed over.
    void survivesCorruptedFiles() {
        QVariantList list;
        for (int i = 0; i < 20; ++i)
            list.append(sampleTree());
        const QByteArray xml = *VTPropertyList::toXml(list);
        plist_t root = nullptr;
        plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &root);
        QVERIFY(root);
        const QByteArray binary = libplistBinary(root);
        const QString path = home.path() + QStringLiteral("/damaged.plist");
        struct Ignore : VTPropertyList::ArrayVisitor {
            void dictionary(Entries&) override {}
            void element(QVariant&&) override {}
        } ignore;
        QRandomGenerator random(20240501);
        for (const QByteArray& original : {xml, binary}) {
            for (int round = 0; round < 1500; ++round) {
                QByteArray damaged = original;
                const int edits = 1 + static_cast<int>(random.bounded(8));
                for (int e = 0; e < edits && damaged.size() > 8; ++e) {
                    const int at = static_cast<int>(random.bounded(damaged.size()));
                    switch (random.bounded(3)) {
                    case 0:
                        damaged[at] = static_cast<char>(random.bounded(256));
                        break;
                    case 1:
                        damaged.truncate(std::max(at, 8));
                        break;
                    default:
                        damaged.remove(at, static_cast<int>(random.bounded(16)));
                    }
                }
                QString error;
                const auto value = VTPropertyList::fromData(damaged, &error);
                QVERIFY(value || !error.isEmpty());
                // The import's reader of the same bytes, which reads binary lists itself.
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(damaged);
                file.close();
                QString arrayError;
                if (VTPropertyList::readArrayFile(path, ignore, &arrayError) ==
                    VTPropertyList::ArrayResult::Failed)
                    QVERIFY(!arrayError.isEmpty());
            }
        }
    }

    void readFileChecksTheFile() {
        QString error;
        QVERIFY(!VTPropertyList::readFile(home.path() + QStringLiteral("/missing.plist"), &error));
        QVERIFY(!VTPropertyList::readFile(home.path(), &error)); // a folder
        const QString path = home.path() + QStringLiteral("/list.plist");
        QVERIFY(VTPropertyList::writeXmlFile(path, QVariantList{QStringLiteral("x")}));
        // If reading fails, value_or() supplies an invalid QVariant, which makes the comparison
        // fail instead of dereferencing nothing.
        QCOMPARE(VTPropertyList::readFile(path).value_or(QVariant()),
                 QVariant(QVariantList{QStringLiteral("x")}));
        // The third argument limits the size in bytes, and the XML declaration alone is longer
        // than 16.
        QVERIFY(!VTPropertyList::readFile(path, &error, 16));
        // The wording shows that the size was the reason, as the same file was read without
        // trouble just before.
        QVERIFY(error.contains(QStringLiteral("larger")));
    }

    void failedWriteKeepsTheOldFile() {
        const QString path = home.path() + QStringLiteral("/keep.plist");
        QVERIFY(VTPropertyList::writeXmlFile(path, QVariantList{QStringLiteral("old")}));
        QString error;
        // An invalid QVariant has no counterpart in a property list, so the write fails although
        // the path itself is usable.
        QVERIFY(!VTPropertyList::writeXmlFile(path, QVariantList{QVariant()}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!VTPropertyList::writeXmlFile(home.path() + QStringLiteral("/no/such/folder/x.plist"),
                                              QVariantList{}, &error));
        QCOMPARE(VTPropertyList::readFile(path).value_or(QVariant()),
                 QVariant(QVariantList{QStringLiteral("old")}));
        // The failed writes must leave no partial or temporary file beside the old one.
        QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.plist")});
    }

    // XML 1.0 cannot hold most control characters, not even as references: a writer that copies
    // them makes a file that every standard reader refuses as a whole.
    void textsHoldOnlyXmlCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");
        // U+FFFD takes the place of each character that XML cannot hold, one for one: a, U+0001, b
        // reads back as a, U+FFFD, b.
        const QString r = QString(QChar(0xFFFD));
        QTest::newRow("U+0001") << QStringLiteral("a\u0001b")
                                << QStringLiteral("a") + r + QStringLiteral("b");
        QTest::newRow("U+000B") << QStringLiteral("a\u000Bb")
                                << QStringLiteral("a") + r + QStringLiteral("b");
        QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("x") << r + QStringLiteral("x");
        QTest::newRow("U+001F and U+FFFE") << QStringLiteral("\u001F\uFFFE") << r + r;
        QTest::newRow("lone surrogate")
            << QString(QChar(0xD800)) + QStringLiteral("z") << r + QStringLiteral("z");
        // A standard XML reader turns a bare carriage return into a line feed, so it survives only
        // when written as a character reference.
        QTest::newRow("tab, line feed and CR stay")
            << QStringLiteral("1\t2\n3\r4") << QStringLiteral("1\t2\n3\r4");
        // This character is a valid pair of two UTF-16 units and must not be mistaken for two lone
        // surrogates.
        QTest::newRow("astral and markup stay")
            << QStringLiteral("\U0001F3B5 <&>") << QStringLiteral("\U0001F3B5 <&>");
    }
    void textsHoldOnlyXmlCharacters() {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        const QString path = home.path() + QStringLiteral("/controls.plist");
        // The text is used as a value and as a key, since both have to be cleaned in the same way.
        const QVariantMap written{{QStringLiteral("title"), text}, {text, QStringLiteral("as a key")}};
        QString error;
        QVERIFY2(VTPropertyList::writeXmlFile(path, QVariantList{written}, &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // A standard reader takes the file.
        plist_t root = nullptr;
        plist_from_xml(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
        // The pointer stays null when libplist cannot parse the data; the message then shows the
        // file.
        QVERIFY2(root, bytes.constData());
        plist_free(root);
        // This stricter check is left out where xmllint is not installed.
        if (!QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty()) {
            QProcess lint;
            lint.start(QStringLiteral("xmllint"),
                       {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
            // Also false when the program does not start or needs more than 30 seconds, so the
            // exit code is read only after a finished run.
            QVERIFY(lint.waitForFinished(30000));
            QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());
        }
        // And so does ours, with what XML cannot hold replaced.
        const auto value = VTPropertyList::readFile(path, &error);
        QVERIFY2(value, qPrintable(error));
        const QVariantMap read = value->toList().value(0).toMap();
        QCOMPARE(read.value(QStringLiteral("title")).toString(), readBack);
        // Looked up under the replaced text, because that is the key the file now holds.
        QCOMPARE(read.value(readBack).toString(), QStringLiteral("as a key"));
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "test_property_list.moc"
