#pragma once
// A QMenu as com.canonical.dbusmenu (version 3) at /MenuBar, for a StatusNotifierItem host to show:
// entries with their labels, separators, enabled and checked state, and submenus. "clicked" on an
// entry triggers its action. Actions added, removed or changed later are announced with
// LayoutUpdated (one per event loop turn); ids stay the same for an action as long as it lives.
//
// Main thread; the menu is not owned and must outlive the exporter (or be cleared first).

#include "desktop/VTDBusMenuEvent.h"
#include "desktop/VTDBusMenuItem.h"
#include "desktop/VTDBusMenuLayoutItem.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

class VTDBusMenuExporter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    static constexpr const char* kPath = "/MenuBar";

    explicit VTDBusMenuExporter(QMenu* menu, QObject* parent = nullptr);
    ~VTDBusMenuExporter() override;

    // Exports the menu on `connection` at kPath.
    bool registerOn(QDBusConnection connection);
    void unregister();

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The id of an action of the menu (0 is the menu itself); -1 when unknown.
    int idOf(const QAction* action) const { return ids_.value(action, -1); }

public Q_SLOTS:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                VTDBusMenuLayoutItem& layout);
    Q_SCRIPTABLE VTDBusMenuItemList GetGroupProperties(const QList<int>& ids,
                                                       const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    Q_SCRIPTABLE QList<int> EventGroup(const VTDBusMenuEventList& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    Q_SCRIPTABLE void ItemsPropertiesUpdated(const VTDBusMenuItemList& updatedProps,
                                             const VTDBusMenuItemKeysList& removedProps);
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);
    Q_SCRIPTABLE void ItemActivationRequested(int id, uint timestamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idFor(QAction* action);
    void watchMenu(QMenu* menu);
    QMenu* menuOf(int id) const;
    VTDBusMenuLayoutItem layoutOf(int id, QMenu* submenu, int depth, const QStringList& names);
    QVariantMap propertiesOf(int id, const QStringList& names);
    // Entry `id` exists; a click on it runs its action.
    bool activate(int id, const QString& eventId);
    void scheduleLayoutUpdate();

    QPointer<QMenu> menu_;
    QDBusConnection connection_{QString()};
    bool registered_ = false;
    QHash<const QAction*, int> ids_;
    QHash<int, QPointer<QAction>> actions_;
    int nextId_ = 1;
    uint revision_ = 1;
    bool updatePending_ = false;
};
