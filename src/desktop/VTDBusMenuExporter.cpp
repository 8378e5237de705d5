/*
 * Answers D-Bus calls about a live QMenu tree from the present state of its actions, so no copy of
 * the menu is kept that could go stale. Actions are numbered when first met, and two tables lead
 * from action to id and back. The constructor starts watching the menu, and registerOn then makes
 * the object reachable. Changes seen by the event filter are gathered into one new revision and
 * one signal, which tells the host to fetch the layout again. Events sent by the host carry an id,
 * which is looked up and turned into a deferred trigger.
 */
#include "desktop/VTDBusMenuExporter.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <utility>

namespace {
// Qt marks a mnemonic with "&" ("&&" for the character itself), dbusmenu with "_" ("__").
QString dbusLabel(const QString& text) {
    // One pass over the text: "A_B && &C" becomes "A__B & _C". The doubled "&" is tested before
    // the single one and its second half is skipped by ++i, otherwise it would yield two mnemonic
    // marks.
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('_'))
            label += QStringLiteral("__");
        else if (c == QLatin1Char('&') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            label += text.at(++i);
        else if (c == QLatin1Char('&'))
            label += QLatin1Char('_');
        else
            label += c;
    }
    return label;
}
} // namespace

VTDBusMenuExporter::VTDBusMenuExporter(QMenu* menu, QObject* parent) : QObject(parent), menu_(menu) {
    // Qt D-Bus must know these types before the object is exported, or the slots that use them
    // could not be offered.
    VTDBusMenuLayoutItem::registerType();
    VTDBusMenuItem::registerType();
    VTDBusMenuEvent::registerType();
    if (menu)
        watchMenu(menu);
}

VTDBusMenuExporter::~VTDBusMenuExporter() {
    unregister();
}

bool VTDBusMenuExporter::registerOn(QDBusConnection connection) {
    // Withdraws an earlier export while connection_ still refers to the bus it was made on.
    unregister();
    connection_ = std::move(connection);
    registered_ = connection_.registerObject(QString::fromLatin1(kPath), this,
                                             QDBusConnection::ExportScriptableContents |
                                                 QDBusConnection::ExportAllProperties);
    return registered_;
}

void VTDBusMenuExporter::unregister() {
    if (registered_)
        connection_.unregisterObject(QString::fromLatin1(kPath));
    registered_ = false;
}

QString VTDBusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// Numbers the existing actions depth first: an entry with id 1 holding one child gives that child
// 2 and the next sibling 3. Visiting a menu again is harmless, as ids are kept and Qt does not
// install the same filter twice.
void VTDBusMenuExporter::watchMenu(QMenu* menu) {
    menu->installEventFilter(this);
    for (QAction* action : menu->actions()) {
        idFor(action);
        if (QMenu* sub = action->menu())
            watchMenu(sub);
    }
}

bool VTDBusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
        // A submenu that arrives with its action needs the filter as well, or later changes inside
        // it would go unnoticed.
        if (QMenu* sub = static_cast<QActionEvent*>(event)->action()->menu())
            watchMenu(sub);
        scheduleLayoutUpdate();
        break;
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        scheduleLayoutUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Ten actions added in one turn start one timer, raise revision_ by one and emit one signal, since
// updatePending_ turns the other nine calls away.
void VTDBusMenuExporter::scheduleLayoutUpdate() {
    if (updatePending_)
        return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] {
        updatePending_ = false;
        // The revision rises even while nothing is exported, so GetLayout reports a current number
        // after a later registration. Parent 0 in the signal means the whole tree.
        ++revision_;
        if (registered_)
            Q_EMIT LayoutUpdated(revision_, 0);
    });
}

// Returns the known id or hands out the next one. Numbers start at 1, leaving 0 to the menu
// itself, and are not reused.
int VTDBusMenuExporter::idFor(QAction* action) {
    const auto found = ids_.constFind(action);
    if (found != ids_.constEnd())
        return *found;
    const int id = nextId_++;
    ids_.insert(action, id);
    actions_.insert(id, action);
    // The pointer serves only as a key here and is not followed. Without this removal, a new
    // action allocated at the same address would inherit the old id.
    connect(action, &QObject::destroyed, this, [this, action, id] {
        ids_.remove(action);
        actions_.remove(id);
    });
    return id;
}

// Null stands for an unknown id as well as for an entry without a submenu, so callers that must
// tell them apart look in actions_ first.
QMenu* VTDBusMenuExporter::menuOf(int id) const {
    if (id == 0)
        return menu_.data();
    const QAction* action = actions_.value(id).data();
    return action ? action->menu() : nullptr;
}

QVariantMap VTDBusMenuExporter::propertiesOf(int id, const QStringList& names) {
    QVariantMap properties;
    const QAction* action = actions_.value(id).data();
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (action) {
        if (action->isSeparator()) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            properties.insert(QStringLiteral("label"), dbusLabel(action->text()));
            if (action->menu())
                properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            if (action->isCheckable()) {
                // A checkable action counts as a radio entry only inside an exclusive group; in a
                // non-exclusive group it stays a checkmark.
                const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
                properties.insert(QStringLiteral("toggle-type"),
                                  radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
        }
        // Defaults (enabled, visible) are left out, as the protocol asks.
        if (!action->isEnabled())
            properties.insert(QStringLiteral("enabled"), false);
        if (!action->isVisible())
            properties.insert(QStringLiteral("visible"), false);
    }
    // An empty name list means all properties. The loop steps on through the iterator erase
    // returns, because the erased one is no longer valid.
    if (!names.isEmpty())
        for (auto it = properties.begin(); it != properties.end();)
            it = names.contains(it.key()) ? std::next(it) : properties.erase(it);
    return properties;
}

VTDBusMenuLayoutItem VTDBusMenuExporter::layoutOf(int id, QMenu* submenu, int depth,
                                                  const QStringList& names) {
    VTDBusMenuLayoutItem item;
    item.id = id;
    item.properties = propertiesOf(id, names);
    // Depth 0 stops here, while -1 is passed down unchanged and so never runs out. With depth 1
    // the root lists its entries, but those come without their own children.
    if (!submenu || depth == 0)
        return item;
    for (QAction* action : submenu->actions()) {
        const int childId = idFor(action);
        item.children.append(layoutOf(childId, action->menu(), depth < 0 ? -1 : depth - 1, names));
    }
    return item;
}

uint VTDBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                   VTDBusMenuLayoutItem& layout) {
    // An unknown parent gets an empty item bearing its id. The root is exempt because 0 is not in
    // actions_.
    if (parentId != 0 && !actions_.value(parentId)) {
        layout = VTDBusMenuLayoutItem{};
        layout.id = parentId;
        return revision_;
    }
    layout = layoutOf(parentId, menuOf(parentId), recursionDepth, propertyNames);
    return revision_;
}

VTDBusMenuItemList VTDBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                          const QStringList& propertyNames) {
    VTDBusMenuItemList items;
    for (int id : ids)
        if (id == 0 || actions_.value(id))
            items.append({id, propertiesOf(id, propertyNames)});
    return items;
}

QDBusVariant VTDBusMenuExporter::GetProperty(int id, const QString& name) {
    return QDBusVariant(propertiesOf(id, {name}).value(name));
}

// The result only tells whether the id exists: hovering, or clicking a disabled entry, still
// counts as success. EventGroup builds its error list from this.
bool VTDBusMenuExporter::activate(int id, const QString& eventId) {
    if (id != 0 && !actions_.value(id))
        return false;
    if (eventId != QLatin1String("clicked"))
        return true;
    QAction* action = actions_.value(id).data();
    if (!action || action->isSeparator() || !action->isEnabled() || action->menu())
        return true;
    // After the reply: the action may open a modal window or quit.
    QTimer::singleShot(0, action, [action = QPointer<QAction>(action)] {
        if (action)
            action->trigger();
    });
    return true;
}

void VTDBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    activate(id, eventId);
}

// With events for ids 1 and 99, where 99 is unknown, entry 1 is still handled and the result is
// [99].
QList<int> VTDBusMenuExporter::EventGroup(const VTDBusMenuEventList& events) {
    QList<int> errors;
    for (const VTDBusMenuEvent& event : events)
        if (!activate(event.id, event.eventId))
            errors.append(event.id);
    return errors;
}

bool VTDBusMenuExporter::AboutToShow(int) {
    // Nothing needs refreshing before a menu opens, as changes are announced through
    // LayoutUpdated.
    return false;
}

// Unknown ids go into idErrors, and the returned list of menus needing an update stays empty for
// the same reason as in AboutToShow.
QList<int> VTDBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    for (int id : ids)
        if (id != 0 && !actions_.value(id))
            idErrors.append(id);
    return {};
}
