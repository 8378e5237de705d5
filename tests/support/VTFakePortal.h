#pragma once
// The desktop portal's settings interface on a session bus connection of its own, for tests:
// org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop answering Read for
// "org.freedesktop.appearance" "color-scheme" (as the real portal does, the value inside a second
// variant) and emitting SettingChanged when the scheme is set.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

class VTFakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit VTFakePortal(uint colorScheme, QObject* parent = nullptr);
    ~VTFakePortal() override;

    // False when the name could not be taken.
    bool registerOnBus();
    void setColorScheme(uint colorScheme);
    int reads() const { return reads_; }

public Q_SLOTS:
    QDBusVariant Read(const QString& nameSpace, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection bus_;
    uint colorScheme_;
    int reads_ = 0;
};
