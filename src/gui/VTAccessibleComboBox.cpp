/*
 * Reports a combo box with its text as value, its pop-up list as first child and actions that open
 * or close the pop-up. The state and the actions both look at whether the list view is visible, so
 * they agree. The three child methods share one numbering, in which the base class's children are
 * shifted by one.
 */
#include "gui/VTAccessibleComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>

VTAccessibleComboBox::VTAccessibleComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("currentIndexChanged(int)"));
}

QComboBox* VTAccessibleComboBox::box() const {
    return static_cast<QComboBox*>(widget());
}

QString VTAccessibleComboBox::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return box()->currentText();
    QString text = QAccessibleWidget::text(t);
    // Reached when the base class finds no name of its own.
    if (t == QAccessible::Name && text.isEmpty())
        text = box()->currentText();
    return text;
}

QAccessible::State VTAccessibleComboBox::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    const QAbstractItemView* list = box()->view();
    state.expanded = list && list->isVisible();
    state.collapsed = !state.expanded;
    return state;
}

int VTAccessibleComboBox::childCount() const {
    return 1 + QAccessibleWidget::childCount();
}

QAccessibleInterface* VTAccessibleComboBox::child(int index) const {
    if (index == 0)
        return QAccessible::queryAccessibleInterface(box()->view());
    // Index 0 is the list, so index 1 is the base class's child 0.
    return QAccessibleWidget::child(index - 1);
}

int VTAccessibleComboBox::indexOfChild(const QAccessibleInterface* child) const {
    if (!child)
        return -1;
    if (child->object() == box()->view())
        return 0;
    const int index = QAccessibleWidget::indexOfChild(child);
    // Not found must stay -1; adding one would turn it into 0, the list's index.
    return index < 0 ? -1 : index + 1;
}

QStringList VTAccessibleComboBox::actionNames() const {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void VTAccessibleComboBox::doAction(const QString& actionName) {
    if (actionName == showMenuAction() || actionName == pressAction()) {
        // Both actions toggle: the same call closes a pop-up that is open.
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}
