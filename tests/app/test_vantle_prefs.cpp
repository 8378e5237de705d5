// The vantle executable on a private X display opens its preference window through the
// showPreference path the tray menu uses, here reached by its global shortcut.

#include "VTFakeStation.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {
// The ids of visible windows whose title is exactly `title`.
QString visibleWindowsTitled(const QString& title) {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QLatin1Char('^') + title + QLatin1Char('$')});
    search.waitForFinished(10000);
    return QString::fromLatin1(search.readAllStandardOutput()).trimmed();
}
} // namespace

class TestVantlePrefs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFile::exists(VTVantleProcess::executable()), "VANTLE_EXE names the vantle executable");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
    }

    void shortcutOpensTheGeneralPanel() {
        VTFakeStation station({{QStringLiteral("4001"), QStringLiteral("a1b2"), QStringLiteral("Pref Song"),
                                QStringLiteral("Pref Artist"), QStringLiteral("Pref Album"), 30.0}});
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        // Playing means the start-up has bound the shortcuts.
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Pref Song"), 20000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QVERIFY(visibleWindowsTitled(QStringLiteral("General")).isEmpty());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("key"), QStringLiteral("super+alt+p")}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsTitled(QStringLiteral("General")).isEmpty(), 15000);
        QCOMPARE(vantle.terminate(), 0);
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestVantlePrefs)
#include "test_vantle_prefs.moc"
