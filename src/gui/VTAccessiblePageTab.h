#pragma once
// A checkable button that picks the page a window shows (the preference window's places): a page
// tab to screen readers, selected while its page shows, pressed by the "Press" action as a click.

#include <QAccessibleWidget>

class QAbstractButton;

class VTAccessiblePageTab : public QAccessibleWidget {
public:
    explicit VTAccessiblePageTab(QAbstractButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QAbstractButton* button() const;
};
