// The vantle executable with a display (a private X server): it chooses the desktop mode (a
// QApplication with the tray icon and the X11 shortcut binder), plays as headless does, and ends
// cleanly on SIGTERM.

#include "VTFakeStation.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QFile>
#include <QTest>

class TestVantleGui : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFile::exists(VTVantleProcess::executable()), "VANTLE_EXE names the vantle executable");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
    }

    void playsWithADisplay() {
        VTFakeStation station({{QStringLiteral("4001"), QStringLiteral("a1b2"), QStringLiteral("Desk Song"),
                                QStringLiteral("Desk Artist"), QStringLiteral("Desk Album"), 30.0}});
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Desk Song - Desk Artist <Desk Album>"), 15000)
                      .isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QVERIFY(
            !vantle.standardOutput().section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("headless")));
        QCOMPARE(vantle.terminate(), 0);
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestVantleGui)
#include "test_vantle_gui.moc"
