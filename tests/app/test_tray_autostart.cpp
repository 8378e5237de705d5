// Started at login (--autostart) on a desktop without any tray: the panel becomes its ordinary
// window but stays closed at start; a second start (the single instance's activation, which opens
// the panel) shows it. The build's desktop plugin wired as the program wires it, the demo station.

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
#include "platform/gst/VTGstMediaPlayer.h"
#include "playback/VTControlCenter.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <memory>

class TestTrayAutostart : public QObject {
    Q_OBJECT
public:
    TestTrayAutostart(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home)
        : app_(app), plugin_(plugin), home_(home) {}

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        QString error;
        QVERIFY2(session_.start(&error, true), qPrintable(error));
    }

    void cleanupTestCase() { session_.stop(); }

    void theWindowWaitsForASecondStart() {
        QTRY_VERIFY_WITH_TIMEOUT(VTDesktopSession::topLevelNamed(QStringLiteral("VTPanelWindow")), 20000);
        QWidget* window = VTDesktopSession::topLevelNamed(QStringLiteral("VTPanelWindow"));
        VTControlCenter* center = session_.delegate()->center();
        QTRY_VERIFY_WITH_TIMEOUT(center->playingItem() != nullptr, 30000);
        QVERIFY(!window->isVisible());
        // What main() does when a later start finds this one.
        center->vantlePanel()->togglePanel(false);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    }

private:
    VTApp& app_;
    VTDesktopPlugin& plugin_;
    VTTestHome& home_;
    VTDesktopSession session_{app_, plugin_, home_};
};

int main(int argc, char** argv) {
    return VTDesktopSession::run<TestTrayAutostart>(argc, argv);
}

#include "test_tray_autostart.moc"
