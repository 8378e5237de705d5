#pragma once
// The desktop of the widgets (src/gui) and the X11 shortcut binder: what a process with a display
// adds to the core. Made by the desktop plugin (VTWidgetDesktopPlugin).

#include "app/VTDesktop.h"

#include <memory>

class VTDocumentController;
class VTMessageBoxPresenter;
class VTPanelWidgetView;
class VTQtFileDialogs;
class VTTrayHost;
class VTTrayIcon;
class VTPortalShortcutBinder;
class VTX11ShortcutBinder;

class VTWidgetDesktop : public VTDesktop {
public:
    VTWidgetDesktop();
    ~VTWidgetDesktop() override;

    void install(VTAppDelegate::Backends& backends, QCoreApplication& application) override;
    void didFinishLaunching(VTAppDelegate& delegate) override;
    void openDocument(const QString& path) override;

private:
    // Started at login: the panel stays closed at start, even as a window.
    bool autostarted_ = false;
    // Destroyed in reverse: the panel before the tray icon, the binder last.
    std::unique_ptr<VTX11ShortcutBinder> shortcutBinder_;
    std::unique_ptr<VTPortalShortcutBinder> portalBinder_; // instead of X11 grabs
    std::unique_ptr<VTMessageBoxPresenter> alertPresenter_;
    std::unique_ptr<VTQtFileDialogs> fileDialogs_;
    // Album documents over the process-wide record store (made on the main thread, first).
    std::unique_ptr<VTDocumentController> documents_;
    std::unique_ptr<VTTrayIcon> tray_;     // made once the delegate exists; outlives it
    std::unique_ptr<VTTrayHost> trayHost_; // where the icon shows; goes before the icon
    std::unique_ptr<VTPanelWidgetView> panelView_;
};
