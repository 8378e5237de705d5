/*
 * Serves one desktop setting, the colour scheme, over a named D-Bus connection of its own. The
 * constructor only connects; after registerOnBus succeeds, Read answers from the stored scheme,
 * and setColorScheme updates it and signals the change.
 */
#include "VTFakePortal.h"

#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

VTFakePortal::VTFakePortal(uint colorScheme, QObject* parent)
    : QObject(parent),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vt-fake-portal"))),
      colorScheme_(colorScheme) {}

VTFakePortal::~VTFakePortal() {
    bus_.unregisterObject(kPath);
    bus_.unregisterService(kService);
    // Qt finds the connection by this name, so it must match the one used in the constructor.
    QDBusConnection::disconnectFromBus(QStringLiteral("vt-fake-portal"));
}

bool VTFakePortal::registerOnBus() {
    return bus_.isConnected() &&
           bus_.registerObject(kPath, this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
           bus_.registerService(kService);
}

QDBusVariant VTFakePortal::Read(const QString& nameSpace, const QString& key) {
    // Counted before the key is checked, so refused reads count too.
    ++reads_;
    if (nameSpace != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
        // A direct C++ call has no message to reply to and just gets an empty variant. After
        // sendErrorReply, D-Bus callers receive the error and not the returned value.
        if (calledFromDBus())
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("no such setting"));
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme_)));
}

void VTFakePortal::setColorScheme(uint colorScheme) {
    // Stored before the signal goes out, so a client that reads in response gets the new value.
    colorScheme_ = colorScheme;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(colorScheme));
    bus_.send(signal);
}
