// The record browser's compact table: order, texts kept exactly (Latin-1 songs in one byte a
// character, others in UTF-16), and the filter's case-insensitive matching across both.

#include "gui/VTSongTable.h"

#include <QTest>

namespace {
// Builds a table with one row a title, the other texts being the same in each row. Dates count up
// from 1000, so the last title is the newest and stands in row 0 after the sort: titles A, B, C
// are read back as C, B, A.
VTSongTable tableOf(const QStringList& titles) {
    VTSongTable table;
    qint64 date = 1000;
    for (const QString& title : titles) {
        // The sid is the date as text, taken before date++ below, so the first title has sid 1000
        // and date 1000.
        const QString sid = QString::number(date);
        VTPlayRecordHandler::SongFields fields{sid,
                                               QStringLiteral("ab12"),
                                               title,
                                               QStringLiteral("Artist"),
                                               QStringLiteral("Album"),
                                               QStringLiteral("http://127.0.0.1:9/c.jpg"),
                                               date++};
        table.append(fields);
    }
    table.sortByDateDescending();
    return table;
}
} // namespace

class TestSongTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textsComeBackAsTheyWent_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("ASCII") << QStringLiteral("Harbour Lights");
        QTest::newRow("Latin-1") << QStringLiteral("Café Müller ß");
        QTest::newRow("Chinese") << QStringLiteral("夜空中最亮的星");
        // The micro sign U+00B5 fits in one Latin-1 byte, but case folding turns it into the Greek
        // mu U+03BC, which does not. The stored text must come back unfolded.
        QTest::newRow("micro sign folds outside Latin-1") << QStringLiteral("µ-Ziq");
        // U+1F3B5 takes two UTF-16 units, and both must survive.
        QTest::newRow("astral") << QStringLiteral("\U0001F3B5 song");
        QTest::newRow("empty") << QString();
    }
    void textsComeBackAsTheyWent() {
        QFETCH(QString, title);
        const VTSongTable table = tableOf({title});
        QCOMPARE(table.text(0, VTSongTable::Title), title);
        // The other fields are read too, since a title of another length or encoding must not
        // shift its neighbours.
        QCOMPARE(table.text(0, VTSongTable::Artist), QStringLiteral("Artist"));
        QCOMPARE(table.text(0, VTSongTable::Ssid), QStringLiteral("ab12"));
        QVERIFY(table.hasSid(0, QStringLiteral("1000")));
        QCOMPARE(table.text(0, VTSongTable::Picture), QStringLiteral("http://127.0.0.1:9/c.jpg"));
    }

    void filterMatchesAcrossEncodings_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("titles");
        // Expected titles are listed newest first, the reverse of this list. The test function
        // builds its table from a copy of the list, so the two must stay the same.
        const QStringList titles{QStringLiteral("Harbour Lights"), QStringLiteral("Café Müller"),
                                 QStringLiteral("夜空 Night"), QStringLiteral("µ-Ziq")};
        QTest::newRow("ASCII, any case")
            << QStringLiteral("NIGHT") << QStringList{QStringLiteral("夜空 Night")};
        QTest::newRow("Latin-1 folded")
            << QStringLiteral("MÜLLER") << QStringList{QStringLiteral("Café Müller")};
        QTest::newRow("Chinese") << QStringLiteral("夜") << QStringList{QStringLiteral("夜空 Night")};
        QTest::newRow("micro sign") << QStringLiteral("µ") << QStringList{QStringLiteral("µ-Ziq")};
        // The picture address of every row contains an "h", so a filter that searched it would
        // return all four rows here.
        QTest::newRow("in several, newest first")
            << QStringLiteral("h")
            << QStringList{QStringLiteral("夜空 Night"), QStringLiteral("Harbour Lights")};
        QTest::newRow("artist field")
            << QStringLiteral("artist") << QStringList{titles[3], titles[2], titles[1], titles[0]};
        // "Harbour Lights" is followed by the artist "Artist". Were the fields searched as one
        // joined text, this would match.
        QTest::newRow("not across fields") << QStringLiteral("lightsartist") << QStringList{};
    }
    void filterMatchesAcrossEncodings() {
        QFETCH(QString, typed);
        QFETCH(QStringList, titles);
        const QStringList all{QStringLiteral("Harbour Lights"), QStringLiteral("Café Müller"),
                              QStringLiteral("夜空 Night"), QStringLiteral("µ-Ziq")};
        const VTSongTable table = tableOf(all);
        QStringList found;
        for (const qsizetype row : table.rowsMatching(typed))
            found.append(table.text(row, VTSongTable::Title));
        QCOMPARE(found, titles);
        // Narrowing from a shorter text gives the same.
        const QList<qsizetype> wider = table.rowsMatching(typed.left(1));
        QStringList narrowed;
        for (const qsizetype row : table.rowsMatching(typed, &wider))
            narrowed.append(table.text(row, VTSongTable::Title));
        QCOMPARE(narrowed, titles);
    }
};

// The table needs no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSongTable)
#include "test_song_table.moc"
