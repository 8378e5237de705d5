#pragma once
// The program's icon in the desktop's tray (StatusNotifierItem where a host exists, XEmbed
// otherwise): a left click toggles the panel; its context menu is the main menu (Preferences,
// Import, Export, Help, Quit) while the program shows itself as a regular application
// (showDockIcon 1), and only Quit otherwise, so the program can always be ended from the tray.
//
// Widgets: construct on the main thread of a QApplication.

#include <QObject>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class VTAppDelegate;

class VTTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit VTTrayIcon(VTAppDelegate& delegate, QObject* parent = nullptr);
    ~VTTrayIcon() override;

    // Shows the icon when the desktop has a tray; false when it has none.
    bool show();
    void setRegularApplication(bool regular);
    bool isRegularApplication() const { return regular_; }

    QMenu* contextMenu() const { return menu_; }

private:
    void rebuildMenu();

    VTAppDelegate& delegate_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    bool regular_ = true;
};
