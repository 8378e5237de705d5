#pragma once
// The program's icon in the desktop's tray: what it shows and what it does, for either kind of
// tray. A left click (or a StatusNotifierItem host's Activate) toggles the panel, a middle click
// (SecondaryActivate) plays or pauses, the wheel changes the volume as the panel's wheel does; its
// context menu is the main menu (Preferences, Import, Export, Help, Quit) while the program shows
// itself as a regular application (showDockIcon 1), and only Quit otherwise, so the program can
// always be ended from the tray. The tool tip names the playing song.
//
// The picture is the menu-bar icon's (VTStatusItemView): "status-icon", "-alt" while the panel is
// open, "-mixed" while the song is liked, their "dark-" variants while the desktop's scheme is dark
// (VTColorSchemeWatcher). The XEmbed icon (QSystemTrayIcon) exists only while shown
// (setXEmbedShown): the StatusNotifierItem side (src/desktop) asks for pictures (render) for the
// bar's colour instead.
//
// Widgets: construct on the main thread of a QApplication.

#include "gui/VTStatusItemView.h"

#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;

class VTTrayIcon : public QObject {
    Q_OBJECT
public:
    // What the icon and its menu ask for; the wiring point connects them to the application.
    struct Actions {
        std::function<void()> togglePanel;
        std::function<void()> showPreference;
        std::function<void(int tag)> importOrExport; // 1 imports, 0 exports
        std::function<void(int tag)> showHelp;       // 0 usage, 1 extensions, 2 report
        std::function<void()> playOrPause;
        // A scroll distance in points, as the panel's wheel gives it.
        std::function<void(double points)> scrollVolume;
    };

    explicit VTTrayIcon(Actions actions, QObject* parent = nullptr);
    ~VTTrayIcon() override;

    // Shows the XEmbed icon; false when the desktop has no XEmbed tray now (it docks when one
    // appears).
    bool show();
    // Makes or removes the XEmbed icon (QSystemTrayIcon); only where no StatusNotifierItem watcher
    // runs, since Qt's icon would speak to it on its own otherwise.
    void setXEmbedShown(bool shown);
    bool isXEmbedShown() const { return tray_ != nullptr; }
    // An X11 display with an XEmbed tray manager now.
    static bool isXEmbedTrayAvailable();

    // A StatusNotifierItem host's clicks: Activate at a point on the screen ((0, 0) when the host
    // does not know it), SecondaryActivate, and Scroll with the host's delta (120 or 1 a notch).
    void activate(QPoint point);
    void secondaryActivate();
    void scroll(int delta, Qt::Orientation orientation);

    // The playing song, for the tool tip.
    void setSong(const QString& title, const QString& artist);
    QString toolTipTitle() const { return QStringLiteral("Vantle"); }
    QString toolTipText() const { return toolTip_; }

    // The panel is open (the alternate picture).
    void setHighlighted(bool highlighted);
    // The playing song is liked (the mixed picture).
    void setMixed(bool mixed);
    void setDark(bool dark);
    const VTStatusItemView& statusItem() const { return item_; }

    // The icon's rectangle on the screen: the XEmbed icon's, else a one-pixel rectangle at the last
    // Activate point; empty when neither is known.
    QRect geometry() const;
    void setRegularApplication(bool regular);

    QMenu* contextMenu() const { return menu_; }

Q_SIGNALS:
    // The picture or the tool tip changed.
    void appearanceChanged();

private:
    void rebuildMenu();
    void updateImage();

    Actions actions_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    bool regular_ = true;
    QPoint activatedAt_;
    QString toolTip_;
    VTStatusItemView item_;
};
