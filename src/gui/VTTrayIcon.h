#pragma once
// The program's icon in the desktop's tray (StatusNotifierItem where a host exists, XEmbed
// otherwise): a left click toggles the panel; its context menu is the main menu (Preferences,
// Import, Export, Help, Quit) while the program shows itself as a regular application
// (showDockIcon 1), and only Quit otherwise, so the program can always be ended from the tray.
//
// The picture is the menu-bar icon's (VTStatusItemView): "status-icon", "-alt" while the panel is
// open, "-mixed" while the song is liked, their "dark-" variants while the desktop's scheme is dark
// (VTColorSchemeWatcher). The icon is shown even while no tray host runs: Qt docks it when a host
// appears, and again when the host restarts.
//
// Widgets: construct on the main thread of a QApplication.

#include "gui/VTStatusItemView.h"

#include <QObject>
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
    };

    explicit VTTrayIcon(Actions actions, QObject* parent = nullptr);
    ~VTTrayIcon() override;

    // Shows the icon; false when the desktop has no tray now (it docks when one appears).
    bool show();

    // The panel is open (the alternate picture).
    void setHighlighted(bool highlighted);
    // The playing song is liked (the mixed picture).
    void setMixed(bool mixed);
    void setDark(bool dark);
    const VTStatusItemView& statusItem() const { return item_; }

    // The icon's rectangle on the screen; empty when the tray host gives none (StatusNotifierItem).
    QRect geometry() const;
    void setRegularApplication(bool regular);

    QMenu* contextMenu() const { return menu_; }

private:
    void rebuildMenu();
    void updateImage();

    Actions actions_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    bool regular_ = true;
    VTStatusItemView item_;
};
