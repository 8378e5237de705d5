#pragma once
// The application's accessible interface: Qt's, with the open pop-up menus among its children.
//
// Qt leaves pop-up windows out of the application's children, so a screen reader that walks the
// application finds no open menu. Here each visible menu window that is not a submenu follows the
// other children while it is open; a submenu stays the child of its menu's item, as in Qt.

#include <QAccessibleApplication>
#include <QList>

class QMenu;

class VTAccessibleApplication : public QAccessibleApplication {
public:
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

private:
    static QList<QMenu*> openMenus();
};
