/*
 * Connects the desktop's tray icon to the application through the callbacks in actions_. State
 * changes pass through item_, which reports whether the picture differs, and only then is the icon
 * loaded and set again. The context menu is one lasting object whose entries are cleared and
 * rebuilt when the regular mode changes.
 */
#include "gui/VTTrayIcon.h"

#include "base/VTLocalized.h"
#include "gui/VTArtwork.h"
#include "gui/VTColorSchemeWatcher.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

VTTrayIcon::VTTrayIcon(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {
    // Created without a parent because a QMenu accepts only a widget as parent and this class is a
    // plain QObject. The destructor therefore has to delete it.
    menu_ = new QMenu;
    tray_ = new QSystemTrayIcon(this);
    VTColorSchemeWatcher& scheme = VTColorSchemeWatcher::shared();
    // The current scheme is stored before the first updateImage, so the first picture already
    // matches it; the connection handles later changes.
    item_.setDark(scheme.isDark());
    connect(&scheme, &VTColorSchemeWatcher::darkChanged, this, &VTTrayIcon::setDark);
    updateImage();
    tray_->setToolTip(QStringLiteral("Vantle"));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. Other reasons, such as the request for the context menu,
        // must not toggle the panel as well.
        if (reason != QSystemTrayIcon::Trigger)
            return;
        // Calling an empty std::function throws, so each action is tested before use and a
        // callback left unset makes its entry do nothing.
        if (actions_.togglePanel)
            actions_.togglePanel();
    });
    rebuildMenu();
}

VTTrayIcon::~VTTrayIcon() {
    // QSystemTrayIcon does not take ownership of the menu given to setContextMenu.
    delete menu_;
}

bool VTTrayIcon::show() {
    tray_->show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void VTTrayIcon::setHighlighted(bool highlighted) {
    if (item_.setHighlighted(highlighted))
        updateImage();
}

void VTTrayIcon::setMixed(bool mixed) {
    if (item_.setMixed(mixed))
        updateImage();
}

void VTTrayIcon::setDark(bool dark) {
    if (item_.setDark(dark))
        updateImage();
}

QRect VTTrayIcon::geometry() const {
    return tray_->geometry();
}

void VTTrayIcon::updateImage() {
    QIcon icon = VTArtwork::icon(item_.currentImage());
    // When the artwork yields no icon, the desktop theme's icon of this name is tried instead.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("vantle"));
    tray_->setIcon(icon);
}

void VTTrayIcon::setRegularApplication(bool regular) {
    if (regular == regular_)
        return;
    regular_ = regular;
    rebuildMenu();
}

void VTTrayIcon::rebuildMenu() {
    menu_->clear();
    if (regular_) {
        menu_->addAction(VTLocalized::text("SHELL_MENU_PREFERENCES"), this, [this] {
            if (actions_.showPreference)
                actions_.showPreference();
        });
        menu_->addSeparator();
        QAction* importAction = menu_->addAction(VTLocalized::text("SHELL_MENU_IMPORT"));
        importAction->setData(1);
        QAction* exportAction = menu_->addAction(VTLocalized::text("SHELL_MENU_EXPORT"));
        exportAction->setData(0);
        for (QAction* action : {importAction, exportAction})
            connect(action, &QAction::triggered, this, [this, action] {
                if (actions_.importOrExport)
                    actions_.importOrExport(action->data().toInt());
            });
        QMenu* help = menu_->addMenu(VTLocalized::text("SHELL_MENU_HELP"));
        const char* const helpKeys[] = {"SHELL_MENU_HELP_USAGE", "SHELL_MENU_HELP_EXTENSIONS",
                                        "SHELL_MENU_HELP_REPORT"};
        // The tag is the index into helpKeys and is handed to showHelp as it is, so reordering the
        // keys changes which help entry opens.
        for (int tag = 0; tag < 3; ++tag) {
            QAction* action = help->addAction(VTLocalized::text(helpKeys[tag]));
            action->setData(tag);
            connect(action, &QAction::triggered, this, [this, action] {
                if (actions_.showHelp)
                    actions_.showHelp(action->data().toInt());
            });
        }
        menu_->addSeparator();
    }
    menu_->addAction(VTLocalized::text("SHELL_MENU_QUIT"), qApp, &QCoreApplication::quit);
}
