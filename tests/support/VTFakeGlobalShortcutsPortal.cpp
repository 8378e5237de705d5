/*
 * Plays the desktop portal's side of the global shortcuts protocol on the session bus. Each call
 * returns a request path at once, and its result follows as a signal from the event loop, so the
 * thread this object lives on must run one. The mutex guards the session path, the session count
 * and the bound shortcuts, which tests may read from other threads while bus calls change them.
 */
#include "VTFakeGlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QTimer>

namespace {
const QString kConnectionName = QStringLiteral("vt-fake-global-shortcuts-portal");
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

// Field order is the wire format here: the reading operator below must take the id and then the
// properties in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const VTFakePortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, VTFakePortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

VTFakeGlobalShortcutsPortal::VTFakeGlobalShortcutsPortal(QObject* parent)
    : QObject(parent),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {
    // QtDBus can marshal these types only once they are registered, so this has to happen before
    // registerOnBus() exports the slots that use them.
    qDBusRegisterMetaType<VTFakePortalShortcut>();
    qDBusRegisterMetaType<VTFakePortalShortcutList>();
}

VTFakeGlobalShortcutsPortal::~VTFakeGlobalShortcutsPortal() {
    connection_.unregisterService(kService);
    connection_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(kConnectionName);
}

bool VTFakeGlobalShortcutsPortal::registerOnBus() {
    // The object goes up before the name is claimed, so a client that sees the service appear
    // finds the object already there. Only signals marked scriptable are exported, which keeps
    // shortcutsBound() off the bus and is why activate() builds its message by hand.
    return connection_.registerObject(kPath, this,
                                      QDBusConnection::ExportAllSlots |
                                          QDBusConnection::ExportScriptableSignals |
                                          QDBusConnection::ExportAllProperties) &&
           connection_.registerService(kService);
}

QDBusObjectPath VTFakeGlobalShortcutsPortal::respond(const QVariantMap& options, const QVariantMap& results) {
    // Portal request paths contain the caller's unique name without the colon and with dots as
    // underscores: ":1.42" with the token "t1" gives ".../request/1_42/t1". message() is valid
    // only during a bus call, so the path is worked out here and not in the timer.
    QString sender = message().service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    // After the reply, as the portal does.
    QTimer::singleShot(0, this, [this, request, results] {
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // Response code 0 means success. It must be unsigned to match the signal's signature.
        response << 0u << results;
        connection_.send(response);
    });
    return QDBusObjectPath(request);
}

QList<VTFakeGlobalShortcutsPortal::Bound> VTFakeGlobalShortcutsPortal::bound() const {
    QMutexLocker lock(&mutex_);
    return bound_;
}

int VTFakeGlobalShortcutsPortal::sessions() const {
    QMutexLocker lock(&mutex_);
    return sessions_;
}

QDBusObjectPath VTFakeGlobalShortcutsPortal::CreateSession(const QVariantMap& options) {
    QMutexLocker lock(&mutex_);
    ++sessions_;
    session_ = QStringLiteral("/org/freedesktop/portal/desktop/session/test/%1")
                   .arg(options.value(QStringLiteral("session_handle_token")).toString());
    // respond() is called with the lock held, so it must not lock mutex_ itself: a QMutex is not
    // recursive by default.
    return respond(options, {{QStringLiteral("session_handle"), session_}});
}

QDBusObjectPath VTFakeGlobalShortcutsPortal::BindShortcuts(const QDBusObjectPath& session,
                                                           const VTFakePortalShortcutList& shortcuts,
                                                           const QString&, const QVariantMap& options) {
    VTFakePortalShortcutList asked = shortcuts;
    QMutexLocker lock(&mutex_);
    // Binding to any session but the latest is still answered with success, but with an empty list
    // of shortcuts, and nothing is recorded.
    if (session.path() != session_)
        asked.clear();
    // Each bind replaces the recorded list, so bound() shows the last call only.
    bound_.clear();
    VTFakePortalShortcutList answer;
    for (const VTFakePortalShortcut& shortcut : asked) {
        const QString trigger = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
        bound_.append(
            {shortcut.id, shortcut.properties.value(QStringLiteral("description")).toString(), trigger});
        answer.append(
            {shortcut.id, {{QStringLiteral("trigger_description"), QStringLiteral("Press ") + trigger}}});
    }
    // Emitted from the event loop, after this method has released the lock, so a connected slot
    // can call bound() without a deadlock.
    QTimer::singleShot(0, this, [this] { Q_EMIT shortcutsBound(); });
    return respond(options, {{QStringLiteral("shortcuts"), QVariant::fromValue(answer)}});
}

void VTFakeGlobalShortcutsPortal::activate(const QString& id) {
    QMutexLocker lock(&mutex_);
    QDBusMessage activated = QDBusMessage::createSignal(
        kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
    // The types and their order form the signal's signature, so the timestamp has to be a 64-bit
    // unsigned value even though it is always 0 here.
    activated << QVariant::fromValue(QDBusObjectPath(session_)) << id << qulonglong(0) << QVariantMap();
    connection_.send(activated);
}

void VTFakeGlobalShortcutsPortal::changeTrigger(const QString& id, const QString& triggerDescription) {
    QMutexLocker lock(&mutex_);
    QDBusMessage changed = QDBusMessage::createSignal(
        kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("ShortcutsChanged"));
    // Only the changed shortcut is listed, and bound_ stays as it was: bound() goes on giving the
    // trigger the program asked for.
    const VTFakePortalShortcutList shortcuts = {
        {id, {{QStringLiteral("trigger_description"), triggerDescription}}}};
    changed << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts);
    connection_.send(changed);
}
