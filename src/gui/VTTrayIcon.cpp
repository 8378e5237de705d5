/*
 * Turns clicks, wheel movement and song state into calls on the supplied callbacks and into a
 * picture and a tool tip. The state sits in item_, toolTip_ and activatedAt_ whether or not tray_
 * exists, so an XEmbed icon made later starts out current. Picture changes go through updateImage,
 * which refreshes tray_ if there is one and emits appearanceChanged either way. One menu_ serves
 * for the object's whole life; rebuildMenu only refills it.
 */
#include "gui/VTTrayIcon.h"

#include "base/VTLocalized.h"
#include "gui/VTArtwork.h"
#include "gui/VTColorSchemeWatcher.h"
#include "gui/VTPanel.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

VTTrayIcon::VTTrayIcon(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {
    // A QMenu can only have a widget as parent and this object is not one, so the destructor has
    // to delete it.
    menu_ = new QMenu;
    VTColorSchemeWatcher& scheme = VTColorSchemeWatcher::shared();
    item_.setDark(scheme.isDark());
    connect(&scheme, &VTColorSchemeWatcher::darkChanged, this, &VTTrayIcon::setDark);
    rebuildMenu();
}

VTTrayIcon::~VTTrayIcon() {
    // The icon goes first because it still refers to menu_, which setContextMenu does not take
    // over.
    delete tray_;
    delete menu_;
}

bool VTTrayIcon::show() {
    setXEmbedShown(true);
    return isXEmbedTrayAvailable();
}

bool VTTrayIcon::isXEmbedTrayAvailable() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void VTTrayIcon::setXEmbedShown(bool shown) {
    // tray_ itself records the shown state, so asking for the current state again does nothing and
    // never makes a second icon.
    if (shown == (tray_ != nullptr))
        return;
    if (!shown) {
        delete tray_;
        tray_ = nullptr;
        return;
    }
    tray_ = new QSystemTrayIcon(this);
    // Fills in the icon and tool tip before the first show, since changes made while tray_ was
    // null reached only the stored state.
    updateImage();
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && actions_.togglePanel)
            actions_.togglePanel();
        else if (reason == QSystemTrayIcon::MiddleClick)
            secondaryActivate();
    });
    tray_->show();
}

void VTTrayIcon::activate(QPoint point) {
    // The click is on the bar: kept to the screen's work area, the panel drops below a bar along
    // the top and rises above one along the bottom rather than covering it.
    if (const QScreen* screen = QGuiApplication::screenAt(point); screen && !point.isNull()) {
        // With a 40-pixel bar along the top of a 1080-pixel screen, the work area runs from y 40
        // to 1079, so a click at y 12 becomes y 40.
        const QRect work = screen->availableGeometry();
        point = QPoint(std::clamp(point.x(), work.left(), work.right()),
                       std::clamp(point.y(), work.top(), work.bottom()));
    }
    // Stored before the callback runs, so that geometry() already answers with this click if the
    // callback asks for it. A null point is stored too and makes geometry() empty while there is
    // no tray_.
    activatedAt_ = point;
    if (actions_.togglePanel)
        actions_.togglePanel();
}

void VTTrayIcon::secondaryActivate() {
    if (actions_.playOrPause)
        actions_.playOrPause();
}

void VTTrayIcon::scroll(int delta, Qt::Orientation orientation) {
    if (orientation != Qt::Vertical || delta == 0 || !actions_.scrollVolume)
        return;
    // Plasma gives a wheel's angle (120 a notch), GTK hosts one step a notch.
    const double notches = std::abs(delta) >= 120 ? delta / 120.0 : (delta > 0 ? 1.0 : -1.0);
    // A delta of 240 gives 2 notches and -180 gives -1.5, while anything under 120 in size, such
    // as 1 or -3, counts as one whole notch in its direction.
    actions_.scrollVolume(notches * VTPanel::kWheelNotchDistance);
}

void VTTrayIcon::setSong(const QString& title, const QString& artist) {
    QString text = title;
    if (!artist.isEmpty())
        text = text.isEmpty() ? artist : text + QStringLiteral(" \u2014 ") + artist;
    // Setting the same song again stops here, so listeners get no needless appearanceChanged.
    if (text == toolTip_)
        return;
    toolTip_ = text;
    if (tray_)
        tray_->setToolTip(toolTip_.isEmpty() ? toolTipTitle()
                                             : toolTipTitle() + QLatin1Char('\n') + toolTip_);
    Q_EMIT appearanceChanged();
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
    if (tray_)
        return tray_->geometry();
    if (!activatedAt_.isNull())
        return QRect(activatedAt_, QSize(1, 1));
    return {};
}

void VTTrayIcon::updateImage() {
    if (tray_) {
        QIcon icon = VTArtwork::icon(item_.currentImage());
        // Falls back to the icon theme when the artwork has no picture for the current state.
        if (icon.isNull())
            icon = QIcon::fromTheme(QStringLiteral("vantle"));
        tray_->setIcon(icon);
        tray_->setToolTip(toolTip_.isEmpty() ? toolTipTitle()
                                             : toolTipTitle() + QLatin1Char('\n') + toolTip_);
    }
    // Emitted without a tray_ as well, because a StatusNotifierItem host draws its own copy and
    // has to learn of the change.
    Q_EMIT appearanceChanged();
}

void VTTrayIcon::setRegularApplication(bool regular) {
    if (regular == regular_)
        return;
    regular_ = regular;
    rebuildMenu();
}

void VTTrayIcon::rebuildMenu() {
    // Emptied rather than replaced, so the pointer held by tray_ and handed out by contextMenu()
    // stays valid.
    menu_->clear();
    if (regular_) {
        menu_->addAction(VTLocalized::text("SHELL_MENU_PREFERENCES"), this, [this] {
            if (actions_.showPreference)
                actions_.showPreference();
        });
        menu_->addSeparator();
        QAction* importAction = menu_->addAction(VTLocalized::text("SHELL_MENU_IMPORT"));
        // The tag travels with the action, which lets both entries share the one handler below.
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
        // The tag is the index into helpKeys, so the order of the keys decides what showHelp
        // receives: the second entry passes 1.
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
    // Connected straight to the application and added in both modes, so quitting depends on none
    // of the callbacks.
    menu_->addAction(VTLocalized::text("SHELL_MENU_QUIT"), qApp, &QCoreApplication::quit);
}
