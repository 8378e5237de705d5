#pragma once
// A stand-in for the desktop portal's GlobalShortcuts (version 1) on a session bus connection of
// its own, for tests: org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop. Each
// CreateSession and BindShortcuts answers, as the real portal does, with a Response signal of the
// request object named by the caller's handle_token; BindShortcuts records what was asked and
// answers every shortcut with a trigger description ("Press <preferred trigger>"). activate()
// emits Activated for a shortcut of the last session. It may live on a thread of its own.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMutex>
#include <QObject>
#include <QVariantMap>

// A shortcut as the stand-in reads and answers it, (sa{sv}).
struct VTFakePortalShortcut {
    QString id;
    QVariantMap properties;
};
using VTFakePortalShortcutList = QList<VTFakePortalShortcut>;
Q_DECLARE_METATYPE(VTFakePortalShortcut)
Q_DECLARE_METATYPE(VTFakePortalShortcutList)

class VTFakeGlobalShortcutsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    struct Bound {
        QString id;
        QString description;
        QString preferredTrigger;
    };

    explicit VTFakeGlobalShortcutsPortal(QObject* parent = nullptr);
    ~VTFakeGlobalShortcutsPortal() override;

    // False when the name could not be taken.
    bool registerOnBus();
    uint version() const { return 1; }

    // From any thread.
    QList<Bound> bound() const;
    int sessions() const;
    void activate(const QString& id);
    // The user gives a shortcut of the last session another trigger in the desktop's settings.
    void changeTrigger(const QString& id, const QString& triggerDescription);

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options);
    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const VTFakePortalShortcutList& shortcuts,
                                  const QString& parentWindow, const QVariantMap& options);

Q_SIGNALS:
    void Activated(const QDBusObjectPath& session, const QString& shortcutId, qulonglong timestamp,
                   const QVariantMap& options);
    // Not on the bus: BindShortcuts was answered.
    void shortcutsBound();

private:
    QDBusObjectPath respond(const QVariantMap& options, const QVariantMap& results);

    QDBusConnection connection_;
    mutable QMutex mutex_;
    QString session_;
    QList<Bound> bound_;
    int sessions_ = 0;
};
