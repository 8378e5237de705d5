#include "app/VTAppDelegate.h"

#include "account/VTAuthHelper.h"
#include "app/VTApp.h"
#include "app/VTPanelStatePublisher.h"
#include "app/VTShortcutsHandler.h"
#include "base/VTConfig.h"
#include "base/VTDefaults.h"
#include "base/VTDesktopHooks.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "base/VTUrlOpener.h"
#include "links/VTLinkOperations.h"
#include "links/VTNoticeOperations.h"
#include "notify/VTNotificationBackend.h"
#include "notify/VTNotificationCenter.h"
#include "panel/VTHeadlessPanelView.h"
#include "panel/VTPanelWindowController.h"
#include "platform/dbus/VTMprisService.h"
#include "platform/secret/VTSecretServiceKeyStore.h"
#include "playback/VTControlCenter.h"
#include "record/VTPlayRecordHandler.h"
#include "record/VTRecordFileOperations.h"
#include "scrobble/VTScrobbler.h"
#include "service/VTCookieStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {
// A setting's value read as a number, as the defaults store hands it over: a number, or the text
// of one (an INI file gives texts back).
std::optional<double> numberOf(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}
} // namespace

VTAppDelegate::VTAppDelegate(VTApp& app, Backends backends, QObject* parent)
    : QObject(parent), app_(app), backends_(std::move(backends)) {}

VTAppDelegate::~VTAppDelegate() {
    mediaKeyForwarder_.setReceiver(nullptr);
    VTPanelWindowController& panel = VTPanelWindowController::sharedWindowController();
    if (panel.delegate() == center_.get())
        panel.setDelegate(nullptr);
    VTPlayRecordHandler* records = VTPlayRecordHandler::sharedRecordHandler();
    if (records->delegate() == center_.get())
        records->setDelegate(nullptr);
    if (center_)
        center_->setPlaybackObserver(nullptr);
    center_.reset();
    scrobbler_.reset();
    panelPublisher_.reset();
    notificationCenter_.reset();
    mediakeyTap_.reset();
}

void VTAppDelegate::applicationDidFinishLaunching() {
    if (launched_)
        return;
    launched_ = true;

    // 1. The media key listener, not yet listening. It publishes what plays from the start.
    mediakeyTap_ = std::make_unique<VTMprisService>(&mediaKeyForwarder_, backends_.bus);
    // Desktop players raise the program (its panel, with a display: the desktop shell may add the
    // panel's view after the start-up) and quit it (the exit sequence runs on the way out of the
    // event loop).
    if (VTDesktopHooks::installed().panelView || !app_.isHeadless())
        mediakeyTap_->setRaiseHandler(
            [] { VTPanelWindowController::sharedWindowController().togglePanel(false); });
    mediakeyTap_->setQuitHandler([] { QCoreApplication::quit(); });

    // 2. Defaults and default shortcuts; the listener starts when useMediaKey is 1.
    makeDefaultPreference();

    // 3. The playback controller with its collaborators.
    notificationCenter_ = std::make_unique<VTNotificationCenter>(std::move(backends_.notificationBackend),
                                                                 backends_.setApplicationIcon);
    VTPlayRecordHandler* records = VTPlayRecordHandler::sharedRecordHandler();
    VTPanelWindowController& panel = VTPanelWindowController::sharedWindowController();
    if (VTPanelView* view = VTDesktopHooks::installed().panelView)
        panel.setView(view);
    panelPublisher_ = std::make_unique<VTPanelStatePublisher>(&panel, mediakeyTap_.get());
    panelPublisher_->setLoadingEndedHandler([this] {
        QMetaObject::invokeMethod(
            this, [this] { runAfterFirstSong(); }, Qt::QueuedConnection);
    });
    VTApp* app = &app_;
    center_ = std::make_unique<VTControlCenter>(
        panelPublisher_.get(), notificationCenter_.get(), records, backends_.mediaPlayerFactory,
        backends_.idleInhibitor, [app] { return app->openedURLString(); },
        [](const QString& link) { VTService::openVantleLink(link); }, backends_.playbackTimings);
    panel.setDelegate(center_.get());
    records->setDelegate(center_.get());
    // A play record that cannot be saved is told once (a notice, and without a display a line of
    // output as well), and saving goes on trying.
    const bool headlessPanel = !VTDesktopHooks::installed().panelView;
    connect(records, &VTPlayRecordHandler::saveFailed, this, [this, headlessPanel] {
        if (terminated_)
            return;
        if (headlessPanel)
            VTHeadlessPanelView::printError(VTLocalized::text("RECORD_NOT_SAVED") + QStringLiteral(". ") +
                                            VTLocalized::text("RECORD_NOT_SAVED_DETAIL"));
        if (notificationCenter_)
            notificationCenter_->notifyRecordNotSaved();
    });
    // Scrobbling, when the configuration names a service; its queue lives in the data folder.
    const VTScrobbleSettings scrobbling = VTScrobbleSettings::fromConfig(VTConfig::current());
    // The user's stored token and session key (sealed like the login cookies) fill in what the
    // configuration leaves out.
    const std::optional<QString> dataFolder = VTService::pathToDataFileFolder();
    const QString credentials =
        dataFolder ? *dataFolder + QStringLiteral("/scrobble-credentials") : QString();
    if (dataFolder && (scrobbling.any() || QFile::exists(credentials))) {
        scrobbler_ =
            std::make_unique<VTScrobbler>(scrobbling, *dataFolder + QStringLiteral("/scrobble.sqlite"));
        if (QFile::exists(credentials))
            scrobbler_->useStoredCredentials(std::make_shared<VTScrobbleCredentials>(
                credentials, std::make_shared<VTSecretServiceKeyStore>()));
        center_->setPlaybackObserver(scrobbler_.get());
        connect(scrobbler_.get(), &VTScrobbler::serviceStopped, this, [this](VTScrobbleService service) {
            if (notificationCenter_ && !terminated_)
                notificationCenter_->notifyScrobblingStopped(service == VTScrobbleService::ListenBrainz
                                                                 ? QStringLiteral("ListenBrainz")
                                                                 : QStringLiteral("Last.fm"));
        });
    }
    mediaKeyForwarder_.setReceiver(center_.get());
    VTControlCenter* center = center_.get();
    mediakeyTap_->setVolume(center->playerVolume());
    mediakeyTap_->setPositionProvider([center] { return static_cast<qint64>(center->currentTime() * 1e6); });

    // 4. The error and state log, as enableLog says for this run.
    VTErrorLog::sharedErrorLog();

    // 5. The log file.
    redirectConsoleLogToDocumentFolder();

    // 6. Global shortcuts.
    VTShortcutsHandler::registrationShortcuts(*backends_.shortcutBinder,
                                              [this](const QString& name) { keyShortcuts(name); });

    // 7. The five settings the shell follows; observers run on the main thread. (The volume is
    // only published: desktop players show it.)
    connect(&VTSettings::shared(), &VTSettings::valueChanged, this,
            [this](const QString& key, const QVariant& value) {
                observeValueForKeyPath(key, value);
                if (key == VTSettingKeys::kVolume && mediakeyTap_ && !terminated_)
                    if (const std::optional<double> volume = numberOf(value))
                        mediakeyTap_->setVolume(std::clamp(*volume, 0.0, 1.0));
            });

    // 8. The background start.
    startThread_ = QThread::create([this] { startPlayInBackground(); });
    startThread_->setObjectName(QStringLiteral("vantle-start"));
    startThread_->setParent(this);
    startThread_->start();

    // 9. The dock icon as the setting says.
    handleDockIconDisplayWithChange(std::nullopt);

    // The MPRIS name is a round trip to the bus daemon, which the first request need not wait
    // for; the service already publishes what it is told, and the name is up before the event
    // loop runs.
    if (!mediakeyTap_->registerService())
        std::fputs("Media keys: the session bus refused the MPRIS name; media keys are off\n", stderr);
}

void VTAppDelegate::startPlayInBackground() {
    VTAuthHelper::sharedHelper().authWithDictionary(std::nullopt);
    // A login the stored cookies no longer give (the keyring's item removed, the keyring locked
    // or gone) is said once: in the log, which is set up by now, and at a desktop in a notice.
    if (const std::optional<QString> lost = VTCookieStore::shared().takeLoginLostReason()) {
        VTErrorLog::logErrorWith(
            QStringLiteral("VTCookieStore"), QStringLiteral("load"),
            QStringLiteral("the saved login cannot be read (%1); logged out").arg(*lost));
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (notificationCenter_ && !terminated_)
                    notificationCenter_->notifyLoginLost();
            },
            Qt::QueuedConnection);
    }
    center_->fireToPlayDefault();
    VTService::showVTNotification();
}

void VTAppDelegate::afterFirstSong(std::function<void()> work, int latestMs) {
    if (!work)
        return;
    afterFirstSong_.push_back(std::move(work));
    QTimer::singleShot(latestMs, this, [this] { runAfterFirstSong(); });
}

void VTAppDelegate::runAfterFirstSong() {
    std::vector<std::function<void()>> work;
    work.swap(afterFirstSong_);
    if (terminated_)
        return;
    for (const std::function<void()>& step : work)
        step();
}

bool VTAppDelegate::waitForStartThread(int timeoutMs) {
    if (!startThread_)
        return true;
    return startThread_->wait(QDeadlineTimer(timeoutMs));
}

void VTAppDelegate::makeDefaultPreference() {
    VTDefaults::makeDefaultPreference(*backends_.shortcutBinder);
    if (VTSettings::shared().switchForKey(VTSettingKeys::kUseMediaKey))
        setMediaKeysListening(true);
}

void VTAppDelegate::redirectConsoleLogToDocumentFolder() {
    VTDefaults::redirectConsoleLogToDocumentFolder();
}

void VTAppDelegate::setMediaKeysListening(bool listening) {
    if (!mediakeyTap_)
        return;
    if (listening)
        mediakeyTap_->startListening();
    else
        mediakeyTap_->stopListening();
}

void VTAppDelegate::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue) {
    if (terminated_)
        return;
    if (keyPath == VTSettingKeys::kShowDockIcon) {
        handleDockIconDisplayWithChange(newValue);
    } else if (keyPath == VTSettingKeys::kDisplayAlbumCoverOnDock) {
        const std::optional<double> number = numberOf(newValue);
        if (number && *number != 1) {
            applyApplicationIcon(VTImageData());
        } else {
            const VTPlayableItemPtr item = center_ ? center_->playingItem() : nullptr;
            applyApplicationIcon(item ? item->cover() : VTImageData());
        }
    } else if (keyPath == VTSettingKeys::kEnableLogFile) {
        redirectConsoleLogToDocumentFolder();
    } else if (keyPath == VTSettingKeys::kUseMediaKey) {
        if (const std::optional<double> number = numberOf(newValue))
            setMediaKeysListening(*number != 0);
    } else if (keyPath == VTSettingKeys::kMusicQuality) {
        const std::optional<double> number = numberOf(newValue);
        if (number && *number > 64)
            VTSettings::shared().setValue(VTSettingKeys::kProMusicQuality, static_cast<qint64>(*number));
        if (center_)
            center_->qualityChanged();
    }
}

void VTAppDelegate::handleDockIconDisplayWithChange(const std::optional<QVariant>& change) {
    const bool shown = VTSettings::shared().switchForKey(VTSettingKeys::kShowDockIcon);
    // Switched off while running: the icon stays until the next start.
    if (!shown && change)
        return;
    if (backends_.setRegularApplication)
        backends_.setRegularApplication(shown);
}

void VTAppDelegate::applyApplicationIcon(const VTImageData& cover) {
    if (backends_.setApplicationIcon)
        backends_.setApplicationIcon(cover);
}

void VTAppDelegate::keyShortcuts(const QString& name) {
    if (!center_)
        return;
    if (name == VTSettingKeys::kPlayShortcut)
        center_->playOrPause();
    else if (name == VTSettingKeys::kSkipShortcut)
        center_->skip();
    else if (name == VTSettingKeys::kRateShortcut)
        center_->rateOrUnrate();
    else if (name == VTSettingKeys::kBanShortcut)
        center_->ban();
    else if (name == VTSettingKeys::kTogglePanelShortcut)
        center_->vantlePanel()->togglePanel(true);
    else if (name == VTSettingKeys::kShowPrefsPanel)
        showPreference();
}

void VTAppDelegate::showPreference() {
    showPreferenceAtIndex(0);
}

void VTAppDelegate::showPreferenceAtIndex(int index) {
    if (backends_.showPreferenceWindow)
        backends_.showPreferenceWindow(index);
}

void VTAppDelegate::importOrExport(int tag) {
    if (tag == 1)
        VTService::importRecordOperation();
    else
        VTService::exportRecordOperation();
}

QUrl VTAppDelegate::helpURLForTag(int tag) {
    static const char* const paths[] = {"/usage", "/extensions", "/report"};
    if (tag < 0 || tag > 2)
        return {};
    return QUrl(VTConfig::current().websiteBase + QLatin1String(paths[tag]));
}

void VTAppDelegate::showHelp(int tag) {
    const QUrl url = helpURLForTag(tag);
    if (!url.isEmpty())
        VTUrlOpener::openURL(url);
}

void VTAppDelegate::applicationWillTerminate() {
    if (terminated_ || !launched_)
        return;
    terminated_ = true;
    // No more media keys or shortcuts reach the controller once it is stopping.
    mediaKeyForwarder_.setReceiver(nullptr);

    // 1. The application's own icon.
    applyApplicationIcon(VTImageData());
    // 2. The exit broadcast: PlaybackStatus "Paused", then the MPRIS name goes.
    if (mediakeyTap_)
        mediakeyTap_->exitBroadcast();
    // 3. The play history trimmed to versionsLimit, and the store saved.
    VTPlayRecordHandler::sharedRecordHandler()->removeVersionsToLimit();
    // 4. Fade out and clear the desktop notices.
    if (center_)
        center_->stopForExit();

    VTSettings::shared().sync();
}
