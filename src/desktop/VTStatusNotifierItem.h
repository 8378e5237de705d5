#pragma once
// The program's icon as a StatusNotifierItem (org.kde.StatusNotifierItem at /StatusNotifierItem,
// its menu as com.canonical.dbusmenu at /MenuBar) on the session bus, under the name
// "org.kde.StatusNotifierItem-<pid>-1".
//
// It registers with whoever owns org.kde.StatusNotifierWatcher, and again each time that name
// changes owner (a watcher that starts late, restarts, or a shell extension enabled late).
// hostAvailableChanged reports whether a host shows the item: the watcher took the registration
// and says a host runs (a watcher that cannot say counts as having one). All bus calls are
// asynchronous, so a watcher in this same process works too.
//
// Activate, SecondaryActivate, Scroll and ContextMenu from the host become signals; the icon, tool
// tip and status are set from outside and announced with NewIcon, NewToolTip and NewStatus.
// Main thread.

#include "desktop/VTDBusPixmap.h"
#include "desktop/VTDBusToolTip.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPoint>

class QDBusServiceWatcher;
class QMenu;
class VTDBusMenuExporter;

class VTStatusNotifierItem : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(VTDBusPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyName)
    Q_PROPERTY(VTDBusPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyName)
    Q_PROPERTY(VTDBusPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyName)
    Q_PROPERTY(VTDBusToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menuPath)
public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kItemPath = "/StatusNotifierItem";

    // The menu is exported as it is and as it changes; not owned.
    explicit VTStatusNotifierItem(QMenu* menu, QDBusConnection connection = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~VTStatusNotifierItem() override;

    // Takes the bus name, exports the objects and starts following the watcher; false when the bus
    // is not there or the objects cannot be exported.
    bool start();
    bool isHostAvailable() const { return hostAvailable_; }
    QString serviceName() const { return serviceName_; }

    // The icon: pictures at the sizes hosts ask for, and optionally a theme name with the folder
    // holding that theme.
    void setIcon(const VTDBusPixmapList& pixmaps, const QString& iconName = {},
                 const QString& themePath = {});
    void setToolTip(const QString& title, const QString& description);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("vantle"); }
    QString title() const { return QStringLiteral("Vantle"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconThemePath() const { return themePath_; }
    QString iconName() const { return iconName_; }
    VTDBusPixmapList iconPixmap() const { return pixmaps_; }
    QString emptyName() const { return {}; }
    VTDBusPixmapList noPixmaps() const { return {}; }
    VTDBusToolTip toolTip() const { return toolTip_; }
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menuPath() const;

public Q_SLOTS:
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    // Not on the bus.
    void hostAvailableChanged(bool available);
    void activateRequested(QPoint point);
    void secondaryActivateRequested(QPoint point);
    void contextMenuRequested(QPoint point);
    // `delta` as the host gives it; `orientation` "vertical" or "horizontal".
    void scrollRequested(int delta, const QString& orientation);

private Q_SLOTS:
    // The watcher announced a host.
    void hostRegistered();

private:
    void registerWithWatcher();
    void askForHost();
    void setHostAvailable(bool available);

    QDBusConnection connection_;
    QString serviceName_;
    VTDBusMenuExporter* menu_;
    QDBusServiceWatcher* watcher_ = nullptr;
    bool started_ = false;
    bool hostAvailable_ = false;
    // Counts registrations, so that an answer to an older one is ignored.
    quint64 registration_ = 0;
    // Registrations refused in a row (a watcher that has its name but does not answer yet); tried
    // again a second apart, up to kRegistrationTries times, until the watcher's owner changes.
    int refusedRegistrations_ = 0;
    static constexpr int kRegistrationTries = 30;
    VTDBusPixmapList pixmaps_;
    QString iconName_;
    QString themePath_;
    VTDBusToolTip toolTip_;
};
