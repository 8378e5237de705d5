#include "gui/VTTrayIcon.h"

#include "base/VTLocalized.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
// The theme's icon of the program, else a plain drawn one (the tray never stays empty).
QIcon trayIcon() {
    QIcon icon = QIcon::fromTheme(QStringLiteral("vantle"));
    if (!icon.isNull())
        return icon;
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0x8b, 0x57));
    painter.drawEllipse(2, 2, 28, 28);
    painter.setBrush(Qt::white);
    painter.drawEllipse(12, 12, 8, 8);
    return QIcon(pixmap);
}
} // namespace

VTTrayIcon::VTTrayIcon(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {
    menu_ = new QMenu;
    tray_ = new QSystemTrayIcon(trayIcon(), this);
    tray_->setToolTip(QStringLiteral("Vantle"));
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (actions_.togglePanel)
            actions_.togglePanel();
    });
    rebuildMenu();
}

VTTrayIcon::~VTTrayIcon() {
    delete menu_;
}

bool VTTrayIcon::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    tray_->show();
    return true;
}

void VTTrayIcon::setRegularApplication(bool regular) {
    if (regular == regular_)
        return;
    regular_ = regular;
    rebuildMenu();
}

void VTTrayIcon::rebuildMenu() {
    menu_->clear();
    if (regular_) {
        menu_->addAction(VTLocalized::text("SHELL_MENU_PREFERENCES"), this, [this] {
            if (actions_.showPreference)
                actions_.showPreference();
        });
        menu_->addSeparator();
        QAction* importAction = menu_->addAction(VTLocalized::text("SHELL_MENU_IMPORT"));
        importAction->setData(1);
        QAction* exportAction = menu_->addAction(VTLocalized::text("SHELL_MENU_EXPORT"));
        exportAction->setData(0);
        for (QAction* action : {importAction, exportAction})
            connect(action, &QAction::triggered, this, [this, action] {
                if (actions_.importOrExport)
                    actions_.importOrExport(action->data().toInt());
            });
        QMenu* help = menu_->addMenu(VTLocalized::text("SHELL_MENU_HELP"));
        const char* const helpKeys[] = {"SHELL_MENU_HELP_USAGE", "SHELL_MENU_HELP_EXTENSIONS",
                                        "SHELL_MENU_HELP_REPORT"};
        for (int tag = 0; tag < 3; ++tag) {
            QAction* action = help->addAction(VTLocalized::text(helpKeys[tag]));
            action->setData(tag);
            connect(action, &QAction::triggered, this, [this, action] {
                if (actions_.showHelp)
                    actions_.showHelp(action->data().toInt());
            });
        }
        menu_->addSeparator();
    }
    menu_->addAction(VTLocalized::text("SHELL_MENU_QUIT"), qApp, &QCoreApplication::quit);
}
