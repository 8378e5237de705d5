#pragma once
// The desktop side of the program: the QApplication, the panel's window, the tray icon, message
// boxes and file dialogs, the album window, the preference window and the X11 shortcut binder.
//
// It lives in a module of its own (vantle-desktop.so, made from src/gui and src/platform/x11 and
// VTWidgetShell) that the executable loads only when a display is used, so a headless process
// maps no widgets, X11 or SVG libraries. The module uses the core, the D-Bus and GStreamer
// backends from the executable, which exports them. It is found relative to the executable
// (VANTLE_BINDIR_TO_MODULES: the package's private library folder, the same layout in a build
// folder), never through the current folder or the environment.
//
// main() loads the module before the application exists, makes the application with it, then
// makes the shell where the desktop objects lived (before the delegate, so they outlive it and go
// before the application does).

#include "app/VTAppDelegate.h"

#include <QString>

#include <memory>
#include <optional>

class QCoreApplication;

class VTDesktopShell {
public:
    virtual ~VTDesktopShell() = default;

    // What the module hands out.
    struct Module {
        std::unique_ptr<QCoreApplication> (*makeApplication)(int& argc, char** argv) = nullptr;
        std::unique_ptr<VTDesktopShell> (*makeShell)() = nullptr;
    };
    // Loads the module (once); nullopt, with the reason in *error, when it cannot be loaded.
    static std::optional<Module> load(QString* error);
    // Where the module is looked for, beside the given executable.
    static QString modulePath(const QString& executablePath);
    // The running executable's own path (not argv[0], which the caller chooses); empty when
    // /proc cannot tell.
    static QString executablePath();
    // Opens the module at `path` for the rest of the process and returns its `symbol`; null, with
    // the reason in *error, when either is missing (the module is then closed again).
    static void* moduleSymbol(const QString& path, const char* symbol, QString* error);

    // Before the delegate exists: installs the desktop hooks (alerts, dialogs, documents, the
    // browser and the clipboard) and fills the platform's desktop members (shortcut binder, icon,
    // preference window, taskbar presence).
    virtual void install(VTAppDelegate::Platform& platform, QCoreApplication& application) = 0;
    // Once the start-up thread is on its way, before the event loop runs: the panel's view (added
    // to the hooks and handed to the panel controller), the window icon and the tray icon with
    // its menu.
    virtual void didFinishLaunching(VTAppDelegate& delegate) = 0;
    // Opens a song or play record document in the album window.
    virtual void openDocument(const QString& path) = 0;
};

// The module's one entry point.
extern "C" const VTDesktopShell::Module* vantle_desktop_module();
