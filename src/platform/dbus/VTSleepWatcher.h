#pragma once
// Tells when the machine wakes from sleep: logind's PrepareForSleep(false) on the system bus.
//
// didWake is emitted on the watcher's thread after each resume. Without logind (no system bus,
// a container) the watcher stays silent.

#include "base/VTExport.h"

#include <QDBusConnection>
#include <QObject>

class VANTLE_EXPORT VTSleepWatcher : public QObject {
    Q_OBJECT
public:
    explicit VTSleepWatcher(QObject* parent = nullptr);
    // On another bus (tests run a private one).
    explicit VTSleepWatcher(const QDBusConnection& systemBus, QObject* parent = nullptr);

    bool isWatching() const { return watching_; }

Q_SIGNALS:
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    QDBusConnection bus_;
    bool watching_ = false;
};
