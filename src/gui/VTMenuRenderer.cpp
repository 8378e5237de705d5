/*
 * Builds a QMenu tree from the plain menu data in one recursive pass: render makes the root, and
 * fill adds an action for each item and calls itself for submenus. The actions keep ids rather
 * than the items themselves, so a choice reaches the caller as an id through the chosen callback.
 */
#include "gui/VTMenuRenderer.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {
QIcon mixedMark() {
    // Built on first use and then shared. A QPixmap needs the running QGuiApplication, so this
    // can't become a namespace-level constant.
    static const QIcon icon = [] {
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(128, 128, 128), 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(9, 16), QPointF(23, 16));
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        return QIcon(pixmap);
    }();
    return icon;
}

void fill(QMenu* target, const VTMenuPtr& menu, const VTMenuRenderer::Chosen& chosen) {
    for (const VTMenuItemPtr& item : menu->items()) {
        if (item->isSeparator()) {
            QAction* separator = target->addSeparator();
            separator->setVisible(!item->isHidden());
            continue;
        }
        const QString text = VTMenuRenderer::displayTitle(item->title(), item->indentationLevel());
        QAction* action = nullptr;
        if (const VTMenuPtr sub = item->submenu()) {
            auto* submenu = new QMenu(target);
            submenu->setTitle(text);
            fill(submenu, sub, chosen);
            action = target->addMenu(submenu);
        } else {
            action = target->addAction(text);
            // The connection captures this id and its own copy of chosen, so neither the item nor
            // the caller's function object has to outlive render.
            const quint64 id = item->itemId();
            if (item->action() != VTMenuAction::None)
                QObject::connect(action, &QAction::triggered, target, [chosen, id] {
                    if (chosen)
                        chosen(id);
                });
        }
        action->setData(QVariant::fromValue<qulonglong>(item->itemId()));
        action->setProperty("vtTag", item->tag());
        action->setEnabled(item->isEnabled());
        action->setVisible(!item->isHidden());
        switch (item->state()) {
        case VTMenuItemState::On:
            action->setCheckable(true);
            action->setChecked(true);
            break;
        case VTMenuItemState::Mixed:
            action->setIcon(mixedMark());
            action->setIconVisibleInMenu(true);
            break;
        case VTMenuItemState::Off:
            break;
        }
    }
}
} // namespace

QString VTMenuRenderer::displayTitle(const QString& title, int indentationLevel) {
    QString text = title;
    // Plain text: "&" would make a mnemonic and a tab would start a shortcut column.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    // Four spaces for each level, so level 2 gives eight; a negative level counts as 0.
    return QString(std::max(0, indentationLevel) * 4, QLatin1Char(' ')) + text;
}

QMenu* VTMenuRenderer::render(const VTMenuPtr& menu, const Chosen& chosen, QWidget* parent) {
    auto* out = new QMenu(parent);
    if (menu) {
        out->setObjectName(menu->identifier());
        fill(out, menu, chosen);
    }
    return out;
}
