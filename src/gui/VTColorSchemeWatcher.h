#pragma once
// Whether the desktop prefers a dark appearance, and when that changes.
//
// The desktop portal's "org.freedesktop.appearance" "color-scheme" decides (1 dark, 2 light); it
// is read once without blocking, from the first event-loop turn on, and followed through the
// portal's SettingChanged signal. Without a portal, or while it reports no preference (0), the
// application palette's window colour decides (dark when its lightness is below the middle), and
// palette changes are followed. Main thread.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

class VTColorSchemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit VTColorSchemeWatcher(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    bool isDark() const { return dark_; }
    // The portal's last value (-1 before one arrived or without a portal).
    int portalColorScheme() const { return portalScheme_; }

    // The process-wide watcher (the session bus), created on first use.
    static VTColorSchemeWatcher& shared();

Q_SIGNALS:
    void darkChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void portalSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void followPortal();
    void applyPortalValue(const QVariant& value);
    void update();

    QDBusConnection bus_;
    int portalScheme_ = -1;
    bool dark_ = false;
};
