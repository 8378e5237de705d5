#include "gui/VTAccessibility.h"

#include "gui/VTAccessibleApplication.h"
#include "gui/VTAccessibleComboBox.h"
#include "gui/VTAccessiblePageTab.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QToolBar>
#include <QToolButton>

namespace {
// The object name of the preference window's tool bar (PLTabPreferenceControl).
const char* const kPlacesToolbar = "PLTabPreferenceControl";
} // namespace

void VTAccessibility::install() {
    static VTAccessibility* installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new VTAccessibility(qApp);
    qApp->installEventFilter(installed);
    QAccessible::installFactory(&VTAccessibility::interfaceFor);
    // An interface made for the application before the factory was there stays in Qt's cache;
    // dropping it lets the next request make the one of the factory.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
            made && !dynamic_cast<VTAccessibleApplication*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

QAccessibleInterface* VTAccessibility::interfaceFor(const QString& className, QObject* object) {
    if (object == qApp && className == QLatin1String("QApplication"))
        return new VTAccessibleApplication;
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("VTPanel"))
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    if (className == QLatin1String("VTDocumentWindowController"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // Qt asks as soon as a widget is made, before its properties are set: what decides here is
    // known by then (the class, the parent).
    if (className == QLatin1String("QToolButton")) {
        // The tool bar's buttons for its actions; not its own extension button (a subclass).
        auto* toolbar = qobject_cast<QToolBar*>(widget->parentWidget());
        if (toolbar && toolbar->objectName() == QLatin1String(kPlacesToolbar) &&
            qstrcmp(object->metaObject()->className(), "QToolButton") == 0)
            return new VTAccessiblePageTab(static_cast<QToolButton*>(widget));
        return nullptr;
    }
    if (className == QLatin1String("QComboBox"))
        return new VTAccessibleComboBox(static_cast<QComboBox*>(widget));
    return nullptr;
}

bool VTAccessibility::eventFilter(QObject* watched, QEvent* event) {
    // The list's pop-up window is a child of its combo box; the list keeps its current row after
    // the pop-up closes (the combo box sets it anew each time it opens).
    if (event->type() == QEvent::Hide && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
        if (auto* box = qobject_cast<QComboBox*>(watched->parent())) {
            QAbstractItemView* list = box->view();
            if (list && list->window() == watched && list->selectionModel())
                list->selectionModel()->clearCurrentIndex();
        }
    }
    return QObject::eventFilter(watched, event);
}
