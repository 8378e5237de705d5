// The tray icon with Debian's StatusNotifierItem host on a private X display and session bus:
// status-notifier-watcher and gtk-sni-tray-standalone (a bar along the top, icons at its end)
// run before the program; the item registers, the host shows it, a click on it opens the panel
// inside the screen; after the watcher and the host restart, the item registers again and a click
// opens the panel again. The build's desktop plugin wired as the program wires it, the demo
// station. Screenshots go to the build folder (test-artifacts/) for people to look at.

#include "VTDesktopSession.h"
#include "VTTestHome.h"

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "app/VTDesktop.h"
#include "app/VTDesktopPlugin.h"
#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "panel/VTPanelWindowController.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

void screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("VANTLE_BINARY_DIR") + QStringLiteral("/test-artifacts");
    QDir().mkpath(folder);
    QProcess::execute(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"), folder + QLatin1Char('/') + name});
}

bool watcherRuns() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.kde.StatusNotifierWatcher"));
}

// The items the watcher holds (each names our bus name, perhaps with a path after it).
QStringList registeredItems() {
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"));
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

bool holdsOurs(const QStringList& items) {
    const QString ours =
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    for (const QString& item : items)
        if (item.startsWith(ours) || item.startsWith(QDBusConnection::sessionBus().baseService()))
            return true;
    return false;
}
} // namespace

class TestTraySniHost : public QObject {
    Q_OBJECT
public:
    TestTraySniHost(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home)
        : app_(app), plugin_(plugin), home_(home) {}

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        startHost();
        QString error;
        QVERIFY2(session_.start(&error), qPrintable(error));
    }

    void cleanupTestCase() {
        session_.stop();
        stopHost();
    }

    void theHostShowsTheItemAndAClickOpensThePanel() {
        QTRY_VERIFY_WITH_TIMEOUT(holdsOurs(registeredItems()), 20000);
        clickTheIcon();
    }

    void afterTheHostRestartsTheItemIsThereAgain() {
        stopHost();
        QTRY_VERIFY_WITH_TIMEOUT(!watcherRuns(), 20000);
        startHost();
        QTRY_VERIFY_WITH_TIMEOUT(holdsOurs(registeredItems()), 20000);
        clickTheIcon();
    }

private:
    void startHost() {
        watcher_.start(QStringLiteral("status-notifier-watcher"), {});
        QVERIFY2(watcher_.waitForStarted(10000), "status-notifier-watcher runs");
        QTRY_VERIFY_WITH_TIMEOUT(watcherRuns(), 20000);
        host_.start(QStringLiteral("gtk-sni-tray-standalone"),
                    {QStringLiteral("--top"), QStringLiteral("--end")});
        QVERIFY2(host_.waitForStarted(10000), "gtk-sni-tray-standalone runs");
    }

    void stopHost() {
        for (QProcess* process : {&host_, &watcher_}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // The host puts the one icon at the end of its bar along the top of the screen.
    void clickTheIcon() {
        // Back under the icon, closed (the ordinary window of a long gap without a tray is gone).
        QTRY_VERIFY_WITH_TIMEOUT(VTDesktopSession::topLevelNamed(QStringLiteral("VTPanel")), 20000);
        QWidget* panel = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanel"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 10000);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPoint icon(screen.right() - 12, screen.top() + 12);
        // A click the host has not laid out yet is lost, as it would be for a person, who clicks again.
        for (int attempt = 0; attempt < 10 && !panel->isVisible(); ++attempt) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(icon.x()),
                               QString::number(icon.y()), QStringLiteral("click"), QStringLiteral("1")});
            (void)QTest::qWaitFor([panel] { return panel->isVisible(); }, 3000);
        }
        QVERIFY(panel->isVisible());
        QTRY_VERIFY(screen.contains(panel->frameGeometry()));
        screenshot(QStringLiteral("sni-host-panel.png"));
        // Closed again by the toggle (a click elsewhere would do as well).
        VTPanelWindowController::sharedWindowController().togglePanel(true);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 10000);
    }

    VTApp& app_;
    VTDesktopPlugin& plugin_;
    VTTestHome& home_;
    QProcess watcher_;
    QProcess host_;
    VTDesktopSession session_{app_, plugin_, home_};
};

int main(int argc, char** argv) {
    return VTDesktopSession::run<TestTraySniHost>(argc, argv);
}

#include "test_tray_sni_host.moc"
