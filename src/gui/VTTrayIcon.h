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

    // Shows the icon when the desktop has a tray; false when it has none.
    bool show();
    void setRegularApplication(bool regular);
    bool isRegularApplication() const { return regular_; }

    QMenu* contextMenu() const { return menu_; }

private:
    void rebuildMenu();

    Actions actions_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    bool regular_ = true;
};
