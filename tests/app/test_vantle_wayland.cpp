// A Wayland session where Qt has no Wayland plugin (qt6-wayland is not installed here): the real
// vantle runs through XWayland when an X display answers, headless when none does, and says why
// once on standard error. The compositor is a listening socket of the test's own: the program
// only checks that WAYLAND_DISPLAY answers before it picks the platform.

#include "VTFakeStation.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QDir>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QProcessEnvironment>
#include <QTest>

namespace {
const QList<VTFakeStation::Song> kSongs = {
    {QStringLiteral("1001"), QStringLiteral("a1b2"), QStringLiteral("Song A"), QStringLiteral("Artist A"),
     QStringLiteral("Album A"), 30.0},
};
} // namespace

class TestVantleWayland : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
        if (!platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            QSKIP("Qt's Wayland plugin is installed here");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
    }

    void withoutTheWaylandPlugin_data() {
        QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, empty: unset
        QTest::addColumn<bool>("withX");
        QTest::addColumn<QString>("said");
        QTest::newRow("XWayland") << QString() << true << QStringLiteral("running through XWayland");
        QTest::newRow("wayland asked, XWayland")
            << QStringLiteral("wayland") << true << QStringLiteral("running through XWayland");
        QTest::newRow("no X display: headless") << QString() << false << QStringLiteral("playing headless");
    }

    void withoutTheWaylandPlugin() {
        QFETCH(QString, platform);
        QFETCH(bool, withX);
        QFETCH(QString, said);
        VTTestHome home;
        QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        QLocalServer compositor;
        QVERIFY(compositor.listen(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/wayland-test")));

        VTFakeStation station(kSongs);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
        if (platform.isEmpty())
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (!withX)
            environment.remove(QStringLiteral("DISPLAY"));
        VTVantleProcess vantle;
        vantle.setEnvironment(environment);
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Song A"), 20000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QCOMPARE(vantle.standardError().count(said), 1);
        QCOMPARE(
            vantle.standardOutput().section(QLatin1Char('\n'), 0, 0).endsWith(QStringLiteral("(headless)")),
            !withX);
        QCOMPARE(vantle.terminate(), 0);
    }
};

QTEST_GUILESS_MAIN(TestVantleWayland)
#include "test_vantle_wayland.moc"
