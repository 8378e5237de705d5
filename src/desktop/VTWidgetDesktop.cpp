#include "desktop/VTWidgetDesktop.h"

#include "desktop/VTTrayHost.h"

#include "base/VTDesktopHooks.h"
#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "gui/PLTabPreferenceControl.h"
#include "gui/VTAccessibility.h"
#include "gui/VTClipboardWriter.h"
#include "gui/VTColorSchemeWatcher.h"
#include "gui/VTDocumentController.h"
#include "gui/VTMessageBoxPresenter.h"
#include "gui/VTPanel.h"
#include "gui/VTPanelWidgetView.h"
#include "gui/VTQtFileDialogs.h"
#include "gui/VTRecordAppearance.h"
#include "gui/VTSearchPanelController.h"
#include "gui/VTTrayIcon.h"
#include "panel/VTPanelWindowController.h"
#include "platform/dbus/VTPortalShortcutBinder.h"
#include "platform/image/VTImageFormat.h"
#include "platform/x11/VTX11ShortcutBinder.h"
#include "playback/VTControlCenter.h"
#include "record/VTPlayRecordHandler.h"

#include <QApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QPixmap>

#include <utility>

namespace {
QIcon ownApplicationIcon() {
    return QIcon::fromTheme(QStringLiteral("vantle"));
}
} // namespace

VTWidgetDesktop::VTWidgetDesktop() = default;
VTWidgetDesktop::~VTWidgetDesktop() = default;

void VTWidgetDesktop::install(VTAppDelegate::Backends& backends, QCoreApplication& application) {
    autostarted_ = backends.autostarted;
    // Global shortcuts: the desktop portal's where the desktop has them (it owns the keys, on
    // Wayland too), X11 grabs otherwise.
    if (VTPortalShortcutBinder::isOfferedOn(QDBusConnection::sessionBus()))
        portalBinder_ = std::make_unique<VTPortalShortcutBinder>(VTSettings::shared());
    else
        shortcutBinder_ = std::make_unique<VTX11ShortcutBinder>();
    VTShortcutBinder* binder = portalBinder_ ? static_cast<VTShortcutBinder*>(portalBinder_.get())
                                             : static_cast<VTShortcutBinder*>(shortcutBinder_.get());
    alertPresenter_ = std::make_unique<VTMessageBoxPresenter>();
    fileDialogs_ = std::make_unique<VTQtFileDialogs>();
    backends.shortcutBinder = binder;
    // Before the first window: screen readers get the program's interfaces from the start.
    VTAccessibility::install();

    // The record windows follow the desktop's light or dark preference.
    VTRecordAppearance::setDark(VTColorSchemeWatcher::shared().isDark());
    QObject::connect(&VTColorSchemeWatcher::shared(), &VTColorSchemeWatcher::darkChanged, &application,
                     [](bool dark) { VTRecordAppearance::setDark(dark); });

    // The one installation point of the desktop hooks (widgets of src/gui). The panel's view
    // joins them in didFinishLaunching.
    VTDesktopHooks hooks;
    hooks.alertPresenter = alertPresenter_.get();
    hooks.fileDialogs = fileDialogs_.get();
    documents_ = std::make_unique<VTDocumentController>(VTPlayRecordHandler::sharedRecordHandler());
    hooks.documentOpener = documents_.get();
    hooks.urlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    hooks.clipboardWriter = &VTClipboardWriter::copyText;
    VTDesktopHooks::install(std::move(hooks));
    QApplication::setQuitOnLastWindowClosed(false);
    backends.setApplicationIcon = [](const VTImageData& encoded) {
        const QImage cover = VTImageFormat::decode(encoded);
        QApplication::setWindowIcon(cover.isNull() ? ownApplicationIcon() : QIcon(QPixmap::fromImage(cover)));
    };
    // The preference window, from the tray menu, the panel's buttons and its shortcut; it shows
    // which shortcuts the binder could not grab.
    PLTabPreferenceControl::setUpShared(binder);
    PLTabPreferenceControl::setSharedDarkAppearance(VTColorSchemeWatcher::shared().isDark());
    QObject::connect(&VTColorSchemeWatcher::shared(), &VTColorSchemeWatcher::darkChanged, &application,
                     [](bool dark) { PLTabPreferenceControl::setSharedDarkAppearance(dark); });
    backends.showPreferenceWindow = [](int index) { PLTabPreferenceControl::showPrefsAtIndex(index); };
    backends.setRegularApplication = [this](bool regular) {
        if (tray_)
            tray_->setRegularApplication(regular);
        if (panelView_)
            panelView_->panel()->setTaskbarEntry(regular);
    };
}

void VTWidgetDesktop::didFinishLaunching(VTAppDelegate& delegate) {
    // The panel's window, built once the start-up thread is on its way (the first requests do not
    // wait for its widgets) and before the event loop runs, so the controller's queued updates
    // find it; setView hands it the state so far. A taskbar entry only when the program shows
    // itself as a regular application.
    panelView_ =
        std::make_unique<VTPanelWidgetView>(&VTPanelWindowController::sharedWindowController(),
                                            VTSettings::shared().switchForKey(VTSettingKeys::kShowDockIcon));
    panelView_->setDark(VTColorSchemeWatcher::shared().isDark());
    QObject::connect(&VTColorSchemeWatcher::shared(), &VTColorSchemeWatcher::darkChanged, panelView_.get(),
                     [view = panelView_.get()](bool dark) { view->setDark(dark); });
    QObject::connect(panelView_.get(), &VTPanelWidgetView::recordBrowserRequested, panelView_.get(),
                     [] { VTSearchPanelController::sharedSearchPanel()->showWindow(); });
    VTDesktopHooks hooks = VTDesktopHooks::installed();
    hooks.panelView = panelView_.get();
    VTDesktopHooks::install(std::move(hooks));
    VTPanelWindowController::sharedWindowController().setView(panelView_.get());

    QApplication::setWindowIcon(ownApplicationIcon());
    VTTrayIcon::Actions actions;
    actions.togglePanel = [&delegate] {
        if (VTControlCenter* center = delegate.center())
            center->vantlePanel()->togglePanel(true);
    };
    actions.showPreference = [&delegate] { delegate.showPreference(); };
    actions.importOrExport = [&delegate](int tag) { delegate.importOrExport(tag); };
    actions.showHelp = [&delegate](int tag) { delegate.showHelp(tag); };
    actions.playOrPause = [&delegate] {
        if (VTControlCenter* center = delegate.center())
            center->playOrPause();
    };
    actions.scrollVolume = [](double points) {
        VTPanelWindowController::sharedWindowController().mouseScroll(points);
    };
    // A child of the application, so that Qt's object tree (accessibility tools, the end-to-end
    // tests) finds the icon; the desktop deletes it before the application goes.
    tray_ = std::make_unique<VTTrayIcon>(std::move(actions), QCoreApplication::instance());
    delegate.handleDockIconDisplayWithChange(std::nullopt); // the menu as showDockIcon says

    VTPanelWidgetView* view = panelView_.get();
    VTTrayIcon* icon = tray_.get();
    view->setTrayGeometryProvider([icon] { return icon->geometry(); });
    QObject::connect(view, &VTPanelWidgetView::panelOpenChanged, icon, &VTTrayIcon::setHighlighted);
    QObject::connect(view, &VTPanelWidgetView::ratedChanged, icon, &VTTrayIcon::setMixed);
    QObject::connect(view, &VTPanelWidgetView::playingInfoChanged, icon, &VTTrayIcon::setSong);

    // The icon goes to whichever tray the desktop has, as trays come and go. With none, the panel
    // is an ordinary window, shown at start (a second start or the toggle shortcut raise it);
    // once a tray appears, the icon moves there and the panel drops from it again. Started at
    // login, the window waits for a second start.
    trayHost_ = std::make_unique<VTTrayHost>(icon);
    QObject::connect(trayHost_.get(), &VTTrayHost::modeChanged, view, [this, view](VTTrayHost::Mode mode) {
        VTPanelWindowController& panel = VTPanelWindowController::sharedWindowController();
        if (mode == VTTrayHost::Mode::None) {
            if (view->isStandalone())
                return;
            view->setStandalone(true, VTLocalized::text("TRAY_NONE_NOTE"));
            if (!std::exchange(autostarted_, false))
                panel.togglePanel(false);
        } else if (mode != VTTrayHost::Mode::Pending && view->isStandalone()) {
            panel.setHasActivePanel(false);
            view->setStandalone(false);
        }
    });
    trayHost_->start();
    QObject::connect(view, &VTPanelWidgetView::preferencesRequested, &delegate,
                     [&delegate](int index) { delegate.showPreferenceAtIndex(index); });
    QObject::connect(view, &VTPanelWidgetView::quitRequested, QCoreApplication::instance(),
                     [] { QCoreApplication::quit(); });
}

void VTWidgetDesktop::openDocument(const QString& path) {
    documents_->openDocumentWithContentsOfURL(path);
}
