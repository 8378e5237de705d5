#pragma once
// The panel window controller's view on a desktop: shows the state in the panel window (VTPanel),
// renders the channel menus from their snapshot, places the panel below the tray icon, and turns
// the panel's controls into the controller's actions.
//
// Controls: play/pause 0, skip 1, like 2, ban 3, volume 4 (controlAction), the account picture 5,
// quit 6, preferences 7, the record browser 9; the album button and a click on the cover open the
// album window (showAlbumWindow); the album-page button is specialAction -2; the channel buttons
// (tags 1, 0, 2) and the share button (-1) pop up the menu the channel menu controller names for
// them, at their top-right corner; the wheel changes the volume (mouseScroll).
//
// Placement: below the tray icon, left edges aligned, kept inside the icon's screen (above the
// icon when the screen has no room below it); where the tray gives no geometry (StatusNotifierItem)
// at the pointer, inside the screen under it.
//
// Each song and each network error is also written to standard output, one line, as without a
// display. Requests for the rest of the program (preferences, record browser, album window, quit, the tray
// icon's highlight and mixed state) are signals; the wiring point connects them. Main thread.

#include "channels/VTPopUpMenuSnapshot.h"
#include "panel/VTHeadlessPanelView.h"
#include "panel/VTPanelView.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QMenu;
class QWidget;
class VTPanel;
class VTPanelWindow;
class VTPanelWindowController;

class VTPanelWidgetView : public QObject, public VTPanelView {
    Q_OBJECT
public:
    // The controller is not owned and must outlive the view.
    VTPanelWidgetView(VTPanelWindowController* controller, bool taskbarEntry, QObject* parent = nullptr);
    ~VTPanelWidgetView() override;

    VTPanel* panel() const { return panel_; }

    // The tray icon's rectangle on the screen; an empty one when the tray host gives none.
    void setTrayGeometryProvider(std::function<QRect()> provider);

    // Light or dark scheme.
    void setDark(bool dark);

    // Where the desktop shows no tray icon: the panel lives in an ordinary window (VTPanelWindow)
    // that says why (`note`); opening the panel shows and raises that window, closing the window
    // closes the panel. false puts the panel back under the tray icon.
    void setStandalone(bool standalone, const QString& note = {});
    bool isStandalone() const { return window_ != nullptr; }
    QWidget* standaloneWindow() const;

    // The panel's top-left corner below an icon, inside `screen`.
    static QPoint panelOriginBelowIcon(const QRect& icon, const QRect& screen, const QSize& panel);
    // The panel's top-left corner at the pointer, inside `screen`.
    static QPoint panelOriginAtPointer(const QPoint& pointer, const QRect& screen, const QSize& panel);

    // The rendered menu for a channel menu's identifier ("main", "more", "public", "exitSpecial",
    // "share"); null before the first snapshot.
    QMenu* renderedMenu(const QString& identifier) const;
    // Pops up the menu that a button with this tag opens, at the button's top-right corner; the
    // menu shown, or null when the button opens none.
    QMenu* popUpMenuForButton(int tag, QWidget* sender);

    // VTPanelView.
    void setPlaying(bool playing) override;
    void setRated(bool rated) override;
    void setRateButtonEnabled(bool enabled) override;
    void setBanButtonEnabled(bool enabled) override;
    void setPlayingInfo(const QString& title, const QString& artist, const QString& album) override;
    void setAlbumImage(const VTImageData& cover) override;
    void setCoverHidden(bool hidden) override;
    void setAccount(const VTImageData& userIcon, const QString& username, bool usernameHidden) override;
    void setLoadingIndicatorVisible(bool visible) override;
    void setIndicateString(const QString& text, bool hidden) override;
    void setChannelMenus(const VTPopUpMenuSnapshot& menus) override;
    void setSpecialMode(bool special) override;
    void setPanelOpen(bool open) override;
    void showPreferencesAtIndex(int index) override;
    void showRecordBrowser() override;
    void showAlbumWindow() override;
    void quitApplication() override;

Q_SIGNALS:
    void panelOpenChanged(bool open);
    // The song shown (the tray icon's tool tip).
    void playingInfoChanged(const QString& title, const QString& artist);
    void ratedChanged(bool rated);
    void preferencesRequested(int index);
    void recordBrowserRequested();
    void albumWindowRequested();
    void quitRequested();

private:
    void renderMenus();
    void placePanel();

    VTPanelWindowController* controller_;
    VTPanel* panel_;
    VTPanelWindow* window_ = nullptr;
    // Writes the song and error lines to standard output, as without a display.
    VTHeadlessPanelView headless_;
    std::function<QRect()> trayGeometry_;
    VTPopUpMenuSnapshot menus_;
    QHash<QString, QPointer<QMenu>> rendered_;
    // Replaced menus waiting for their deferred deletion; deleted with the view at the latest.
    QList<QPointer<QMenu>> retired_;
    bool menusDirty_ = false;
    bool dark_ = false;
};
