// The vantle executable as a screen reader finds it: on a private X display with a window manager
// and a tray host, its private session bus carrying the accessibility bus, the demo station behind
// it. tests/app/vantle_accessibility.py reads the program through AT-SPI (pyatspi) and drives it
// with real input (xdotool); each row below is one of its checks, run in this order on the one
// running program (the account check logs in, so it comes last).

#include "VTStationProcess.h"
#include "VTTestHome.h"
#include "VTVantleProcess.h"

#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// The demo account's password and the captcha's text, fixed for this run.
const QString kPassword = QStringLiteral("a11y-secret");
const QString kCaptcha = QStringLiteral("READER");

QString script() {
    return qEnvironmentVariable("VANTLE_SOURCE_DIR") + QStringLiteral("/tests/app/vantle_accessibility.py");
}

void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished();
}
} // namespace

class TestVantleAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFile::exists(VTVantleProcess::executable()), "VANTLE_EXE names the vantle executable");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        QVERIFY2(QFile::exists(kBusLauncher), "at-spi2-core is installed");
        QVERIFY2(QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) == 0,
                 "python3-pyatspi is installed");

        // The accessibility bus of this session, and the desktop around the program.
        busLauncher_.start(kBusLauncher, {QStringLiteral("--launch-immediately")});
        QVERIFY(busLauncher_.waitForStarted());
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY(windowManager_.waitForStarted());
        trayer_.start(QStringLiteral("trayer"),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                       QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY(trayer_.waitForStarted());

        const QString config = home_.path() + QStringLiteral("/station.json");
        // Songs of three minutes, so a check mostly reads one song; the station makes them as it
        // starts, which takes a while on a loaded machine.
        QVERIFY(station_.start(
            {QStringLiteral("--song-seconds"), QStringLiteral("180"), QStringLiteral("--state"),
             home_.path() + QStringLiteral("/station-state.json"), QStringLiteral("--password"), kPassword,
             QStringLiteral("--captcha"), kCaptcha, QStringLiteral("--write-config"), config},
            180000));
        // "vantle-station: demo account of this local station only: <alias>, password <password>"
        alias_ = station_.outputValue(QStringLiteral("demo account of this local station only: "))
                     .section(QLatin1Char(','), 0, 0)
                     .trimmed();
        QVERIFY2(!alias_.isEmpty(), qPrintable(station_.output()));

        // No desktop notices: a notice over the panel would take the clicks meant for it.
        VTSettings::shared().setValue(VTSettingKeys::kEnableNotification, 0);
        VTSettings::shared().sync();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        vantle_.setEnvironment(environment);
        QVERIFY(vantle_.start({QStringLiteral("--config"), config}));
        QVERIFY2(!vantle_.waitForLine(QStringLiteral("Playing: "), 60000).isNull(),
                 qPrintable(vantle_.standardOutput() + vantle_.standardError()));
    }

    void cleanupTestCase() {
        if (vantle_.isRunning())
            QCOMPARE(vantle_.terminate(), 0);
        station_.stop();
        for (QProcess* process : {&trayer_, &windowManager_, &busLauncher_})
            stopProcess(*process);
    }

    void reads_data() {
        QTest::addColumn<QString>("check");
        // The panel, its song lines and its role; every control named.
        QTest::newRow("panel") << QStringLiteral("panel");
        QTest::newRow("channel menus") << QStringLiteral("channel-menus");
        QTest::newRow("tray menu") << QStringLiteral("tray-menu");
        // Before the login, which starts another song.
        QTest::newRow("album window") << QStringLiteral("album-window");
        // Every place of the preference window; the bit-rate box and its list.
        QTest::newRow("preference places") << QStringLiteral("preferences");
        QTest::newRow("login error") << QStringLiteral("login-error");
        QTest::newRow("account name") << QStringLiteral("account");
    }

    void reads() {
        QFETCH(QString, check);
        QVERIFY2(vantle_.isRunning(), qPrintable(vantle_.standardError()));
        QProcess reader;
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start(kPython, {script(), check, QStringLiteral("--pid"), QString::number(vantle_.pid()),
                               QStringLiteral("--alias"), alias_, QStringLiteral("--password"), kPassword,
                               QStringLiteral("--captcha"), kCaptcha});
        QVERIFY(reader.waitForStarted());
        // The script has its own deadline for each thing it waits for.
        QVERIFY(reader.waitForFinished(150000));
        const QString output = QString::fromUtf8(reader.readAll());
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0, qPrintable(output));
    }

private:
    VTTestHome home_;
    QProcess busLauncher_;
    QProcess windowManager_;
    QProcess trayer_;
    VTStationProcess station_;
    VTVantleProcess vantle_;
    QString alias_;
};

QTEST_GUILESS_MAIN(TestVantleAccessibility)
#include "test_vantle_accessibility.moc"
