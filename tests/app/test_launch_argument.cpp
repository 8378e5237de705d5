// Telling links from documents on the command line and in what a later start hands over.

#include "app/VTLaunchArgument.h"

#include <QTest>

// Each table row gives an argument, the kind it must be taken for and the path it must lead to.
// classify() runs once per row and puts the same argument through kindOf, documentPath and
// forwardable, with /work/dir as the base folder.
class TestLaunchArgument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classify_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("kind");
        // Empty for links and for no argument, and also for a document without a usable local
        // path.
        QTest::addColumn<QString>("path"); // against /work/dir
        using K = VTLaunchArgument::Kind;
        QTest::newRow("nothing") << QString() << int(K::None) << QString();
        QTest::newRow("song link") << QStringLiteral("vantle://song?key=1gabcd") << int(K::Link) << QString();
        QTest::newRow("upper-case scheme stays a link (refused there)")
            << QStringLiteral("VANTLE://album?key=1") << int(K::Link) << QString();
        QTest::newRow("another scheme is a link (refused there)")
            << QStringLiteral("http://example.com/a.vtsong") << int(K::Link) << QString();
        QTest::newRow("absolute path") << QStringLiteral("/home/me/My Songs/a.vtsong") << int(K::Document)
                                       << QStringLiteral("/home/me/My Songs/a.vtsong");
        // The ".." is resolved, not kept: /work/dir/../x becomes /work/x.
        QTest::newRow("relative path") << QStringLiteral("../x/mine.vtrecord") << int(K::Document)
                                       << QStringLiteral("/work/x/mine.vtrecord");
        QTest::newRow("file URL, escapes decoded")
            << QStringLiteral("file:///tmp/My%20Record.vtrecord") << int(K::Document)
            << QStringLiteral("/tmp/My Record.vtrecord");
        // Kind and path are separate answers: this stays a Document although its path is empty, so
        // a caller has to check both.
        QTest::newRow("file URL of another host")
            << QStringLiteral("file://elsewhere/tmp/a.vtsid") << int(K::Document) << QString();
        // A slash comes before the colon, so "./a" cannot be a scheme. The "./" is gone from the
        // resulting path.
        QTest::newRow("a file name with a colon later on")
            << QStringLiteral("./a:b.vtsong") << int(K::Document) << QStringLiteral("/work/dir/a:b.vtsong");
    }
    void classify() {
        QFETCH(QString, argument);
        QFETCH(int, kind);
        QFETCH(QString, path);
        QCOMPARE(int(VTLaunchArgument::kindOf(argument)), kind);
        QCOMPARE(VTLaunchArgument::documentPath(argument, QStringLiteral("/work/dir")), path);
        const QString forwarded = VTLaunchArgument::forwardable(argument, QStringLiteral("/work/dir"));
        // Documents are forwarded as absolute paths, so "../x/mine.vtrecord" goes out as
        // /work/x/mine.vtrecord and no longer depends on the sender's folder. Links and the empty
        // argument pass through unchanged.
        QCOMPARE(forwarded, kind == int(VTLaunchArgument::Kind::Document) ? path : argument);
    }
};

QTEST_GUILESS_MAIN(TestLaunchArgument)
#include "test_launch_argument.moc"
