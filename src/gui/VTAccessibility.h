#pragma once
// What screen readers get beyond Qt's own accessible interfaces, installed once by the desktop
// (VTWidgetDesktop::install), before any window shows:
//
// - the application's children include the pop-up menus that are open (the channel menus, the
//   tray's context menu), which Qt leaves out as pop-up windows;
// - the panel (VTPanel) is a dialog and the album window a window, rather than fillers;
// - the preference window's place buttons are page tabs, selected while their place shows;
// - a combo box is named by its accessible name, its value being the chosen text (Qt names a
//   combo box by its text on this platform);
// - when a combo box's list closes, its current row is cleared, so no row of a closed list keeps
//   reporting focus.

#include <QObject>

class QAccessibleInterface;

class VTAccessibility : public QObject {
    Q_OBJECT
public:
    // Installs the interface factory and the application's event filter (once; later calls do
    // nothing).
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static QAccessibleInterface* interfaceFor(const QString& className, QObject* object);
};
