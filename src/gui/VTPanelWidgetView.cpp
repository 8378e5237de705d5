/*
 * Carries state from the panel controller to the panel's widgets and clicks, scrolling and menu
 * choices back to it. The controller pushes state through the VTPanelView setters, which write to
 * the widgets directly; requests for other windows leave as signals. Channel menus arrive as a
 * snapshot that is kept in menus_ and rendered into QMenu objects, and rendering is put off while
 * one of those menus is open. The member window_ decides the mode: when null the panel is its own
 * window placed near the tray icon, otherwise it sits in an ordinary window, and opening, closing
 * and focus loss depend on which it is.
 */
#include "gui/VTPanelWidgetView.h"

#include "base/VTLocalized.h"
#include "base/VTSettingKeys.h"
#include "base/VTSettings.h"
#include "gui/VTButton.h"
#include "gui/VTCoverControlView.h"
#include "gui/VTLoadingIndicator.h"
#include "gui/VTMenuRenderer.h"
#include "gui/VTPanel.h"
#include "gui/VTPanelWindow.h"
#include "gui/VTPopUpButton.h"
#include "gui/VTVolumeSlideCell.h"
#include "panel/VTPanelWindowController.h"
#include "platform/image/VTImageFormat.h"
#include "record/VTPlayRecordHandler.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

void applyButton(VTPopUpButton* button, const VTChannelButton& state) {
    button->setTitle(state.title);
    button->setEnabled(state.enabled);
    button->setHidden(state.hidden);
}

// screenAt gives null for a point outside all screens, such as a gap between monitors. The primary
// screen can be null as well when no screen is connected, so callers check the result.
QScreen* screenFor(const QPoint& point) {
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen;
    return QGuiApplication::primaryScreen();
}
} // namespace

// The panel has no parent widget, so the destructor deletes it.
VTPanelWidgetView::VTPanelWidgetView(VTPanelWindowController* controller, bool taskbarEntry, QObject* parent)
    : QObject(parent), controller_(controller), panel_(new VTPanel(taskbarEntry)) {
    VTPanel* p = panel_;
    connect(p, &VTPanel::resignedKey, this, [this] {
        // An ordinary window stays open behind others.
        if (!window_)
            controller_->panelDidResignKey();
    });
    connect(p, &VTPanel::scrolled, this, [this](double deltaY) { controller_->mouseScroll(deltaY); });

    // The button's tag is itself the action number, read at the time of the click. The tags given
    // in VTPanel's constructor therefore have to agree with the numbers controlAction expects.
    const auto control = [this](VTButton* button) {
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { controller_->controlAction(button->tag()); });
    };
    for (VTButton* button : {p->playButton(), p->skipButton(), p->rateButton(), p->banButton(),
                             p->userButton(), p->quitButton(), p->settingsButton(), p->recordButton()})
        control(button);
    connect(p->volumeSlider(), &VTVolumeSlideCell::volumeChosen, this, [this](double volume) {
        controller_->controlAction(VTPanelWindowController::kControlVolume, volume);
    });
    connect(p->coverView(), &QAbstractButton::clicked, this, [this] { controller_->showAlbumWindow(); });
    connect(p->albumButton(), &QAbstractButton::clicked, this, [this] { controller_->showAlbumWindow(); });
    connect(p->albumPageButton(), &QAbstractButton::clicked, this,
            [this] { controller_->specialAction(VTPopUpMenuController::kExitSpecialAlbumPageTag); });
    // Here the tag chooses a menu rather than an action, which is why these buttons don't go
    // through the control helper above.
    for (VTPopUpButton* button : {p->mainButton(), p->subButton(), p->longMainButton()})
        connect(button, &QAbstractButton::clicked, this,
                [this, button] { popUpMenuForButton(button->tag(), button); });
    connect(p->shareButton(), &QAbstractButton::clicked, this,
            [this, p] { popUpMenuForButton(VTPopUpMenuController::kShareButtonTag, p->shareButton()); });

    // The slider follows the setting, wherever it was changed.
    p->volumeSlider()->setVolume(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume));
    // The value is read back from the settings instead of being taken from the signal, so the
    // slider gets it through the same conversion as at start.
    connect(
        &VTSettings::shared(), &VTSettings::valueChanged, this, [this](const QString& key, const QVariant&) {
            if (key == VTSettingKeys::kVolume)
                panel_->volumeSlider()->setVolume(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume));
        });
}

VTPanelWidgetView::~VTPanelWidgetView() {
    // Queued updates of the controller must not reach a view that is gone.
    if (controller_->view() == this)
        controller_->setView(nullptr);
    // The rendered menus have no other owner here. A QPointer whose menu is already gone yields
    // null, and deleting null does nothing.
    for (const QPointer<QMenu>& menu : std::as_const(rendered_))
        delete menu.data();
    // Menus whose deleteLater hasn't run yet; deleting them now also drops the pending deletion.
    for (const QPointer<QMenu>& menu : std::as_const(retired_))
        delete menu.data();
    // The panel is taken out of the window before the window is deleted, so that panel_ is still
    // this object's to delete on the last line.
    if (window_)
        window_->release();
    delete window_;
    delete panel_;
}

// Switches between tray panel and ordinary window and keeps the panel open if it was. A call that
// doesn't change the mode returns at once, so a different note given while already standalone
// isn't shown.
void VTPanelWidgetView::setStandalone(bool standalone, const QString& note) {
    if (standalone == (window_ != nullptr))
        return;
    const bool open = controller_->hasActivePanel();
    if (standalone) {
        window_ = new VTPanelWindow(note);
        window_->hold(panel_);
        // In this mode the panel's own resignedKey is disregarded, so closing the window is what
        // tells the controller that the panel was dismissed.
        connect(window_, &VTPanelWindow::closed, this, [this] { controller_->panelDidResignKey(); });
        if (open)
            setPanelOpen(true);
        return;
    }
    window_->hide();
    window_->release();
    // Deferred deletion keeps the window object alive until control returns to the event loop, in
    // case the call came from one of its own signals.
    window_->deleteLater();
    // Has to be null before setPanelOpen, which would otherwise go on using the old window instead
    // of placing the panel by the tray.
    window_ = nullptr;
    if (open)
        setPanelOpen(true);
}

QWidget* VTPanelWidgetView::standaloneWindow() const {
    return window_;
}

// The provider is stored and asked again at each placement, so an icon that has moved is followed.
// An empty function means that no geometry is known.
void VTPanelWidgetView::setTrayGeometryProvider(std::function<QRect()> provider) {
    trayGeometry_ = std::move(provider);
}

void VTPanelWidgetView::setDark(bool dark) {
    dark_ = dark;
    panel_->setDark(dark);
    // Rendered menus hold their own copy of the palette and so don't follow the panel by
    // themselves. Later ones take it in renderMenus.
    for (const QPointer<QMenu>& menu : std::as_const(rendered_))
        if (menu)
            menu->setPalette(panel_->palette());
}

// On a 1920 x 1080 screen with a 300 x 400 panel, an icon at (1880, 0) of 24 x 24 gives x =
// min(1880, 1620) = 1620 and y = 24. With the icon at y 1050 the panel would end at 1474, so it
// goes above, at 1050 - 400 = 650. Edges are computed as x + width because QRect::right() is one
// less than that.
QPoint VTPanelWidgetView::panelOriginBelowIcon(const QRect& icon, const QRect& screen, const QSize& panel) {
    // The strip just below the icon: left edges aligned, no farther right than the screen allows.
    const int maxX = screen.x() + screen.width() - panel.width();
    int x = std::min(icon.left(), maxX);
    // Comes after the right-hand limit, so a panel wider than the screen keeps its left edge
    // visible.
    x = std::max(x, screen.left());
    int y = icon.top() + icon.height();
    // A tray at the bottom of the screen: the panel opens above the icon instead.
    if (y + panel.height() > screen.y() + screen.height())
        y = icon.top() - panel.height();
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // doesn't allow; a panel taller than the screen starts at its top.
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.y() + screen.height() - panel.height()));
    return {x, y};
}

// The pointer becomes the top-left corner unless the panel would leave the screen. With the
// pointer at (1900, 1070), a 1920 x 1080 area and a 300 x 400 panel the result is (1620, 680). The
// inner max guards against a panel larger than the area, as above.
QPoint VTPanelWidgetView::panelOriginAtPointer(const QPoint& pointer, const QRect& screen,
                                               const QSize& panel) {
    const int x = std::clamp(pointer.x(), screen.left(),
                             std::max(screen.left(), screen.x() + screen.width() - panel.width()));
    const int y = std::clamp(pointer.y(), screen.top(),
                             std::max(screen.top(), screen.y() + screen.height() - panel.height()));
    return {x, y};
}

void VTPanelWidgetView::placePanel() {
    // Brings the size up to date with the current contents before it is read; the position depends
    // on it.
    panel_->adjustSize();
    const QSize size = panel_->size();
    const QRect icon = trayGeometry_ ? trayGeometry_() : QRect();
    if (icon.isValid() && !icon.isEmpty()) {
        QScreen* screen = screenFor(icon.center());
        // Uses the full screen geometry, since a tray icon usually lies in a bar that the
        // available geometry leaves out.
        panel_->move(panelOriginBelowIcon(icon, screen ? screen->geometry() : icon, size));
    } else {
        const QPoint pointer = QCursor::pos();
        QScreen* screen = screenFor(pointer);
        // Here the available area keeps the panel clear of bars. Without a screen the fallback
        // rectangle is exactly the panel's size at the pointer, so both ranges shrink to the
        // pointer's own position.
        panel_->move(
            panelOriginAtPointer(pointer, screen ? screen->availableGeometry() : QRect(pointer, size), size));
    }
}

QMenu* VTPanelWidgetView::renderedMenu(const QString& identifier) const {
    return rendered_.value(identifier).data();
}

// The controller's menu serves only to find the identifier; what appears is the QMenu rendered
// from the last snapshot. popup returns at once, so the menu is still open when the caller gets
// it.
QMenu* VTPanelWidgetView::popUpMenuForButton(int tag, QWidget* sender) {
    const VTMenuPtr live = controller_->popupMenuController()->popUpMenu(tag);
    if (!live)
        return nullptr;
    QMenu* menu = renderedMenu(live->identifier());
    if (!menu)
        return nullptr;
    menu->popup(sender->mapToGlobal(sender->rect().topRight()));
    return menu;
}

// Replaces the whole set of menus from menus_. One open menu puts off all of them, and since
// menus_ already holds the newest snapshot, several updates in the meantime need only one
// rendering.
void VTPanelWidgetView::renderMenus() {
    // A menu that is open stays as it is until it closes; then it is rendered anew.
    for (const QPointer<QMenu>& menu : std::as_const(rendered_))
        if (menu && menu->isVisible()) {
            menusDirty_ = true;
            return;
        }
    menusDirty_ = false;
    const VTMenuRenderer::Chosen chosen = [this](quint64 itemId) {
        controller_->performMenuItemWithId(itemId);
    };
    // These identifiers are the keys of rendered_ and have to match what the channel menus return
    // from identifier(), or popUpMenuForButton finds nothing.
    const std::pair<QString, VTMenuPtr> menus[] = {
        {QStringLiteral("main"), menus_.mainMenu},
        {QStringLiteral("more"), menus_.moreChannelMenu},
        {QStringLiteral("public"), menus_.publicMenu},
        {QStringLiteral("exitSpecial"), menus_.exitSpecialMenu},
        {QStringLiteral("share"), menus_.shareMenu},
    };
    // A menu item's click ends in a new snapshot while the old menu is still handling that click:
    // the old menus go once control is back in the event loop.
    retired_.removeAll(nullptr);
    for (const auto& [identifier, menu] : menus) {
        // take removes the entry as well, so a menu absent from the new snapshot leaves no old one
        // behind under its name.
        if (QMenu* old = rendered_.take(identifier).data()) {
            old->deleteLater();
            retired_.append(old);
        }
        if (!menu)
            continue;
        QMenu* out = VTMenuRenderer::render(menu, chosen);
        out->setObjectName(identifier);
        out->setPalette(panel_->palette());
        // The signal arrives while the menu is still closing, so the postponed rendering is queued
        // for the event loop rather than run inside it.
        connect(out, &QMenu::aboutToHide, this, [this] {
            if (menusDirty_)
                QMetaObject::invokeMethod(
                    this, [this] { renderMenus(); }, Qt::QueuedConnection);
        });
        rendered_.insert(identifier, out);
    }
}

// The button shows what a click will do, not the current state: pause while playing, play
// otherwise. The tool tip is copied from the accessible name to keep the two equal.
void VTPanelWidgetView::setPlaying(bool playing) {
    VTButton* button = panel_->playButton();
    button->setImageName(playing ? QStringLiteral("pause") : QStringLiteral("play"));
    button->setAccessibleName(VTLocalized::text(playing ? "PANEL_PAUSE" : "PANEL_PLAY"));
    button->setToolTip(button->accessibleName());
}

void VTPanelWidgetView::setRated(bool rated) {
    VTButton* button = panel_->rateButton();
    button->setImageName(rated ? QStringLiteral("rate_red") : QStringLiteral("rate"));
    button->setAccessibleName(VTLocalized::text(rated ? "PANEL_UNLIKE" : "PANEL_LIKE"));
    button->setToolTip(button->accessibleName());
    Q_EMIT ratedChanged(rated);
}

void VTPanelWidgetView::setRateButtonEnabled(bool enabled) {
    panel_->rateButton()->setEnabled(enabled);
}

void VTPanelWidgetView::setBanButtonEnabled(bool enabled) {
    panel_->banButton()->setEnabled(enabled);
}

void VTPanelWidgetView::setPlayingInfo(const QString& title, const QString& artist, const QString& album) {
    panel_->coverView()->setPlayingInfo(title, artist, album);
    // The terminal that started the program follows the songs as it does without a display.
    headless_.setPlayingInfo(title, artist, album);
    Q_EMIT playingInfoChanged(title, artist);
}

void VTPanelWidgetView::setAlbumImage(const VTImageData& cover) {
    panel_->coverView()->setAlbumImage(VTImageFormat::decode(cover));
}

void VTPanelWidgetView::setCoverHidden(bool hidden) {
    panel_->coverView()->setHidden(hidden);
}

// With the name hidden, the picture is cleared and the account button gets its general description
// back, so no trace of the user stays in the panel.
void VTPanelWidgetView::setAccount(const VTImageData& userIcon, const QString& username,
                                   bool usernameHidden) {
    panel_->userButton()->setPicture(usernameHidden ? QImage() : VTImageFormat::decode(userIcon));
    QLabel* name = panel_->nameLabel();
    const QString shown = usernameHidden ? QString() : username;
    // Cut to the line's width: the panel keeps its size whatever the name.
    name->setText(name->fontMetrics().elidedText(shown, Qt::ElideRight, name->width()));
    name->setToolTip(shown);
    name->setAccessibleName(shown);
    name->setHidden(usernameHidden);
    panel_->userButton()->setAccessibleDescription(
        usernameHidden ? VTLocalized::text("PANEL_ACCOUNT_DESCRIPTION") : username);
}

void VTPanelWidgetView::setLoadingIndicatorVisible(bool visible) {
    panel_->loadingIndicator()->setVisible(visible);
}

// The text is set even when hidden is true, and both values also go to the terminal view.
void VTPanelWidgetView::setIndicateString(const QString& text, bool hidden) {
    panel_->messageLabel()->setText(text);
    panel_->messageLabel()->setHidden(hidden);
    headless_.setIndicateString(text, hidden);
}

// The order matters: menus_ is stored for renderMenus, which may run later from the queue, and the
// titles are set before the layout, which measures the main button.
void VTPanelWidgetView::setChannelMenus(const VTPopUpMenuSnapshot& menus) {
    menus_ = menus;
    applyButton(panel_->mainButton(), menus.mainButton);
    applyButton(panel_->subButton(), menus.subButton);
    applyButton(panel_->longMainButton(), menus.longMainButton);
    panel_->layoutChannelButtons();
    renderMenus();
}

// The album-page button takes 30 pixels from the channel buttons, so the row is laid out again
// after each change.
void VTPanelWidgetView::setSpecialMode(bool special) {
    panel_->albumPageButton()->setVisible(special);
    panel_->layoutChannelButtons();
}

// Carries out the opening or closing that the controller decided on and reports it through
// panelOpenChanged in either mode, even if the state is the same as before.
void VTPanelWidgetView::setPanelOpen(bool open) {
    if (window_) {
        if (open) {
            panel_->volumeSlider()->setVolume(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume));
            window_->show();
            window_->raise();
            window_->activateWindow();
        } else {
            window_->hide();
        }
        Q_EMIT panelOpenChanged(open);
        return;
    }
    if (open) {
        // The defaults may have been registered after the view was made.
        panel_->volumeSlider()->setVolume(VTSettings::shared().doubleForKey(VTSettingKeys::kVolume));
        // Placed before it is shown, so the panel doesn't appear at its old position first.
        placePanel();
        panel_->show();
        panel_->raise();
        panel_->activateWindow();
    } else {
        // The menus are windows of their own and wouldn't vanish with the panel. Hiding one also
        // sets off any rendering that was postponed because it was open.
        for (const QPointer<QMenu>& menu : std::as_const(rendered_))
            if (menu && menu->isVisible())
                menu->hide();
        panel_->hide();
    }
    Q_EMIT panelOpenChanged(open);
}

void VTPanelWidgetView::showPreferencesAtIndex(int index) {
    Q_EMIT preferencesRequested(index);
}

void VTPanelWidgetView::showRecordBrowser() {
    Q_EMIT recordBrowserRequested();
}

void VTPanelWidgetView::showAlbumWindow() {
    // The application comes to the front, then the record store has the album window show the
    // song that started last.
    Q_EMIT albumWindowRequested();
    VTPlayRecordHandler::sharedRecordHandler()->open();
}

void VTPanelWidgetView::quitApplication() {
    Q_EMIT quitRequested();
}
