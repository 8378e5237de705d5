#include "service/VTUrlEncoding.h"

#include <QTest>

Q_DECLARE_METATYPE(VTParams)

using HistoryMap = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(HistoryMap)

class TestUrlEncoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urlEncoded_data() {
        QTest::addColumn<VTParams>("map");
        QTest::addColumn<QString>("expected");
        const QString k = QStringLiteral("k");
        QTest::newRow("history value")
            << VTParams{{QStringLiteral("h"), QStringLiteral("1:s|2:e")}} << "h=1:s%7C2:e";
        // A value can never add a parameter: "&" and "=" inside it are escaped.
        QTest::newRow("space, & and = escaped in a value")
            << VTParams{{k, QStringLiteral("a b&c=d")}} << "k=a%20b%26c%3Dd";
        QTest::newRow("spliced parameters stay one value")
            << VTParams{{QStringLiteral("context"), QStringLiteral("channel:0|subject_id:1&kbps=192")},
                        {QStringLiteral("type"), QStringLiteral("n")}}
            << "context=channel:0%7Csubject_id:1%26kbps%3D192&type=n";
        QTest::newRow("utf-8 bytes in upper-case hex")
            << VTParams{{k, QStringLiteral("\u00e9")}} << "k=%C3%A9";
        QTest::newRow("percent sign") << VTParams{{k, QStringLiteral("100%")}} << "k=100%25";
        QTest::newRow("query-allowed set unchanged but & and =")
            << VTParams{{k, QStringLiteral("-._~!$&'()*+,;=:/?@")}} << "k=-._~!$%26'()*+,;%3D:/?@";
        QTest::newRow("other ascii escaped")
            << VTParams{{k, QStringLiteral("\"#<>[]\\^`{}|")}} << "k=%22%23%3C%3E%5B%5D%5C%5E%60%7B%7D%7C";
        QTest::newRow("key escaped too") << VTParams{{QStringLiteral("a key"), 1}} << "a%20key=1";
        QTest::newRow("invalid variant is null") << VTParams{{k, QVariant()}} << "k=%3Cnull%3E";
        QTest::newRow("nullptr variant is null")
            << VTParams{{k, QVariant::fromValue(nullptr)}} << "k=%3Cnull%3E";
        QTest::newRow("empty text is not null") << VTParams{{k, QString()}} << "k=";
        QTest::newRow("negative int") << VTParams{{k, -42}} << "k=-42";
        QTest::newRow("negative long long") << VTParams{{k, qint64(-9000000000LL)}} << "k=-9000000000";
        QTest::newRow("large unsigned")
            << VTParams{{k, quint64(18000000000000000000ULL)}} << "k=18000000000000000000";
        QTest::newRow("order kept, not sorted")
            << VTParams{{QStringLiteral("type"), QStringLiteral("n")},
                        {QStringLiteral("channel"), 0},
                        {QStringLiteral("from"), QStringLiteral("mainsite")}}
            << "type=n&channel=0&from=mainsite";
        QTest::newRow("empty map") << VTParams{} << "";
    }
    void urlEncoded() {
        QFETCH(VTParams, map);
        QFETCH(QString, expected);
        QCOMPARE(urlEncodedString(map), expected);
    }

    void history_data() {
        QTest::addColumn<HistoryMap>("map");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << HistoryMap{} << "";
        QTest::newRow("one entry") << HistoryMap{{QStringLiteral("123"), QStringLiteral("e")}} << "123:e";
        QTest::newRow("two entries in order") << HistoryMap{{QStringLiteral("9"), QStringLiteral("s")},
                                                            {QStringLiteral("1"), QStringLiteral("e")}}
                                              << "9:s|1:e";
        QTest::newRow("nothing escaped")
            << HistoryMap{{QStringLiteral("a b"), QStringLiteral("|:%")}} << "a b:|:%";
    }
    void history() {
        QFETCH(HistoryMap, map);
        QFETCH(QString, expected);
        QCOMPARE(hString(map), expected);
    }
};

QTEST_GUILESS_MAIN(TestUrlEncoding)
#include "test_url_encoding.moc"
