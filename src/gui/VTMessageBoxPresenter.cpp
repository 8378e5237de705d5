#include "gui/VTMessageBoxPresenter.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

int VTMessageBoxPresenter::runModal(Style style, const QString& title, const QString& message,
                                    const QStringList& buttons) {
    QMessageBox box(style == Style::Critical ? QMessageBox::Critical : QMessageBox::Information,
                    QStringLiteral("Vantle"), title);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(message);
    // Informative text follows the text format only for rich-text detection; force plain text.
    for (QLabel* label : box.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> added;
    const QStringList labels = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    for (const QString& label : labels)
        added.push_back(
            box.addButton(label, added.empty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.setDefaultButton(added.front());
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return static_cast<int>(i);
    // Closed without a button: the last one, the alert's "cancel", never the default action.
    return static_cast<int>(added.size()) - 1;
}
