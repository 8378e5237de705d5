/*
 * Shows the panel inside a titled top-level window: hold() reparents it under a note line, and
 * release() makes it a parentless widget again. panel_ says which one is inside, so holding the
 * same panel twice or releasing an empty window does nothing. closed() goes out after the base
 * class has handled the close.
 */
#include "gui/VTPanelWindow.h"

#include "base/VTLocalized.h"
#include "gui/VTPanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

VTPanelWindow::VTPanelWindow(const QString& note, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("VTPanelWindow"));
    setWindowTitle(VTLocalized::text("TRAY_WINDOW_TITLE"));
    setWindowIcon(QApplication::windowIcon());
    setAccessibleName(VTLocalized::text("TRAY_WINDOW_TITLE"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window follows its contents' size hint, so it fits again when a panel enters or leaves,
    // and the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    note_ = new QLabel(note, this);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setContentsMargins(VTPanel::kMargin, VTPanel::kMargin, VTPanel::kMargin, VTPanel::kMargin);
    note_->setAccessibleName(VTLocalized::text("TRAY_WINDOW_NOTE"));
    note_->setAccessibleDescription(note);
    layout->addWidget(note_);
}

void VTPanelWindow::hold(VTPanel* panel) {
    if (panel == panel_)
        return;
    // One panel at a time: the earlier one is given back before the new one goes in.
    release();
    panel_ = panel;
    // Wraps to the panel's width rather than widening the window.
    note_->setFixedWidth(panel->sizeHint().width());
    panel->setParent(this, Qt::Widget);
    static_cast<QVBoxLayout*>(layout())->addWidget(panel);
    panel->show();
}

void VTPanelWindow::release() {
    if (!panel_)
        return;
    VTPanel* panel = panel_;
    panel_ = nullptr;
    layout()->removeWidget(panel);
    panel->hide();
    panel->setParent(nullptr);
    // setParent() clears the window type, so the panel's own flags go back on after it.
    panel->restoreWindowFlags();
}

void VTPanelWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Q_EMIT closed();
}
