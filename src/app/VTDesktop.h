#pragma once
// The desktop side of a process with a display: the panel's window, the tray icon, message boxes
// and file dialogs, the album window, the preference window and the X11 shortcut binder. Its one
// implementation (VTWidgetDesktop) lives in the desktop plugin, made by VTDesktopPlugin.
//
// main() makes it after the application and before the delegate, so that its objects outlive the
// delegate and go before the application does.

#include "app/VTAppDelegate.h"

#include <QString>

class QCoreApplication;

class VTDesktop {
public:
    virtual ~VTDesktop() = default;

    // Before the delegate exists: installs the desktop hooks (alerts, dialogs, documents, the
    // browser and the clipboard) and fills the backends' desktop members (shortcut binder, icon,
    // preference window, taskbar presence).
    virtual void install(VTAppDelegate::Backends& backends, QCoreApplication& application) = 0;
    // Once the start-up thread is on its way, before the event loop runs: the panel's view (added
    // to the hooks and handed to the panel controller), the window icon and the tray icon with
    // its menu.
    virtual void didFinishLaunching(VTAppDelegate& delegate) = 0;
    // Opens a song or play record document in the album window.
    virtual void openDocument(const QString& path) = 0;
};
