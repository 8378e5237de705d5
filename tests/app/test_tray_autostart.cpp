// Started at login (--autostart) on a desktop without any tray: the panel becomes its ordinary
// window but stays closed at start; a second start (the single instance's activation, which opens
// the panel) shows it. The build's desktop plugin wired as the program wires it, the demo station.

#include "VTStationProcess.h"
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

namespace {
QWidget* topLevelNamed(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName)
            return widget;
    return nullptr;
}
} // namespace

class TestTrayAutostart : public QObject {
    Q_OBJECT
public:
    TestTrayAutostart(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home)
        : app_(app), plugin_(plugin), home_(home) {}

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a private X display");
        const QString config = home_.path() + QStringLiteral("/station.json");
        QVERIFY(
            station_.start({QStringLiteral("--song-seconds"), QStringLiteral("60"), QStringLiteral("--state"),
                            home_.path() + QStringLiteral("/station-state.json"),
                            QStringLiteral("--write-config"), config}));
        QString error;
        const auto loaded = VTConfig::loadFile(config, VTConfig::compiledDefaults(), &error);
        QVERIFY2(loaded, qPrintable(error));
        VTConfig::setCurrent(*loaded);
        VTLocalized::installTranslations();
        VTSettings::shared().setValue(VTSettingKeys::kEnableNotification, 0);

        VTAppDelegate::Backends backends;
        backends.mediaPlayerFactory = VTGstMediaPlayer::factory();
        backends.playbackTimings.fadeIntervalMs = 10;
        backends.playbackTimings.exitFadeStepMs = 10;
        backends.autostarted = true;
        desktop_ = plugin_.makeDesktop();
        QVERIFY(desktop_);
        desktop_->install(backends, *app_.application());
        delegate_ = std::make_unique<VTAppDelegate>(app_, std::move(backends));
        delegate_->applicationDidFinishLaunching();
        desktop_->didFinishLaunching(*delegate_);
    }

    void cleanupTestCase() {
        if (delegate_) {
            delegate_->applicationWillTerminate();
            delegate_->waitForStartThread(10000);
        }
        delegate_.reset();
        desktop_.reset();
        VTDesktopHooks::install({});
        station_.stop();
    }

    void theWindowWaitsForASecondStart() {
        QTRY_VERIFY_WITH_TIMEOUT(topLevelNamed(QStringLiteral("VTPanelWindow")), 20000);
        QWidget* window = topLevelNamed(QStringLiteral("VTPanelWindow"));
        VTControlCenter* center = delegate_->center();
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
    VTStationProcess station_;
    std::unique_ptr<VTDesktop> desktop_;
    std::unique_ptr<VTAppDelegate> delegate_;
};

int main(int argc, char** argv) {
    VTTestHome home;
    QString error;
    VTDesktopPlugin* plugin = VTDesktopPlugin::load(
        QStringLiteral(VANTLE_BUILD_PRIVATE_LIBDIR "/") + QLatin1String(VTDesktopPlugin::kFileName), &error);
    if (!plugin) {
        std::fprintf(stderr, "the desktop plugin cannot be loaded: %s\n", qPrintable(error));
        return 1;
    }
    VTApp app(argc, argv, [plugin](int& c, char** v) { return plugin->makeApplication(c, v); });
    TestTrayAutostart test(app, *plugin, home);
    return QTest::qExec(&test, argc, argv);
}

#include "test_tray_autostart.moc"
