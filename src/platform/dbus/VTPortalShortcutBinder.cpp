/*
 * Binds global shortcuts through the desktop portal in two asynchronous steps: createSession asks
 * for a session, then sessionCreated sends the whole list of bindings, which
 * shortcutsBoundResponse sees answered. Both answers come as Response signals on request objects
 * whose paths are worked out beforehand, the latest being kept in pendingRequest_. The settings
 * key serves as the shortcut's id on the wire, so activated can find the action from the id alone.
 * Adding bindings or changing the setting of a bound one starts again with a new session.
 */
#include "platform/dbus/VTPortalShortcutBinder.h"

#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTSettings.h"
#include "platform/dbus/VTPortalShortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QHash>

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// What the shortcuts tab calls each key.
const char* descriptionKey(const QString& settingsKey) {
    static const QHash<QString, const char*> keys = {
        {QStringLiteral("playShortcut"), "PREF_SHORTCUT_PLAY"},
        {QStringLiteral("skipShortcut"), "PREF_SHORTCUT_SKIP"},
        {QStringLiteral("rateShortcut"), "PREF_SHORTCUT_RATE"},
        {QStringLiteral("banShortcut"), "PREF_SHORTCUT_BAN"},
        {QStringLiteral("togglePanelShortcut"), "PREF_SHORTCUT_PANEL"},
        {QStringLiteral("showPrefsPanel"), "PREF_SHORTCUT_PREFS"}};
    // A key missing from the table gives null, and sessionCreated then describes the shortcut by
    // the settings key itself.
    return keys.value(settingsKey, nullptr);
}

// Portal triggers use xkbcommon key names, so punctuation has to be spelled out: ";" becomes
// "semicolon".
QString keyName(const QString& key) {
    static const QHash<QString, QString> names = {{QStringLiteral(";"), QStringLiteral("semicolon")},
                                                  {QStringLiteral("'"), QStringLiteral("apostrophe")},
                                                  {QStringLiteral(","), QStringLiteral("comma")},
                                                  {QStringLiteral("."), QStringLiteral("period")},
                                                  {QStringLiteral("/"), QStringLiteral("slash")},
                                                  {QStringLiteral("\\"), QStringLiteral("backslash")},
                                                  {QStringLiteral("["), QStringLiteral("bracketleft")},
                                                  {QStringLiteral("]"), QStringLiteral("bracketright")},
                                                  {QStringLiteral("-"), QStringLiteral("minus")},
                                                  {QStringLiteral("="), QStringLiteral("equal")},
                                                  {QStringLiteral("`"), QStringLiteral("grave")},
                                                  {QStringLiteral("Space"), QStringLiteral("space")},
                                                  {QStringLiteral("Return"), QStringLiteral("Return")},
                                                  {QStringLiteral("Esc"), QStringLiteral("Escape")}};
    if (const auto found = names.constFind(key); found != names.constEnd())
        return *found;
    // Letters go in lower case, as the keysym of the unshifted key: "K" becomes "k". Longer names
    // such as "F5" pass unchanged.
    return key.size() == 1 ? key.toLower() : key;
}
} // namespace

// Blocks for up to timeoutMs while it reads the interface's version property. An error reply, a
// time-out or a version of 0 all count as not offered.
bool VTPortalShortcutBinder::isOfferedOn(const QDBusConnection& bus, int timeoutMs) {
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kInterface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    // Properties.Get wraps its result in a variant, so the number has to be taken out of the
    // QDBusVariant first.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toUInt() >= 1;
}

QString VTPortalShortcutBinder::preferredTrigger(const QString& portableText) {
    // Qt's portable text of one combination: modifiers, then the key, joined by "+" ("Ctrl++" for
    // the plus key). Read here without Qt Gui, which a headless process does not load.
    QString text = portableText.section(QStringLiteral(", "), 0, 0).trimmed();
    if (text.isEmpty())
        return {};
    QString key;
    // The plus key is also the separator, so it is handled before any splitting. "Ctrl++" loses
    // two characters and leaves "Ctrl"; a lone "+" loses one and leaves no modifiers.
    if (text.endsWith(QLatin1String("++")) || text == QLatin1String("+")) {
        key = QStringLiteral("plus");
        text.chop(text == QLatin1String("+") ? 1 : 2);
    } else {
        // For "Ctrl+Shift+K" the key is "K"; cutting it leaves "Ctrl+Shift+", and the trailing
        // separator goes next.
        key = text.section(QLatin1Char('+'), -1);
        text.chop(key.size());
        if (text.endsWith(QLatin1Char('+')))
            text.chop(1);
        key = keyName(key);
    }
    const QStringList modifiers = text.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    QStringList parts;
    // The table fixes the order of the modifiers whatever order the text had: "Shift+Ctrl+K" gives
    // "CTRL+SHIFT+k", and "Meta+Space" gives "LOGO+space". A modifier not listed here is dropped.
    const std::pair<const char*, const char*> order[] = {
        {"Ctrl", "CTRL"}, {"Alt", "ALT"}, {"Shift", "SHIFT"}, {"Meta", "LOGO"}};
    for (const auto& [qt, portalName] : order)
        if (modifiers.contains(QLatin1String(qt), Qt::CaseInsensitive))
            parts << QLatin1String(portalName);
    parts << key;
    return parts.join(QLatin1Char('+'));
}

VTPortalShortcutBinder::VTPortalShortcutBinder(VTSettings& settings, QDBusConnection bus, QObject* parent)
    : QObject(parent), settings_(settings), bus_(std::move(bus)) {
    // The types must be registered before a shortcut list is marshalled in sessionCreated.
    VTPortalShortcut::registerType();
    // Both signals come from the portal's own object, not from the session's, so these connections
    // outlast a change of session and the handlers compare the session handle themselves.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("ShortcutsChanged"), this, SLOT(shortcutsChanged(QDBusMessage)));
    connect(&settings_, &VTSettings::valueChanged, this,
            [this](const QString& key, const QVariant&) { settingChanged(key); });
}

VTPortalShortcutBinder::~VTPortalShortcutBinder() {
    // Sent without waiting for an answer, so destruction does not block on the portal.
    if (!session_.isEmpty())
        bus_.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(kService), session_,
                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                      QStringLiteral("Close")));
}

void VTPortalShortcutBinder::registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) {
    QVariantMap defaults;
    for (auto it = defaultsByKey.begin(); it != defaultsByKey.end(); ++it)
        defaults.insert(it.key(), it.value());
    settings_.registerDefaults(defaults);
}

// Each call starts a new session; several shortcuts are better passed to bindShortcuts together.
void VTPortalShortcutBinder::bindShortcut(const QString& settingsKey, std::function<void()> action) {
    Shortcuts one;
    one.emplace_back(settingsKey, std::move(action));
    bindShortcuts(std::move(one));
}

// Adds to the earlier bindings and does not replace them. The portal lets a session bind its
// shortcuts once, so a longer list needs a new session.
void VTPortalShortcutBinder::bindShortcuts(Shortcuts shortcuts) {
    for (auto& shortcut : shortcuts)
        bindings_.push_back(std::move(shortcut));
    createSession();
}

// Follows the portal's rule for request paths: the unique bus name without its colon, dots turned
// to underscores, then the token. For ":1.42" and "vantle_bind_3" the path ends in
// "/request/1_42/vantle_bind_3".
QString VTPortalShortcutBinder::requestPath(const QString& token) const {
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void VTPortalShortcutBinder::createSession() {
    // Clearing the handle makes activated ignore signals that still carry the old session.
    if (!session_.isEmpty()) {
        bus_.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(kService), session_,
                                                      QStringLiteral("org.freedesktop.portal.Session"),
                                                      QStringLiteral("Close")));
        session_.clear();
    }
    bound_ = false;
    // A new number on each call gives each session request its own path, so its listener does not
    // receive the answer to an earlier one.
    const QString token = QStringLiteral("vantle_session_%1").arg(++generation_);
    // The answer comes as a signal of the request object: listen before asking.
    if (!pendingRequest_.isEmpty())
        bus_.disconnect(QString::fromLatin1(kService), pendingRequest_, kRequestInterface,
                        QStringLiteral("Response"), this, SLOT(sessionCreated(uint, QVariantMap)));
    pendingRequest_ = requestPath(token);
    bus_.connect(QString::fromLatin1(kService), pendingRequest_, kRequestInterface,
                 QStringLiteral("Response"), this, SLOT(sessionCreated(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("CreateSession"));
    // handle_token must be the token used in pendingRequest_, or the Response would arrive on a
    // path nobody listens to. The session handle is built under a different path, so the same
    // token can serve for both.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), token}};
    bus_.asyncCall(call);
}

void VTPortalShortcutBinder::sessionCreated(uint response, const QVariantMap& results) {
    // Must run before pendingRequest_ is replaced below, since the match is removed by its path.
    bus_.disconnect(QString::fromLatin1(kService), pendingRequest_, kRequestInterface,
                    QStringLiteral("Response"), this, SLOT(sessionCreated(uint, QVariantMap)));
    // Zero means success in a portal Response. On anything else session_ stays empty and bound_
    // false until createSession runs again.
    if (response != 0) {
        VTErrorLog::logErrorWith(QStringLiteral("VTPortalShortcutBinder"), QStringLiteral("sessionCreated"),
                                 QStringLiteral("the portal refused a shortcuts session (%1)").arg(response));
        pendingRequest_.clear();
        return;
    }
    session_ = results.value(QStringLiteral("session_handle")).toString();
    // Reads the handle as an object path when it did not come as a string.
    if (session_.isEmpty())
        session_ = results.value(QStringLiteral("session_handle")).value<QDBusObjectPath>().path();
    VTPortalShortcutList shortcuts;
    // The full list is sent each time, as the new session knows nothing of the shortcuts bound in
    // the previous one.
    for (const auto& [key, action] : bindings_) {
        QVariantMap properties;
        const char* description = descriptionKey(key);
        QString text = description ? VTLocalized::text(description) : key;
        // A label ending in a colon, as beside a form field, loses it for the portal's list.
        if (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        properties.insert(QStringLiteral("description"), text);
        const QString trigger = preferredTrigger(settings_.stringForKey(key));
        // With no combination set, the shortcut is still offered, just without a suggested
        // trigger.
        if (!trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.append({key, properties});
    }
    // Reuses the session's number; the "bind" prefix keeps this path apart from the session
    // request's.
    const QString token = QStringLiteral("vantle_bind_%1").arg(generation_);
    pendingRequest_ = requestPath(token);
    bus_.connect(QString::fromLatin1(kService), pendingRequest_, kRequestInterface,
                 QStringLiteral("Response"), this, SLOT(shortcutsBoundResponse(uint, QVariantMap)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("BindShortcuts"));
    // The handle is kept as a string but must travel as an object path, or the call's signature
    // would not match.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    bus_.asyncCall(call);
}

void VTPortalShortcutBinder::shortcutsBoundResponse(uint response, const QVariantMap& results) {
    bus_.disconnect(QString::fromLatin1(kService), pendingRequest_, kRequestInterface,
                    QStringLiteral("Response"), this, SLOT(shortcutsBoundResponse(uint, QVariantMap)));
    pendingRequest_.clear();
    if (response != 0) {
        VTErrorLog::logErrorWith(QStringLiteral("VTPortalShortcutBinder"), QStringLiteral("shortcutsBound"),
                                 QStringLiteral("the portal did not bind the shortcuts (%1)").arg(response));
        return;
    }
    VTPortalShortcutList shortcuts;
    const QVariant answered = results.value(QStringLiteral("shortcuts"));
    // QtDBus hands over a nested a(sa{sv}) as an undecoded QDBusArgument, which is streamed out
    // here. Without that entry the list stays empty.
    if (answered.canConvert<QDBusArgument>())
        answered.value<QDBusArgument>() >> shortcuts;
    // This answer replaces the known triggers, unlike shortcutsChanged, which updates them one by
    // one.
    triggers_.clear();
    for (const VTPortalShortcut& shortcut : std::as_const(shortcuts))
        triggers_.insert(shortcut.id,
                         shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    // Set before the calls and the signal below, so that code they reach already sees the bound
    // state.
    bound_ = true;
    for (const auto& [key, action] : bindings_)
        notifyGrab(key, false);
    Q_EMIT shortcutsBound();
}

void VTPortalShortcutBinder::activated(const QDBusMessage& message) {
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != session_)
        return;
    const QString id = arguments.at(1).toString();
    // The loop does not stop at the first match: if a key was bound twice, both actions run, in
    // the order they were added.
    for (const auto& [key, action] : bindings_)
        if (key == id && action)
            action();
}

void VTPortalShortcutBinder::shortcutsChanged(const QDBusMessage& message) {
    // (o session_handle, a(sa{sv}) shortcuts): the user changed a trigger in the desktop's settings.
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != session_)
        return;
    VTPortalShortcutList shortcuts;
    arguments.at(1).value<QDBusArgument>() >> shortcuts;
    // Overwrites the entries named in the message and leaves the other triggers as they were. The
    // session and its bindings stay in place.
    for (const VTPortalShortcut& shortcut : std::as_const(shortcuts))
        triggers_.insert(shortcut.id,
                         shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    Q_EMIT triggersChanged();
}

void VTPortalShortcutBinder::settingChanged(const QString& key) {
    for (const auto& binding : bindings_)
        if (binding.first == key) {
            // The preferred trigger is sent only while binding, so a changed combination needs a
            // new session. Returning at the first match keeps a key bound twice from starting two.
            createSession();
            return;
        }
}
