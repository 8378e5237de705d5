#include "platform/dbus/VTFreedesktopNotifications.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QMetaObject>
#include <QThread>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kNotifyTimeoutMs = 5000;
constexpr int kCloseTimeoutMs = 1000;
// Daemons show icons at a few dozen pixels; a larger cover only makes the message big.
constexpr int kMaxImageSide = 256;

// The "image-data" hint: (iiibiiay) width, height, rowstride, has alpha, bits per sample,
// channels, pixels (RGBA, non-premultiplied).
struct ImageData {
    VTImagePixels image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ImageData& data) {
    const VTImagePixels& image = data.image;
    argument.beginStructure();
    argument << image.width << image.height << image.bytesPerLine << true << 8 << 4 << image.rgba;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ImageData& data) {
    // Never read back; the demarshaller has to exist for the registration.
    data.image = VTImagePixels();
    argument.beginStructure();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray pixels;
    argument >> width >> height >> stride >> alpha >> bits >> channels >> pixels;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ImageData)

VTFreedesktopNotifications::VTFreedesktopNotifications(PixelSource pixels, const QDBusConnection& bus,
                                                       QObject* parent)
    : QObject(parent), pixels_(std::move(pixels)), bus_(bus) {
    qDBusRegisterMetaType<ImageData>();
    // The signal's match (the bus resolves the daemon's name, a round trip) and the capabilities
    // wait for the event loop: the start-up goes on meanwhile, and notices sent before the
    // answer wait for it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                         SLOT(notificationClosed(uint, uint)));
            queryCapabilities();
        },
        Qt::QueuedConnection);
}

VTFreedesktopNotifications::~VTFreedesktopNotifications() {
    bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
}

QString VTFreedesktopNotifications::escapedBody(const QString& body) {
    QString escaped;
    escaped.reserve(body.size());
    for (const QChar c : body) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

void VTFreedesktopNotifications::queryCapabilities() {
    if (!bus_.isConnected()) {
        capabilitiesKnown_ = true;
        return;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kNotifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isValid()) {
            bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
            daemonSeen_ = true;
        }
        w->deleteLater();
        capabilitiesKnown_ = true;
        const QList<Notice> waiting = std::exchange(waiting_, {});
        for (const Notice& notice : waiting)
            send(notice);
    });
}

void VTFreedesktopNotifications::deliver(const Notice& notice) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, notice] { send(notice); }, Qt::QueuedConnection);
        return;
    }
    send(notice);
}

bool VTFreedesktopNotifications::daemonPresent() {
    // Asked of the bus only while no daemon has answered yet (one may start later).
    if (!daemonSeen_) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        call << kService;
        const QDBusReply<bool> reply = bus_.call(call, QDBus::Block, kCloseTimeoutMs);
        daemonSeen_ = reply.isValid() && reply.value();
    }
    return daemonSeen_;
}

void VTFreedesktopNotifications::send(const Notice& notice) {
    if (!bus_.isConnected())
        return;
    if (!capabilitiesKnown_) {
        // A few at most (the capabilities answer comes within the call time-out); the newest kept.
        if (waiting_.size() >= 8)
            waiting_.removeFirst();
        waiting_.append(notice);
        return;
    }
    QVariantMap hints{{QStringLiteral("suppress-sound"), true},
                      {QStringLiteral("desktop-entry"), QStringLiteral("vantle")}};
    if (!notice.image.isNull() && pixels_ && daemonPresent())
        if (std::optional<VTImagePixels> pixels = pixels_(notice.image, kMaxImageSide))
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{std::move(*pixels)}));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Vantle") << 0u << QStringLiteral("vantle") << notice.title
         << (bodyMarkup_ ? escapedBody(notice.body) : notice.body) << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kNotifyTimeoutMs), this);
    pending_.insert(watcher);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // No daemon, or it refused: nothing to show and nothing to close later.
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            daemonSeen_ = true;
        if (reply.isValid() && reply.value() != 0)
            shown_.insert(reply.value());
        pending_.remove(w);
        w->deleteLater();
    });
}

void VTFreedesktopNotifications::notificationClosed(uint id, uint /*reason*/) {
    shown_.remove(id);
}

void VTFreedesktopNotifications::removeAllDelivered() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { removeAllDelivered(); }, Qt::BlockingQueuedConnection);
        return;
    }
    // Notices still on their way get their ids first, so none is left behind.
    for (QDBusPendingCallWatcher* watcher : QSet<QDBusPendingCallWatcher*>(pending_)) {
        watcher->disconnect(this);
        watcher->waitForFinished();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid() && reply.value() != 0)
            shown_.insert(reply.value());
        pending_.remove(watcher);
        watcher->deleteLater();
    }
    QList<QDBusPendingCall> closes;
    for (const uint id : std::as_const(shown_)) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        closes.append(bus_.asyncCall(call, kCloseTimeoutMs));
    }
    shown_.clear();
    // Sent together, waited for together: the whole exit waits at most about one time-out.
    for (QDBusPendingCall& close : closes)
        close.waitForFinished();
}
