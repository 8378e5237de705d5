/*
 * Brings the program's desktop up in a test process and takes it down again. start() makes each
 * thing the next one needs: the station writes the configuration, which is loaded and made current
 * before the plugin's desktop and the delegate exist. When a step fails, start() returns false and
 * leaves what was already made to stop(). The destructor also calls stop(), so that must work on a
 * half-started or already stopped session.
 */
#include "VTDesktopSession.h"

#include "base/VTConfig.h"
#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "platform/gst/VTGstMediaPlayer.h"

#include <QApplication>

VTDesktopSession::VTDesktopSession(VTApp& app, VTDesktopPlugin& plugin, VTTestHome& home)
    : app_(app), plugin_(plugin), home_(home) {}

VTDesktopSession::~VTDesktopSession() {
    stop();
}

VTDesktopPlugin* VTDesktopSession::loadBuildPlugin(QString* error) {
    return VTDesktopPlugin::load(
        QStringLiteral(VANTLE_BUILD_PRIVATE_LIBDIR "/") + QLatin1String(VTDesktopPlugin::kFileName), error);
}

bool VTDesktopSession::start(QString* error, bool autostarted) {
    const QString config = home_.path() + QStringLiteral("/station.json");
    if (!station_.start({QStringLiteral("--song-seconds"), QStringLiteral("60"), QStringLiteral("--state"),
                         home_.path() + QStringLiteral("/station-state.json"),
                         QStringLiteral("--write-config"), config})) {
        *error = QStringLiteral("the demo station does not start");
        return false;
    }
    const auto loaded = VTConfig::loadFile(config, VTConfig::compiledDefaults(), error);
    if (!loaded)
        return false;
    VTConfig::setCurrent(*loaded);
    VTLocalized::installTranslations();
    VTSettings::shared().setValue(VTSettingKeys::kEnableNotification, 0);

    VTAppDelegate::Backends backends;
    backends.mediaPlayerFactory = VTGstMediaPlayer::factory();
    backends.playbackTimings.fadeIntervalMs = 10;
    backends.playbackTimings.exitFadeStepMs = 10;
    backends.autostarted = autostarted;
    desktop_ = plugin_.makeDesktop();
    if (!desktop_) {
        *error = QStringLiteral("the plugin makes no desktop");
        return false;
    }
    // The desktop gets backends first, since the next line moves them into the delegate and a
    // later change to this local would not reach it.
    desktop_->install(backends, *app_.application());
    delegate_ = std::make_unique<VTAppDelegate>(app_, std::move(backends));
    delegate_->applicationDidFinishLaunching();
    desktop_->didFinishLaunching(*delegate_);
    return true;
}

void VTDesktopSession::stop() {
    // No delegate exists when start() failed early or stop() has already run, and then there is no
    // exit sequence to go through.
    if (delegate_) {
        delegate_->applicationWillTerminate();
        delegate_->waitForStartThread(10000);
    }
    // The delegate goes before the desktop that was installed into its backends.
    delegate_.reset();
    desktop_.reset();
    VTDesktopHooks::install({});
    station_.stop();
}

QWidget* VTDesktopSession::topLevelNamed(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == objectName)
            return widget;
    return nullptr;
}
