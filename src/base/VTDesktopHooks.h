#pragma once
// The desktop's side of the interfaces the core owns: alerts, file dialogs, the URL opener, the
// record document opener and the panel view.
//
// Installed once, by the desktop plugin: VTWidgetDesktop::install (src/desktop), which main() calls
// before VTAppDelegate is made, fills a VTDesktopHooks with the widget implementations of src/gui
// (message boxes, file dialogs, QDesktopServices, the album window, the clipboard) and installs
// it; the panel's view joins them once the start-up thread runs, before the event loop does. A
// headless start installs nothing.
// Every hook may stay empty, and the core then takes its documented headless path (an alert is a
// line on standard output and its first button counts as pressed, a file panel counts as
// cancelled, an address is printed, the panel writes song and error lines). A new hook (for
// instance the clipboard) is one more member here, read where the core needs it.
//
// Tests install doubles the same way and install({}) when they are done. Objects are not owned:
// they must outlive their installation. Reading is safe from any thread.

#include "base/VTExport.h"

#include <QString>
#include <QUrl>

#include <functional>

class VTAlertPresenter;
class VTFileDialogs;
class VTPanelView;
class VTRecordDocumentOpener;

struct VANTLE_EXPORT VTDesktopHooks {
    VTAlertPresenter* alertPresenter = nullptr;
    VTFileDialogs* fileDialogs = nullptr;
    // Hands an http(s) address to the browser; true when it was handed on.
    std::function<bool(const QUrl& url)> urlOpener = nullptr;
    VTRecordDocumentOpener* documentOpener = nullptr;
    VTPanelView* panelView = nullptr;
    // Clears the clipboard and puts the text on it (and on the selection where there is one);
    // true when it is there. Empty: no clipboard, nothing is copied.
    std::function<bool(const QString& text)> clipboardWriter = nullptr;

    // Replaces every hook at once.
    static void install(VTDesktopHooks hooks);
    // A copy of the hooks in force.
    static VTDesktopHooks installed();
};
