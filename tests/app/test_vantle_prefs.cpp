// The vantle executable on a private X display with a window manager opens its preference window
// through the showPreference path the tray menu uses, here reached by its global shortcut, and
// brings it to the front while another program is active; a window closed by the window manager
// (Alt+F4) leaves the shortcuts working.

#include "VTFakeStation.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

namespace {
// The preference window's title on its General panel (the tests run in English).
const QString kGeneralTitle = QStringLiteral("Vantle Preferences — General");

QString activeWindowName() {
    QProcess active;
    active.start(QStringLiteral("xdotool"),
                 {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    active.waitForFinished(10000);
    return QString::fromUtf8(active.readAllStandardOutput()).trimmed();
}

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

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

    void init() {
        // A window manager decides which window is active, as on a desktop.
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager_.waitForStarted());
        // Another program, active before Vantle opens its window.
        QImage picture(200, 120, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(home.path() + QStringLiteral("/other.png")));
        other_.start(QStringLiteral("display"), {QStringLiteral("-title"), QStringLiteral("OtherApp"),
                                                 home.path() + QStringLiteral("/other.png")});
        QVERIFY(other_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(activateOther(), 40000);
    }

    void cleanup() {
        for (QProcess* process : {&other_, &windowManager_}) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished();
        }
    }

    void shortcutOpensTheGeneralPanel() {
        VTFakeStation station({{QStringLiteral("4001"), QStringLiteral("a1b2"), QStringLiteral("Pref Song"),
                                QStringLiteral("Pref Artist"), QStringLiteral("Pref Album"), 30.0}});
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        // Playing means the start-up has bound the shortcuts.
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Pref Song"), 20000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        // No tray here: a moment after the start the panel becomes a window of its own ("Vantle"),
        // shown and activated; once it is there it cannot take the activation from the preferences.
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsTitled(QStringLiteral("Vantle")).isEmpty(), 20000);
        QVERIFY(visibleWindowsTitled(kGeneralTitle).isEmpty());
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("key"), QStringLiteral("super+alt+p")}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsTitled(kGeneralTitle).isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowName(), kGeneralTitle, 15000);

        // The window stays open behind the other program; the shortcut brings it to the front.
        QTRY_VERIFY_WITH_TIMEOUT(activateOther(), 15000);
        QVERIFY(!visibleWindowsTitled(kGeneralTitle).isEmpty());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+p")}));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowName(), kGeneralTitle, 15000);
        QCOMPARE(vantle.terminate(), 0);
    }

    // Alt+F4 sent to the window: the window manager closes it while the chord is still down. The
    // window goes, and afterwards the shortcuts still open it and the panel.
    void altF4ClosesAndEverythingOpensAgain() {
        VTFakeStation station({{QStringLiteral("4002"), QStringLiteral("a1b3"), QStringLiteral("Close Song"),
                                QStringLiteral("Close Artist"), QStringLiteral("Close Album"), 30.0}});
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Close Song"), 20000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+p")}));
        QTRY_COMPARE_WITH_TIMEOUT(activeWindowName(), kGeneralTitle, 15000);
        const QString window = visibleWindowsTitled(kGeneralTitle);
        QVERIFY(!window.isEmpty());

        // xdotool's own status is not the point: it fails when the window is gone before the keys
        // are released.
        xdotool({QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("alt+F4")});
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindowsTitled(kGeneralTitle).isEmpty(), 15000);

        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+p")}));
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsTitled(kGeneralTitle).isEmpty(), 15000);
        QVERIFY(visibleWindowsTitled(QStringLiteral("Vantle")).isEmpty());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("super+alt+slash")}));
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsTitled(QStringLiteral("Vantle")).isEmpty(), 15000);
        const int status = vantle.terminate();
        QVERIFY2(status == 0, qPrintable(vantle.standardOutput() + vantle.standardError()));
    }

private:
    // Asks the window manager to activate the other program's window (once both are up); true
    // when it is the active one.
    static bool activateOther() {
        xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^OtherApp$"),
                 QStringLiteral("windowactivate")});
        return activeWindowName() == QLatin1String("OtherApp");
    }

    VTTestHome home;
    QProcess windowManager_;
    QProcess other_;
};

QTEST_GUILESS_MAIN(TestVantlePrefs)
#include "test_vantle_prefs.moc"
