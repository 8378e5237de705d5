#pragma once
// One section of a collapsible inspector: a header button with the section's name that shows or
// hides its body (Space or Return on the header works as a click).

#include <QWidget>

class QToolButton;

class VTCollapsibleSection : public QWidget {
    Q_OBJECT
public:
    VTCollapsibleSection(const QString& name, QWidget* body, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton* header() const { return header_; }
    QWidget* body() const { return body_; }

private:
    QToolButton* header_;
    QWidget* body_;
};
