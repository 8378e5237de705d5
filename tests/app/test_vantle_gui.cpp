// The vantle executable with a display (a private X server): it chooses the desktop mode (a
// QApplication with the tray icon and the X11 shortcut binder), plays as headless does, and ends
// cleanly on SIGTERM.

#include "VTFakeStation.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include "base/VTPropertyList.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

namespace {
QByteArray readMaps(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/maps").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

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
        // The widgets come from the desktop plugin beside the executable.
        const QByteArray maps = readMaps(vantle.pid());
        QVERIFY2(maps.contains("/vantle-desktop.so"), maps.constData());
        QVERIFY(maps.contains("/libQt6Widgets.so"));
        QVERIFY(!vantle.standardError().contains(QStringLiteral("desktop plugin")));
        QCOMPARE(vantle.terminate(), 0);
    }

    // A song shortcut handed to the running program by a later start opens in its album window.
    void documentFromALaterStartOpensInTheRunningOne() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        VTFakeStation station(
            {{QStringLiteral("4002"), QStringLiteral("c3d4"), QStringLiteral("Shortcut Song"),
              QStringLiteral("Desk Artist"), QStringLiteral("Desk Album"), 30.0}});
        VTVantleProcess vantle;
        QVERIFY(vantle.start({QStringLiteral("--config"), station.writeConfig(home.path())}));
        QVERIFY2(!vantle.waitForLine(QStringLiteral("Playing: Shortcut Song"), 15000).isNull(),
                 qPrintable(vantle.standardOutput() + vantle.standardError()));
        const QString path = home.path() + QStringLiteral("/My Song.vtsong");
        QVERIFY(VTPropertyList::writeXmlFile(
            path, QVariantMap{{QStringLiteral("sid"), QStringLiteral("4002")},
                              {QStringLiteral("title"), QStringLiteral("Shortcut Song")},
                              {QStringLiteral("albumtitle"), QStringLiteral("Shortcut Album")}}));
        QString output;
        QCOMPARE(VTVantleProcess::runOnce({QUrl::fromLocalFile(path).toString()}, &output), 0);
        QVERIFY2(output.contains(QStringLiteral("the file was handed to it")), qPrintable(output));
        // The running program shows it: a window titled after the album.
        auto windowShown = [] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                     QStringLiteral("Shortcut Album")});
            return search.waitForFinished(10000) && search.exitCode() == 0 &&
                   !search.readAllStandardOutput().trimmed().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(), 15000);
        QCOMPARE(vantle.terminate(), 0);
    }

private:
    VTTestHome home;
};

QTEST_GUILESS_MAIN(TestVantleGui)
#include "test_vantle_gui.moc"
