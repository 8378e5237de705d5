#pragma once
// Chooses where the tray icon (VTTrayIcon) shows, and moves it whenever the desktop changes:
// as a StatusNotifierItem (VTStatusNotifierItem) while a watcher with a host owns
// org.kde.StatusNotifierWatcher, else on X11 as an XEmbed icon (Qt's QSystemTrayIcon), else
// nowhere. It follows the watcher's owner as it comes, goes and restarts, and an XEmbed tray
// manager as it appears (checked once a second while there is none; Qt docks the icon by itself
// when a manager restarts).
//
// mode() is Pending for a short while after start (the watcher's answer, a tray manager that
// needs a moment) and after a tray went away (it may be restarting), then one of the others;
// modeChanged reports each change. The StatusNotifierItem
// gets the icon's pictures at the sizes hosts ask for, for the bar's colour where it can be known,
// and the icon's tool tip (on GNOME also a symbolic theme name, written to the runtime folder); its Activate,
// SecondaryActivate, Scroll and ContextMenu act on the icon.
//
// Main thread of a QApplication.

#include <QObject>

class QTimer;
class VTStatusNotifierItem;
class VTTrayIcon;

class VTTrayHost : public QObject {
    Q_OBJECT
public:
    enum class Mode { Pending, StatusNotifier, XEmbed, None };
    Q_ENUM(Mode)

    // How long a start waits for a tray before it reports None.
    static constexpr int kGraceMs = 2000;

    // The icon is not owned and must outlive the host.
    explicit VTTrayHost(VTTrayIcon* icon, QObject* parent = nullptr);
    ~VTTrayHost() override;

    void start();
    Mode mode() const { return mode_; }
    VTStatusNotifierItem* statusNotifierItem() const { return item_; }

Q_SIGNALS:
    void modeChanged(VTTrayHost::Mode mode);

private:
    void update();
    void setMode(Mode mode);
    void exportAppearance();
    bool watcherRuns() const;

    VTTrayIcon* icon_;
    VTStatusNotifierItem* item_ = nullptr;
    QTimer* poll_;
    Mode mode_ = Mode::Pending;
    bool graceOver_ = false;
    bool started_ = false;
    bool themeWritten_ = false;
};
