/*
 * Appends the open pop-up menus that are not submenus to the children Qt reports for the
 * application. The three overrides each ask openMenus afresh, so a menu's index holds only while
 * the same windows and menus stay open.
 */
#include "gui/VTAccessibleApplication.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

QList<QMenu*> VTAccessibleApplication::openMenus() {
    QList<QMenu*> menus;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* menu = qobject_cast<QMenu*>(window);
        if (!menu || !menu->isVisible())
            continue;
        // A submenu is reached through the item of its menu.
        bool submenu = false;
        const QList<QObject*> holders = menu->menuAction()->associatedObjects();
        for (QObject* holder : holders)
            if (holder != menu && qobject_cast<QMenu*>(holder))
                submenu = true;
        if (!submenu)
            menus.append(menu);
    }
    return menus;
}

int VTAccessibleApplication::childCount() const {
    return QAccessibleApplication::childCount() + int(openMenus().size());
}

QAccessibleInterface* VTAccessibleApplication::child(int index) const {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows)
        return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = openMenus();
    // A menu may have closed since the caller counted. With 2 windows and 1 menu, index 2 is the
    // menu and index 3 gives null.
    if (index - windows >= menus.size())
        return nullptr;
    return QAccessible::queryAccessibleInterface(menus.at(index - windows));
}

int VTAccessibleApplication::indexOfChild(const QAccessibleInterface* child) const {
    const int index = QAccessibleApplication::indexOfChild(child);
    if (index >= 0 || !child)
        return index;
    // An object that is not a menu casts to null, which the list never contains, so it yields -1.
    const int at = int(openMenus().indexOf(qobject_cast<QMenu*>(child->object())));
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
}
