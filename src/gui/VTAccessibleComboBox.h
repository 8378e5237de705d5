#pragma once
// A combo box to screen readers: named by its accessible name (what it chooses, "Bit rate"), with
// the chosen item's text as its value. Qt's own interface names it by that text on this platform,
// so the reader hears the value twice and never what it is for. Without an accessible name it is
// named by its buddy label, else by its text, as before.
//
// Its first child is the list of its pop-up, then its child widgets (the line edit of an editable
// one); the "Show menu" and "Press" actions open and close the pop-up.

#include <QAccessibleWidget>

class QComboBox;

class VTAccessibleComboBox : public QAccessibleWidget {
public:
    explicit VTAccessibleComboBox(QComboBox* box);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QComboBox* box() const;
};
