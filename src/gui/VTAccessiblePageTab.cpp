/*
 * Presents a button as a page tab, taking the selected state from its checked state and turning
 * the press action into a click. The click goes through the button itself, so whatever is
 * connected to it runs as it does for the mouse.
 */
#include "gui/VTAccessiblePageTab.h"

#include <QAbstractButton>

VTAccessiblePageTab::VTAccessiblePageTab(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::PageTab) {}

QAbstractButton* VTAccessiblePageTab::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QString VTAccessiblePageTab::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty())
        text = button()->text();
    return text;
}

QAccessible::State VTAccessiblePageTab::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = button()->isChecked();
    return state;
}

QStringList VTAccessiblePageTab::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void VTAccessiblePageTab::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        // A press on a disabled button is dropped here and not passed to the base class.
        if (button()->isEnabled())
            button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
