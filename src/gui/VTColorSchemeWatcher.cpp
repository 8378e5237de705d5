#include "gui/VTColorSchemeWatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// Read answers the value inside one more variant on older portals; unwrap every layer.
QVariant unwrap(QVariant value) {
    // The bound of four layers keeps the loop short whatever the sender nested.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = qvariant_cast<QDBusVariant>(value).variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
            // A raw argument is opened when it holds a variant; an array or a structure ends the
            // loop and is returned as it is.
            if (argument.currentType() != QDBusArgument::VariantType)
                break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

bool paletteIsDark() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255, so 127 is dark and 128 is light.
    return window.lightness() < 128;
}
} // namespace

VTColorSchemeWatcher& VTColorSchemeWatcher::shared() {
    // The application object is the parent and deletes the watcher, so the reference must not be
    // used after that.
    static VTColorSchemeWatcher* watcher = new VTColorSchemeWatcher(QDBusConnection::sessionBus(), qApp);
    return *watcher;
}

VTColorSchemeWatcher::VTColorSchemeWatcher(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    dark_ = paletteIsDark();
    // The portal is asked one event-loop turn later: adding the signal's match waits for a round
    // trip to the bus, which the start-up need not wait for. The palette decides until it answers.
    QMetaObject::invokeMethod(this, &VTColorSchemeWatcher::followPortal, Qt::QueuedConnection);
}

void VTColorSchemeWatcher::followPortal() {
    if (!bus_.isConnected())
        return;
    // The slot's argument type must be known before QtDBus can match the signal to it.
    qRegisterMetaType<QDBusVariant>();
    // Any sender: the portal may start after us, and a scheme is harmless whoever announces it.
    // Subscribed before the value is read, so that no change between the two is missed.
    bus_.connect(QString(), kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    read << kAppearance << kColorScheme;
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(read, 3000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            applyPortalValue(reply.arguments().constFirst());
    });
}

void VTColorSchemeWatcher::portalSettingChanged(const QString& nameSpace, const QString& key,
                                                const QDBusVariant& value) {
    // The signal also announces other settings, which are skipped here.
    if (nameSpace == kAppearance && key == kColorScheme)
        applyPortalValue(value.variant());
}

void VTColorSchemeWatcher::applyPortalValue(const QVariant& value) {
    const QVariant inner = unwrap(value);
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    // No number, or one above 2, is kept as -1. update() treats -1 and 0 alike, as no preference.
    portalScheme_ = ok && scheme <= 2 ? static_cast<int>(scheme) : -1;
    update();
}

bool VTColorSchemeWatcher::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the test of
    // watched. The event is passed on, not consumed.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        update();
    return QObject::eventFilter(watched, event);
}

void VTColorSchemeWatcher::update() {
    // While the portal says 1 or 2, a palette change alters nothing.
    const bool dark = portalScheme_ == 1 ? true : portalScheme_ == 2 ? false : paletteIsDark();
    if (dark == dark_)
        return;
    // Stored before the signal, so a slot that calls isDark() gets the new value.
    dark_ = dark;
    Q_EMIT darkChanged(dark);
}
