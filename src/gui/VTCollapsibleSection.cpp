/*
 * Shows or hides a body widget under a checkable header button. The button's checked state is the
 * record of being expanded, and both a click and a direct call end in setExpanded.
 */
#include "gui/VTCollapsibleSection.h"

#include <QToolButton>
#include <QVBoxLayout>

VTCollapsibleSection::VTCollapsibleSection(const QString& name, QWidget* body, bool expanded, QWidget* parent)
    : QWidget(parent), header_(new QToolButton(this)), body_(body) {
    header_->setText(name);
    header_->setCheckable(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setAutoRaise(true);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont font = header_->font();
    font.setBold(true);
    header_->setFont(font);
    header_->setAccessibleName(name);
    header_->setAccessibleDescription(tr("Shows or hides this section"));
    // The section takes the body over, which must not be null.
    body_->setParent(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(header_);
    layout->addWidget(body_);
    connect(header_, &QToolButton::toggled, this, &VTCollapsibleSection::setExpanded);
    // Needed for a collapsed start: the button is already unchecked, so no toggled signal would
    // set the arrow and hide the body.
    setExpanded(expanded);
}

bool VTCollapsibleSection::isExpanded() const {
    return header_->isChecked();
}

void VTCollapsibleSection::setExpanded(bool expanded) {
    // A real change emits toggled, which calls this function again; that inner call finds the
    // state already set, so it goes no deeper.
    header_->setChecked(expanded);
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
}
