/*
 * Publishes the icon and its menu on the bus and keeps them registered with the watcher. start()
 * exports the objects and the name, then follows the watcher's owner; a new owner leads to
 * registerWithWatcher(), its success to askForHost(), and that answer to setHostAvailable().
 * registration_ ties these asynchronous steps together: an answer that carries an older number is
 * dropped. Calls from the host go out as signals, and the setters store what the properties return
 * before announcing it.
 */
#include "desktop/VTStatusNotifierItem.h"

#include "desktop/VTDBusMenuExporter.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace {
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
}

VTStatusNotifierItem::VTStatusNotifierItem(QMenu* menu, QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)),
      serviceName_(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())),
      menu_(new VTDBusMenuExporter(menu, this)) {
    // Qt's D-Bus must know these types before start() exports an object with properties of them.
    VTDBusToolTip::registerType();
    toolTip_.title = title();
}

VTStatusNotifierItem::~VTStatusNotifierItem() {
    // A start() that failed has already undone its own steps, so there is nothing to withdraw.
    if (!started_)
        return;
    menu_->unregister();
    connection_.unregisterObject(QString::fromLatin1(kItemPath));
    connection_.unregisterService(serviceName_);
}

bool VTStatusNotifierItem::start() {
    if (started_)
        return true;
    if (!connection_.isConnected())
        return false;
    // The objects go on the bus before the name, so whoever sees the name can already read the
    // item. Only scriptable slots and signals are exported, which keeps hostRegistered() and the
    // internal signals off the bus.
    if (!connection_.registerObject(QString::fromLatin1(kItemPath), this,
                                    QDBusConnection::ExportScriptableSlots |
                                        QDBusConnection::ExportScriptableSignals |
                                        QDBusConnection::ExportAllProperties))
        return false;
    // The name is requested only once the menu is exported; a failure of either takes back both
    // objects.
    if (!menu_->registerOn(connection_) || !connection_.registerService(serviceName_)) {
        menu_->unregister();
        connection_.unregisterObject(QString::fromLatin1(kItemPath));
        return false;
    }
    started_ = true;

    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), connection_,
                                       QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    // The owner is gone: a new number outdates the answers and the retry still
                    // under way, so none of them can report a host for a watcher that left.
                    ++registration_;
                    setHostAvailable(false);
                } else {
                    // A new owner gets the full number of tries, whatever the one before it
                    // refused.
                    refusedRegistrations_ = 0;
                    registerWithWatcher();
                }
            });
    // A host that starts after the watcher: the watcher tells, whichever process it is.
    connection_.connect(QString(), QString::fromLatin1(kWatcherPath), kWatcherInterface,
                        QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(hostRegistered()));
    // The service watcher tells only of later changes; a watcher that already runs is reached by
    // this call.
    registerWithWatcher();
    return true;
}

QDBusObjectPath VTStatusNotifierItem::menuPath() const {
    return QDBusObjectPath(QString::fromLatin1(VTDBusMenuExporter::kPath));
}

void VTStatusNotifierItem::registerWithWatcher() {
    const quint64 attempt = ++registration_;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kWatcherService),
                                                       QString::fromLatin1(kWatcherPath), kWatcherInterface,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, attempt](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (attempt != registration_)
                    return;
                if (done->isError()) {
                    setHostAvailable(false);
                    // With kRegistrationTries at 30, failures 1 to 29 each plan another try and
                    // the 30th plans none, so one owner gets 30 calls at most.
                    if (++refusedRegistrations_ < kRegistrationTries)
                        QTimer::singleShot(1000, this, [this, attempt] {
                            // Checked again when the timer fires: within that second a new owner
                            // may have started a registration of its own.
                            if (attempt == registration_)
                                registerWithWatcher();
                        });
                    return;
                }
                refusedRegistrations_ = 0;
                askForHost();
            });
}

void VTStatusNotifierItem::askForHost() {
    // Reads the number without raising it, since the question belongs to the current registration;
    // raising it would discard that registration's own pending answer.
    const quint64 attempt = registration_;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, attempt](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (attempt != registration_)
                    return;
                const QDBusPendingReply<QDBusVariant> reply = *done;
                // A watcher without the property: its host is taken to be there.
                setHostAvailable(reply.isError() || reply.value().variant().toBool());
            });
}

void VTStatusNotifierItem::hostRegistered() {
    // With a host already known, one more changes nothing.
    if (!watcher_ || hostAvailable_)
        return;
    // The signal is accepted from any sender, so the watcher's property decides and not the signal
    // itself.
    askForHost();
}

void VTStatusNotifierItem::setHostAvailable(bool available) {
    if (available == hostAvailable_)
        return;
    hostAvailable_ = available;
    Q_EMIT hostAvailableChanged(available);
}

void VTStatusNotifierItem::setIcon(const VTDBusPixmapList& pixmaps, const QString& iconName,
                                   const QString& themePath) {
    pixmaps_ = pixmaps;
    iconName_ = iconName;
    themePath_ = themePath;
    // Before start() the values are only stored; hosts read them through the properties later.
    if (started_)
        Q_EMIT NewIcon();
}

void VTStatusNotifierItem::setToolTip(const QString& title, const QString& description) {
    toolTip_.title = title;
    // Hosts may read the description as markup, so "R&B" is stored as "R&amp;B"; the title is kept
    // as given.
    toolTip_.description = description.toHtmlEscaped();
    if (started_)
        Q_EMIT NewToolTip();
}

void VTStatusNotifierItem::ContextMenu(int x, int y) {
    Q_EMIT contextMenuRequested(QPoint(x, y));
}

void VTStatusNotifierItem::Activate(int x, int y) {
    Q_EMIT activateRequested(QPoint(x, y));
}

void VTStatusNotifierItem::SecondaryActivate(int x, int y) {
    Q_EMIT secondaryActivateRequested(QPoint(x, y));
}

void VTStatusNotifierItem::Scroll(int delta, const QString& orientation) {
    // Lower case lets receivers compare exactly, whether the host sends "Horizontal" or
    // "horizontal".
    Q_EMIT scrollRequested(delta, orientation.toLower());
}
