// The process entry: chooses the mode, loads the configuration, hands a link to a running
// instance or becomes the running one, wires the desktop backends into the application delegate,
// runs the event loop, and runs the exit sequence however the process is asked to end (the menu,
// SIGTERM, SIGINT).

#include "app/VTApp.h"
#include "app/VTAppDelegate.h"
#include "app/VTDesktop.h"
#include "app/VTDesktopPlugin.h"
#include "app/VTHeadlessShortcutBinder.h"
#include "app/VTImageModule.h"
#include "app/VTLaunchArgument.h"
#include "app/VTMimeRegistration.h"
#include "app/VTSchemeRegistration.h"
#include "app/VTSingleInstance.h"
#include "app/VTTerminationWatcher.h"
#include "base/VTConfig.h"
#include "base/VTDiagnostics.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "base/VTSettingKeys.h"
#include "panel/VTPanelWindowController.h"
#include "platform/dbus/VTFreedesktopNotifications.h"
#include "platform/dbus/VTLogindInhibitor.h"
#include "platform/dbus/VTMprisService.h"
#include "platform/dbus/VTSleepWatcher.h"
#include "platform/gst/VTGstMediaPlayer.h"
#include "platform/gst/VTGstPipelinePreparation.h"
#include "platform/secret/VTSecretServiceKeyStore.h"
#include "playback/VTControlCenter.h"
#include "record/VTPlayRecordHandler.h"
#include "service/VTCookieStore.h"
#include "service/VTHttpClient.h"
#include "service/VTNetworkWatcher.h"

#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

void printLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// --headless decides between QApplication and QCoreApplication, so it is read before Qt parses
// the command line.
bool askedForHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--headless") == 0 || std::strcmp(argv[i], "-headless") == 0)
            return true;
    }
    return false;
}

// The version; with --verbose the data folder and the hosts in force, one per line. The share key
// and IV are never printed.
void printStartLines(const VTConfig& config, const std::optional<QString>& dataFolder, bool headless) {
    printLine(QStringLiteral("Vantle %1%2")
                  .arg(QStringLiteral(VANTLE_VERSION), headless ? QStringLiteral(" (headless)") : QString()));
    if (!VTDiagnostics::isVerbose())
        return;
    printLine(QStringLiteral("Data folder: %1").arg(dataFolder.value_or(QStringLiteral("(unavailable)"))));
    const std::pair<const char*, const QString*> hosts[] = {
        {"webBase", &config.webBase},
        {"musicDataBase", &config.musicDataBase},
        {"imageBase", &config.imageBase},
        {"musicSiteBase", &config.musicSiteBase},
        {"mainSiteBase", &config.mainSiteBase},
        {"microblogBase", &config.microblogBase},
        {"catalogueBase", &config.catalogueBase},
        {"noticeBase", &config.noticeBase},
        {"shareBase", &config.shareBase},
        {"websiteBase", &config.websiteBase},
        {"fanfouBase", &config.fanfouBase},
        {"sinaWeiboBase", &config.sinaWeiboBase},
        {"twitterBase", &config.twitterBase},
        {"facebookBase", &config.facebookBase},
    };
    for (const auto& [name, value] : hosts)
        printLine(QStringLiteral("Host %1: %2").arg(QLatin1String(name), *value));
}

QString desktopEntryTemplate() {
    QFile file(QStringLiteral(":/shell/vantle.desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// A path as one line of a terminal: control characters escaped.
QString printable(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The shared-mime-info description of the document types.
QString mimeDescription() {
    QFile file(QStringLiteral(":/shell/mime/vantle.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// What waits for the first song runs at the latest this long after the start.
constexpr int kAfterFirstSongLatestMs = 5000;

// The session and system bus connections (a connect, the authentication and the bus's Hello
// each) are made on a helper thread beside the rest of the start-up; their first users on the
// main thread (the idle inhibitor, the sleep watcher, the media keys) find them made or wait for
// the rest. Joined by the end of main at the latest.
class BusConnecting {
public:
    BusConnecting()
        : thread_([] {
              QDBusConnection::sessionBus();
              QDBusConnection::systemBus();
          }) {}
    ~BusConnecting() { join(); }
    BusConnecting(const BusConnecting&) = delete;
    BusConnecting& operator=(const BusConnecting&) = delete;
    void join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// With a display the widgets come from the desktop plugin; null for a process that runs headless
// (asked, no display answers, or the plugin cannot be loaded).
VTDesktopPlugin* desktopPluginForDisplay(int argc, char** argv) {
    if (askedForHeadless(argc, argv) || !VTApp::selectDisplayPlatform())
        return nullptr;
    QString error;
    VTDesktopPlugin* plugin = VTDesktopPlugin::load(&error);
    if (!plugin)
        std::fprintf(stderr, "vantle: the desktop plugin cannot be loaded (%s); running headless\n",
                     qPrintable(printable(error)));
    return plugin;
}

// What the command line asks this start to open.
struct Launch {
    QString link;     // a vantle:// link, or empty
    QString document; // a song or play record file, or empty
    QString action;   // a command for the running instance (VTSingleInstance::actions()), or empty
    bool autostarted = false;
    QString handedOver() const { return document.isEmpty() ? link : document; }
};

// Reads the options and the configuration (--config FILE, else $VANTLE_CONFIG, over the
// compiled-in hosts). --help, --version and a configuration that cannot be used end the process
// (the last with status 2, naming the file and the key); so does a document that is no file of
// this computer, with the status in *exitStatus and nullopt.
std::optional<Launch> readCommandLine(QCoreApplication& application, int* exitStatus) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Douban FM in the tray."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(
        {QStringLiteral("headless"), QStringLiteral("Run without a display: play, and print songs.")});
    parser.addOption({QStringLiteral("config"), QStringLiteral("Read hosts and keys from the JSON <file>."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("verbose"),
                      QStringLiteral("Print the data folder, the hosts and the diagnostic lines as well.")});
    // Commands for the running instance, for a desktop's own keyboard shortcuts.
    const QStringList actionHelp = {
        QStringLiteral("Play or pause the running Vantle."), QStringLiteral("Skip the song."),
        QStringLiteral("Like or unlike the song."), QStringLiteral("Never play the song again."),
        QStringLiteral("Open or close the panel.")};
    for (qsizetype i = 0; i < VTSingleInstance::actions().size(); ++i)
        parser.addOption({VTSingleInstance::actions().at(i), actionHelp.value(i)});
    parser.addOption(
        {QStringLiteral("autostart"), QStringLiteral("Started at login: keep the panel closed.")});
    parser.addPositionalArgument(QStringLiteral("link"),
                                 QStringLiteral("A vantle:// link, or a song or play record file, to open."),
                                 QStringLiteral("[link|file]"));
    parser.process(application);
    VTDiagnostics::setVerbose(parser.isSet(QStringLiteral("verbose")));
    VTConfig::setCurrent(VTConfig::fromCommandLineOrExit(QCoreApplication::arguments()));

    // The argument is a link of the scheme or a document (a file path or a file: URL).
    const QString argument = parser.positionalArguments().value(0);
    const VTLaunchArgument::Kind kind = VTLaunchArgument::kindOf(argument);
    Launch launch;
    launch.autostarted = parser.isSet(QStringLiteral("autostart"));
    for (const QString& action : VTSingleInstance::actions())
        if (parser.isSet(action))
            launch.action = action;
    if (kind == VTLaunchArgument::Kind::Document) {
        launch.document = VTLaunchArgument::documentPath(argument, QDir::currentPath());
        if (launch.document.isEmpty()) {
            std::fputs("vantle: only files of this computer can be opened\n", stderr);
            *exitStatus = 2;
            return std::nullopt;
        }
    } else if (kind == VTLaunchArgument::Kind::Link) {
        launch.link = argument;
    }
    return launch;
}

// One running program per user: a later start hands its link or document over and ends. The exit
// status when this process ends here; nullopt when it goes on as the running one.
std::optional<int> handOverToRunningInstance(VTSingleInstance& singleInstance, const Launch& launch) {
    if (!launch.action.isEmpty()) {
        bool running = false;
        if (singleInstance.sendAction(launch.action, &running) == VTSingleInstance::Role::Forwarded)
            return 0;
        std::fprintf(stderr,
                     running ? "vantle: the running instance did not take --%s\n"
                             : "vantle: --%s needs a running Vantle, and none is running\n",
                     qPrintable(launch.action));
        return 1;
    }
    const QString handedOver = launch.handedOver();
    switch (singleInstance.start(handedOver)) {
    case VTSingleInstance::Role::Forwarded:
        printLine(handedOver.isEmpty() ? QStringLiteral("Vantle is already running")
                  : launch.link.isEmpty()
                      ? QStringLiteral("Vantle is already running; the file was handed to it")
                      : QStringLiteral("Vantle is already running; the link was handed to it"));
        return 0;
    case VTSingleInstance::Role::Failed:
        if (!handedOver.isEmpty()) {
            std::fputs("vantle: the running instance could not take the link or file\n", stderr);
            return 1;
        }
        std::fputs("vantle: cannot make sure this is the only running instance; going on\n", stderr);
        return std::nullopt;
    case VTSingleInstance::Role::Primary:
        return std::nullopt;
    }
    return std::nullopt;
}

// The start-up work that goes on beside the rest: the connections of the first requests (the
// account, the channel catalogue, the playlist), the play record store (a new database is laid
// out and flushed to disk on a thread of its own; the first use of the store waits for it), and
// the login cookies (in the data folder, sealed under a key in the desktop's Secret Service where
// one runs; the account's restore waits for them). Prints the start lines. The record store.
VTPlayRecordHandler* startBackgroundWork(bool headless) {
    VTHttpClient::shared().preconnect(
        {QUrl(VTConfig::current().webBase), QUrl(VTConfig::current().catalogueBase)});
    const std::optional<QString> dataFolder = VTService::pathToDataFileFolder();
    VTPlayRecordHandler* const records = VTPlayRecordHandler::sharedRecordHandler();
    printStartLines(VTConfig::current(), dataFolder, headless);
    VTLocalized::installTranslations();
    if (dataFolder) {
        VTCookieStore::shared().setKeyStore(std::make_shared<VTSecretServiceKeyStore>());
        VTCookieStore::shared().setStorageFile(*dataFolder + QStringLiteral("/cookies.json"));
        VTCookieStore::shared().startLoading();
    }
    return records;
}

// What brings the music back by itself and ends the process: the network coming back (the
// watcher asks the system bus for the network's state, which the first song does not wait for),
// waking from sleep, and SIGTERM/SIGINT; the exit sequence runs once, inside the event loop's last
// turn, whatever ended it. Lives as long as the delegate.
class ProcessWatchers {
public:
    ProcessWatchers(VTApp& app, VTAppDelegate& delegate) {
        delegate.afterFirstSong(
            [this, &delegate] {
                network_ = std::make_unique<VTNetworkWatcher>();
                QObject::connect(network_.get(), &VTNetworkWatcher::cameOnline, &delegate, [&delegate] {
                    if (VTControlCenter* center = delegate.center())
                        center->networkDidComeBack();
                });
            },
            kAfterFirstSongLatestMs);
        QObject::connect(&sleep_, &VTSleepWatcher::didWake, &delegate, [&delegate] {
            if (VTControlCenter* center = delegate.center())
                center->systemDidWake();
        });
        QObject::connect(&termination_, &VTTerminationWatcher::terminationRequested, app.application(),
                         [] { QCoreApplication::quit(); });
        QObject::connect(app.application(), &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationWillTerminate(); });
    }

private:
    std::unique_ptr<VTNetworkWatcher> network_;
    VTSleepWatcher sleep_;
    VTTerminationWatcher termination_;
};

// Documents open in the album window (with a display); links handed over by later starts are
// get-URL events, documents open as the command line's do; a start without either opens the panel.
void receiveHandedOver(VTSingleInstance& singleInstance, VTApp& app, VTAppDelegate& delegate,
                       const std::function<void(const QString&)>& openDocument) {
    QObject::connect(&singleInstance, &VTSingleInstance::linkReceived, &app,
                     [&app, openDocument](const QString& received) {
                         if (VTLaunchArgument::kindOf(received) == VTLaunchArgument::Kind::Document)
                             openDocument(VTLaunchArgument::documentPath(received, QDir::currentPath()));
                         else
                             app.handleEvent(received);
                     });
    QObject::connect(&singleInstance, &VTSingleInstance::activated, &delegate, [&delegate] {
        if (VTControlCenter* center = delegate.center())
            center->vantlePanel()->togglePanel(false);
    });
    // Commands run as the global shortcuts of the same names do.
    QObject::connect(&singleInstance, &VTSingleInstance::actionReceived, &delegate,
                     [&delegate](const QString& action) {
                         static const QHash<QString, QString> shortcuts = {
                             {QStringLiteral("play-pause"), VTSettingKeys::kPlayShortcut},
                             {QStringLiteral("skip"), VTSettingKeys::kSkipShortcut},
                             {QStringLiteral("like"), VTSettingKeys::kRateShortcut},
                             {QStringLiteral("ban"), VTSettingKeys::kBanShortcut},
                             {QStringLiteral("toggle-panel"), VTSettingKeys::kTogglePanelShortcut}};
                         delegate.keyShortcuts(shortcuts.value(action));
                     });
}

// Registering as the handler of vantle links (from a build folder only; an installed copy has the
// package's entry; VANTLE_NO_DESKTOP_REGISTRATION=1 turns it off) runs helper processes; it waits for the
// first song, which would otherwise share the machine with them.
void registerLinksAfterFirstSong(VTAppDelegate& delegate) {
    // tools/run.sh beside an installed Vantle: the build takes over nothing.
    if (qEnvironmentVariable("VANTLE_NO_DESKTOP_REGISTRATION") == QLatin1String("1"))
        return;
    delegate.afterFirstSong(
        [] {
            VTSchemeRegistration::registerURLScheme(desktopEntryTemplate(),
                                                    QCoreApplication::applicationFilePath());
            // An installed copy has the package's MIME description and default applications.
            if (!VTSchemeRegistration::isInstalledExecutable(QCoreApplication::applicationFilePath()))
                VTMimeRegistration::registerDocumentTypes(mimeDescription());
        },
        kAfterFirstSongLatestMs);
}

// After the event loop: blocking requests of the start-up thread fail at once from here on, so it
// ends promptly; if it does not, leave without tearing down objects it still uses (everything
// that must survive was saved by the exit sequence).
int endAfterTheEventLoop(VTAppDelegate& delegate, int status) {
    VTGstPipelinePreparation::discard(); // a playbin no song took
    VTHttpClient::shared().shutdown();
    if (!delegate.waitForStartThread(5000)) {
        std::fputs("vantle: the start-up thread did not end; leaving\n", stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // MP3 through mpg123: it shares the marginal rank with libav's MP3 decoder, which wins the tie,
    // and loading libav maps all of FFmpeg and its codec libraries (about 30 MiB resident) for
    // songs that mpg123 decodes alone. Other formats still find libav. Rank 256 is "primary"; a
    // rank the user sets wins.
    if (!qEnvironmentVariableIsSet("GST_PLUGIN_FEATURE_RANK"))
        qputenv("GST_PLUGIN_FEATURE_RANK", "mpg123audiodec:256");
    // GStreamer and the playbin get ready while the application starts and the first playlist is
    // fetched (a process that only hands a link over ends without waiting for it).
    VTGstPipelinePreparation::start();

    VTDesktopPlugin* const desktopPlugin = desktopPluginForDisplay(argc, argv);
    const bool headless = !desktopPlugin;
    VTApp app(argc, argv,
              desktopPlugin ? VTApp::ApplicationFactory([desktopPlugin](int& c, char** v) {
                  return desktopPlugin->makeApplication(c, v);
              })
                            : nullptr);
    // However the process ends from here (a link handed over, --help, a refused configuration,
    // the event loop's end), the preparation is joined before the static objects it may still use
    // go away: this handler runs before the destructors of everything made so far.
    std::atexit([] { VTGstPipelinePreparation::discard(); });

    int exitStatus = 0;
    const std::optional<Launch> launch = readCommandLine(*app.application(), &exitStatus);
    if (!launch)
        return exitStatus;
    VTSingleInstance singleInstance;
    if (const std::optional<int> handedOver = handOverToRunningInstance(singleInstance, *launch))
        return *handedOver;

    BusConnecting busConnecting;
    VTPlayRecordHandler* const records = startBackgroundWork(headless);

    // The backends: headless ones here, the desktop's added by the plugin. The desktop's objects
    // (widgets, hooks, the X11 binder) are made before the delegate, so that they outlive it.
    VTHeadlessShortcutBinder headlessShortcutBinder;
    VTLogindInhibitor idleInhibitor;
    VTAppDelegate::Backends backends;
    backends.shortcutBinder = &headlessShortcutBinder;
    backends.mediaPlayerFactory = VTGstMediaPlayer::factory();
    backends.idleInhibitor = &idleInhibitor;
    backends.autostarted = launch->autostarted;
    // Covers are decoded by the image plugin, loaded when the first one is sent.
    backends.notificationBackend = std::make_unique<VTFreedesktopNotifications>(&VTImageModule::pixels);
    std::unique_ptr<VTDesktop> desktop;
    if (desktopPlugin) {
        desktop = desktopPlugin->makeDesktop();
        desktop->install(backends, *app.application());
    }

    VTAppDelegate delegate(app, std::move(backends));
    ProcessWatchers watchers(app, delegate);
    auto openDocument = [&desktop](const QString& path) {
        if (desktop)
            desktop->openDocument(path);
        else
            std::fprintf(stderr, "vantle: %s not opened: documents open only with a display\n",
                         qPrintable(printable(path)));
    };
    receiveHandedOver(singleInstance, app, delegate, openDocument);

    // The launching link is an event too; the controller does not exist yet, so the start-up's
    // fireToPlayDefault replays it from openedURLString.
    if (!launch->link.isEmpty())
        app.handleEvent(launch->link);

    delegate.applicationDidFinishLaunching();
    busConnecting.join(); // done: the delegate's services are on the buses

    // The tray icon and the window icon come once the start-up thread is on its way: loading
    // icon themes and rendering the icon would otherwise hold back the first playlist request.
    if (desktop)
        desktop->didFinishLaunching(delegate);
    records->waitUntilOpen(); // open by now; a process that ends early leaves no thread inside it

    // The launching document opens once the event loop runs (the record store is up by now).
    if (!launch->document.isEmpty())
        QTimer::singleShot(0, &app, [openDocument, document = launch->document] { openDocument(document); });
    registerLinksAfterFirstSong(delegate);

    return endAfterTheEventLoop(delegate, app.exec());
}
