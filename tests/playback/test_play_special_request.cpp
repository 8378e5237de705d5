// Reading a "playspecial" request: what each type needs, and what makes a request none.

#include "playback/VTPlaySpecialRequest.h"

#include <QTest>

#include <climits>

using Kind = VTPlaySpecialRequest::Kind;
// Makes Kind known to QVariant's type system, which QTest relies on to carry the kind column from
// addColumn to QFETCH.
Q_DECLARE_METATYPE(Kind)

class TestPlaySpecialRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row fills all six columns, even for a refused request. There the last four are mere
    // fillers, because readsTheRequest returns before fetching them; Kind::Song in the "unknown
    // type" row therefore promises nothing.
    void readsTheRequest_data() {
        QTest::addColumn<QVariantMap>("userInfo");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("cid");
        QTest::addColumn<QString>("title");

        QTest::newRow("song") << QVariantMap{{"type", "song"}, {"start", "1478gab12g"}} << true << Kind::Song
                              << "1478gab12g" << 0 << "";
        // A numeric start is refused, not turned into the text "1478".
        QTest::newRow("song, start not text")
            << QVariantMap{{"type", "song"}, {"start", 1478}} << false << Kind::Song << "" << 0 << "";
        QTest::newRow("album from a link") << QVariantMap{{"type", "album"}, {"aid", "1403307"}} << true
                                           << Kind::Album << "1403307" << 0 << "";
        QTest::newRow("album without id")
            << QVariantMap{{"type", "album"}} << false << Kind::Album << "" << 0 << "";
        QTest::newRow("musician") << QVariantMap{{"type", "musician"}, {"musician_id", "104410"}} << true
                                  << Kind::Musician << "104410" << 0 << "";
        QTest::newRow("soundtrack") << QVariantMap{{"type", "soundtrack"}, {"soundtrack_id", "25"}} << true
                                    << Kind::Soundtrack << "25" << 0 << "";
        // The key that holds the id depends on the type, and another type's key is no fallback.
        QTest::newRow("musician id under the soundtrack key")
            << QVariantMap{{"type", "musician"}, {"soundtrack_id", "25"}} << false << Kind::Musician << ""
            << 0 << "";
        QTest::newRow("channel") << QVariantMap{{"type", "channel"}, {"cid", 61}, {"title", "Jazz"}} << true
                                 << Kind::Channel << "" << 61 << "Jazz";
        // The sign is no test of validity: -3 is accepted and kept as it is.
        QTest::newRow("negative channel id")
            << QVariantMap{{"type", "channel"}, {"cid", -3}, {"title", "Liked"}} << true << Kind::Channel
            << "" << -3 << "Liked";
        // QVariant could convert "61" to 61, but the request must be refused: a channel id has to
        // arrive as a number.
        QTest::newRow("channel id as text")
            << QVariantMap{{"type", "channel"}, {"cid", "61"}, {"title", "Jazz"}} << false << Kind::Channel
            << "" << 0 << "";
        // The cast comes before the addition, since INT_MAX + 1 in int arithmetic would overflow.
        // Cutting this value down to int could give a negative id, and negative ids are accepted,
        // so the range has to be checked first.
        QTest::newRow("channel id beyond int")
            << QVariantMap{{"type", "channel"}, {"cid", qint64(INT_MAX) + 1}, {"title", "Big"}} << false
            << Kind::Channel << "" << 0 << "";
        // A channel needs its title, while the album row above is valid without one.
        QTest::newRow("channel without title")
            << QVariantMap{{"type", "channel"}, {"cid", 61}} << false << Kind::Channel << "" << 0 << "";
        QTest::newRow("unknown type")
            << QVariantMap{{"type", "playlist"}, {"id", "1"}} << false << Kind::Song << "" << 0 << "";
        // The type is not inferred from the keys: start alone does not make a song.
        QTest::newRow("no type") << QVariantMap{{"start", "1478gab12g"}} << false << Kind::Song << "" << 0
                                 << "";
    }
    void readsTheRequest() {
        QFETCH(QVariantMap, userInfo);
        QFETCH(bool, valid);
        const auto request = VTPlaySpecialRequest::fromUserInfo(userInfo);
        QCOMPARE(request.has_value(), valid);
        if (!valid)
            return;
        QFETCH(Kind, kind);
        QFETCH(QString, id);
        QFETCH(int, cid);
        QFETCH(QString, title);
        QCOMPARE(request->kind, kind);
        QCOMPARE(request->id, id);
        QCOMPARE(request->cid, cid);
        QCOMPARE(request->title, title);
        // Holds for every valid row, the album from a link included: with only an aid there is
        // nothing for special mode to show.
        QVERIFY(!request->special);
    }

    // The album window sends what special mode shows; all of it is kept for the panel.
    void albumFromTheAlbumWindowKeepsWhatSpecialModeShows() {
        const QVariantMap userInfo{
            {"type", "album"}, {"aid", "1403307"}, {"title", "Abbey Road"}, {"artist", "The Beatles"}};
        const auto request = VTPlaySpecialRequest::fromUserInfo(userInfo);
        // QVERIFY leaves the function on failure, so an empty optional is never dereferenced
        // below.
        QVERIFY(request);
        QCOMPARE(request->kind, Kind::Album);
        QCOMPARE(request->id, QStringLiteral("1403307"));
        // The whole map is compared, so type and aid must survive along with title and artist.
        QCOMPARE(request->special, std::optional<QVariantMap>(userInfo));
    }
};

QTEST_GUILESS_MAIN(TestPlaySpecialRequest)
#include "test_play_special_request.moc"
