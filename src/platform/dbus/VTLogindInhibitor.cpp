/*
 * Takes idle inhibitions from one of two D-Bus services and hands each out as a nonzero number.
 * createAssertion tries logind first and the screen saver service second, then files what it got
 * in held_ under a fresh number; releaseAssertion and the destructor take entries out again and
 * pass them to release. mutex_ guards held_ and lastID_ only, and no bus call is made while it is
 * held, so a slow bus does not block a thread that merely looks up a number.
 */
#include "platform/dbus/VTLogindInhibitor.h"

#include "base/VTErrorLog.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>

#include <algorithm>

namespace {
const QString kObject = QStringLiteral("VTLogindInhibitor");
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops publish the interface at one of these paths (the second is the older one).
const QStringList kScreenSaverPaths = {QStringLiteral("/org/freedesktop/ScreenSaver"),
                                       QStringLiteral("/ScreenSaver")};
} // namespace

// The system bus member starts as a placeholder that systemBus() replaces on first use; the
// session bus is opened right here.
VTLogindInhibitor::VTLogindInhibitor()
    : VTLogindInhibitor(QDBusConnection(QString()), QDBusConnection::sessionBus()) {
    systemBusPending_ = true;
}

// The time-out is at least 1 ms, because QtDBus reads -1 as a request for its own, much longer
// default.
VTLogindInhibitor::VTLogindInhibitor(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                                     int callTimeoutMs)
    : systemBus_(systemBus), sessionBus_(sessionBus), callTimeoutMs_(std::max(1, callTimeoutMs)) {}

VTLogindInhibitor::~VTLogindInhibitor() {
    QHash<std::uint32_t, Assertion> held;
    {
        // The table is emptied under the lock and released after it, as in releaseAssertion.
        std::lock_guard lock(mutex_);
        held.swap(held_);
    }
    for (const Assertion& assertion : std::as_const(held))
        release(assertion);
}

// Blocks the calling thread while the services are asked. Returns 0 when neither grants the
// inhibition, which is why 0 is never given out as a number.
std::uint32_t VTLogindInhibitor::createAssertion(const QString& name) {
    const QString why = name.isEmpty() ? QStringLiteral("Vantle playing") : name;
    Assertion assertion;
    // The screen saver is asked only after logind has failed, so an assertion holds one kind of
    // inhibition, not both.
    if (!inhibitWithLogind(why, &assertion) && !inhibitWithScreenSaver(why, &assertion)) {
        VTErrorLog::logErrorWith(kObject, QStringLiteral("createAssertion"),
                                 QStringLiteral("no idle inhibitor on the system or session bus"));
        return 0;
    }
    std::lock_guard lock(mutex_);
    // Skips 0 and numbers still in use once the counter wraps: after 4294967295 comes 0, which is
    // passed over, then 1, or 2 if 1 is still held.
    do
        ++lastID_;
    while (lastID_ == 0 || held_.contains(lastID_));
    held_.insert(lastID_, assertion);
    return lastID_;
}

// Zero, unknown and already released numbers are ignored.
void VTLogindInhibitor::releaseAssertion(std::uint32_t assertionID) {
    if (assertionID == 0)
        return;
    Assertion assertion;
    {
        std::lock_guard lock(mutex_);
        auto it = held_.find(assertionID);
        if (it == held_.end())
            return;
        // Copied out and erased in one locked step, so of two threads releasing the same number
        // only one gets the entry and sends UnInhibit.
        assertion = it.value();
        held_.erase(it);
    }
    release(assertion);
}

QDBusConnection VTLogindInhibitor::systemBus() {
    // Threads arriving during the first connection wait here until it is done. After that
    // systemBus_ is no longer written, so it can be copied without mutex_.
    std::call_once(systemBusOnce_, [this] {
        // False when the buses were passed in; the given one is then kept.
        if (systemBusPending_)
            systemBus_ = QDBusConnection::systemBus();
    });
    return systemBus_;
}

bool VTLogindInhibitor::inhibitWithLogind(const QString& why, Assertion* assertion) {
    const QDBusConnection systemBus = this->systemBus();
    // The lock is a file descriptor, so a connection that cannot carry descriptors is of no use
    // here.
    if (!systemBus.isConnected() || !QDBusUnixFileDescriptor::isSupported())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindInterface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << QStringLiteral("Vantle") << why << QStringLiteral("block");
    const QDBusMessage reply = systemBus.call(call, QDBus::Block, callTimeoutMs_);
    // An error or a time-out also comes back as a message, but not as a ReplyMessage.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid())
        return false;
    assertion->logindLock = fd; // the inhibition lasts while this descriptor is open
    return true;
}

bool VTLogindInhibitor::inhibitWithScreenSaver(const QString& why, Assertion* assertion) {
    if (!sessionBus_.isConnected())
        return false;
    for (const QString& path : kScreenSaverPaths) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, path, kScreenSaverInterface,
                                                           QStringLiteral("Inhibit"));
        call << QStringLiteral("Vantle") << why;
        const QDBusMessage reply = sessionBus_.call(call, QDBus::Block, callTimeoutMs_);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // The conversion flag decides, not the value, so a cookie of 0 is accepted.
            bool ok = false;
            const quint32 cookie = reply.arguments().constFirst().toUInt(&ok);
            if (!ok)
                return false;
            assertion->screenSaver = true;
            // UnInhibit has to go to the same object that issued the cookie.
            assertion->screenSaverPath = path;
            assertion->screenSaverCookie = cookie;
            return true;
        }
        // Only a missing object is worth another path; no service or a time-out ends the search.
        const QString error = reply.errorName();
        // For example, UnknownObject from the first path leads on to /ScreenSaver, while
        // ServiceUnknown returns at once, so a hanging service costs one time-out and not two.
        if (error != QLatin1String("org.freedesktop.DBus.Error.UnknownObject") &&
            error != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") &&
            error != QLatin1String("org.freedesktop.DBus.Error.UnknownInterface"))
            return false;
    }
    return false;
}

void VTLogindInhibitor::release(const Assertion& assertion) {
    // The logind descriptor closes with the last copy of assertion.logindLock.
    if (!assertion.screenSaver)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, assertion.screenSaverPath,
                                                       kScreenSaverInterface, QStringLiteral("UnInhibit"));
    call << assertion.screenSaverCookie;
    // Sent without waiting for the answer: a pause must not wait on the desktop. The desktop also
    // drops the inhibition when this connection closes.
    if (!sessionBus_.send(call))
        VTErrorLog::logErrorWith(kObject, QStringLiteral("releaseAssertion"),
                                 sessionBus_.lastError().message());
}
