#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts, version 1),
// where the desktop has it (KDE, wlroots sessions; not Debian 12's GNOME): on Wayland, and on X11
// where the desktop rather than the program should own the keys.
//
// bindShortcuts opens one portal session and binds every key there, with its description and the
// setting's combination as the preferred trigger (the desktop may choose another and lets the user
// change it; its answer is kept as the trigger description). An Activated signal of that session
// runs the key's action on the main thread. A change of a bound key's setting binds again in a new
// session; a change the user makes in the desktop's settings (ShortcutsChanged) updates the trigger
// descriptions. All calls are asynchronous.

#include "base/VTExport.h"
#include "base/VTShortcutBinder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QVariantMap>

class VTSettings;

class VANTLE_EXPORT VTPortalShortcutBinder : public QObject, public VTShortcutBinder {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";

    // Whether the bus's portal offers GlobalShortcuts (asks it, waiting at most timeoutMs).
    static bool isOfferedOn(const QDBusConnection& bus, int timeoutMs = 2000);
    // A combination in Qt's portable text ("Meta+Alt+;") as the portal writes a
    // trigger ("LOGO+ALT+semicolon"); empty for an empty combination.
    static QString preferredTrigger(const QString& portableText);

    VTPortalShortcutBinder(VTSettings& settings, QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);
    ~VTPortalShortcutBinder() override;

    void registerDefaultShortcuts(const QMap<QString, QString>& defaultsByKey) override;
    void bindShortcut(const QString& settingsKey, std::function<void()> action) override;
    void bindShortcuts(Shortcuts shortcuts) override;
    bool isAvailable() const override { return true; }
    QString mechanism() const override { return QStringLiteral("portal"); }

    // The desktop's description of a bound key's trigger; empty before it answered.
    QString triggerDescription(const QString& settingsKey) const { return triggers_.value(settingsKey); }
    bool isBound() const { return bound_; }

Q_SIGNALS:
    // The portal bound the keys (triggerDescription has its answer).
    void shortcutsBound();
    // The user changed triggers in the desktop's own settings (triggerDescription has them).
    void triggersChanged();

private Q_SLOTS:
    void sessionCreated(uint response, const QVariantMap& results);
    void shortcutsBoundResponse(uint response, const QVariantMap& results);
    void activated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);

private:
    void createSession();
    QString requestPath(const QString& token) const;
    void settingChanged(const QString& key);

    VTSettings& settings_;
    QDBusConnection bus_;
    std::vector<std::pair<QString, std::function<void()>>> bindings_;
    QHash<QString, QString> triggers_;
    QString session_;
    QString pendingRequest_;
    int generation_ = 0;
    bool bound_ = false;
};
