// The threshold table: which played songs are listens.

#include "scrobble/VTListenRules.h"

#include <QtTest>

// Pins the rules that decide whether a played song becomes a listen, how an advertisement is
// recognised, and what a listen built from a song record holds. The first two are table-driven:
// QtTest runs the _data slot, then calls the slot of the same name once per row, which fetches its
// columns by name. Each call builds its own input, so rows can be added or reordered freely.
class TestListenRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void advertisementIsTheTextT_data();
    void advertisementIsTheTextT();
    void listenOfARecord();
};

void TestListenRules::table_data() {
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("played");
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("advertisement");
    QTest::addColumn<bool>("fadeOnly");
    QTest::addColumn<bool>("listen");

    // The stop reason travels through the table as an int and table() casts it back, so the column
    // and its QFETCH must keep the same type.
    const int ended = static_cast<int>(VTSongStop::Ended);
    const int skipped = static_cast<int>(VTSongStop::Skipped);
    const int banned = static_cast<int>(VTSongStop::Banned);
    const int exited = static_cast<int>(VTSongStop::Interrupted);
    QTest::newRow("ended") << 200.0 << 200.0 << ended << false << false << true;
    QTest::newRow("ended, 31 s") << 31.0 << 31.0 << ended << false << false << true;
    // The length limit is exclusive: 31 s makes a listen, exactly 30 s does not, although both
    // songs played to their end.
    QTest::newRow("ended, exactly 30 s") << 30.0 << 30.0 << ended << false << false << false;
    QTest::newRow("ended, 10 s") << 10.0 << 10.0 << ended << false << false << false;
    // Half is inclusive: of 200 s, 100 s is enough and 99.5 s in the next row is not.
    QTest::newRow("skipped at half") << 200.0 << 100.0 << skipped << false << false << true;
    QTest::newRow("skipped just before half") << 200.0 << 99.5 << skipped << false << false << false;
    QTest::newRow("skipped at once") << 200.0 << 0.0 << skipped << false << false << false;
    // Half of 1200 s would be 600 s, but 240 s is enough for a long song; 239 s is not.
    QTest::newRow("long song skipped at 4 min") << 1200.0 << 240.0 << skipped << false << false << true;
    QTest::newRow("long song skipped before 4 min") << 1200.0 << 239.0 << skipped << false << false << false;
    // 20 s is past half of 30 s, so it is the length limit that must refuse this one.
    QTest::newRow("short song skipped at half") << 30.0 << 20.0 << skipped << false << false << false;
    QTest::newRow("exit after half") << 200.0 << 150.0 << exited << false << false << true;
    QTest::newRow("exit before half") << 200.0 << 50.0 << exited << false << false << false;
    // 190 of 200 s is far past half, so the ban has to outweigh the time played.
    QTest::newRow("banned after it played") << 200.0 << 190.0 << banned << false << false << false;
    QTest::newRow("advertisement ended") << 200.0 << 200.0 << ended << true << false << false;
    QTest::newRow("advertisement skipped late") << 200.0 << 150.0 << skipped << true << false << false;
    QTest::newRow("heard only as a fade") << 200.0 << 150.0 << skipped << false << true << false;
    // A bare half test would accept this row, since 150 is more than half of 0.
    QTest::newRow("unknown length") << 0.0 << 150.0 << skipped << false << false << false;
}

void TestListenRules::table() {
    QFETCH(double, length);
    QFETCH(double, played);
    QFETCH(int, how);
    QFETCH(bool, advertisement);
    QFETCH(bool, fadeOnly);
    QFETCH(bool, listen);
    VTListenRules::Facts facts;
    facts.lengthSeconds = length;
    facts.playedSeconds = played;
    facts.how = static_cast<VTSongStop>(how);
    facts.advertisement = advertisement;
    facts.heardOnlyAsFade = fadeOnly;
    QCOMPARE(VTListenRules::isListen(facts), listen);
}

void TestListenRules::advertisementIsTheTextT_data() {
    QTest::addColumn<QVariant>("subtype");
    QTest::addColumn<bool>("advertisement");
    QTest::newRow("T") << QVariant(QStringLiteral("T")) << true;
    QTest::newRow("empty") << QVariant(QString()) << false;
    QTest::newRow("lower-case t") << QVariant(QStringLiteral("t")) << false;
    // The value comes as a QVariant and need not be text, so another type must give false.
    QTest::newRow("number") << QVariant(1) << false;
}

void TestListenRules::advertisementIsTheTextT() {
    QFETCH(QVariant, subtype);
    QFETCH(bool, advertisement);
    QCOMPARE(VTListenRules::isAdvertisement({{QStringLiteral("subtype"), subtype}}), advertisement);
}

void TestListenRules::listenOfARecord() {
    const QVariantMap info{
        {QStringLiteral("artist"), QStringLiteral("A")},
        {QStringLiteral("title"), QStringLiteral("T")},
        {QStringLiteral("albumtitle"), QStringLiteral("R")},
        {QStringLiteral("albumLocation"), QStringLiteral("https://music.example/subject/1/")},
        {QStringLiteral("length"), 215000.0}};
    // The record counts in milliseconds and the player in seconds: 215000.0 becomes 215.0, and the
    // player's 3.0 is passed over because the record has a length.
    const double length = VTListenRules::lengthSeconds(info, 3.0);
    QCOMPARE(length, 215.0);
    const VTListen listen = VTListenRules::listenOf(info, length, 1700000000);
    QCOMPARE(listen.artist, QStringLiteral("A"));
    QCOMPARE(listen.track, QStringLiteral("T"));
    QCOMPARE(listen.release, QStringLiteral("R"));
    QCOMPARE(listen.originUrl, QStringLiteral("https://music.example/subject/1/"));
    QCOMPARE(listen.durationMs, 215000);
    QCOMPARE(listen.listenedAt, 1700000000);
    // Without a record length the player's duration counts.
    QCOMPARE(VTListenRules::lengthSeconds({}, 61.5), 61.5);
}

QTEST_GUILESS_MAIN(TestListenRules)
#include "test_listen_rules.moc"
