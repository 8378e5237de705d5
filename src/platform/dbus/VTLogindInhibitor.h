#pragma once
// Keeps the machine from idle sleep over D-Bus.
//
// createAssertion asks logind on the system bus
// (org.freedesktop.login1.Manager.Inhibit("idle", "Vantle", <name>, "block")) and holds the
// returned file descriptor until releaseAssertion; without logind it asks the desktop's
// org.freedesktop.ScreenSaver on the session bus (Inhibit, then UnInhibit on release, sent without
// waiting). When neither answers it returns 0. Every call has a short time-out, so a bus that
// hangs never holds up playback. Assertions still held are released on destruction. Safe to use
// from any thread. The default constructor connects to the system bus only at the first assertion,
// so a start-up never waits for that connection.

#include "base/VTExport.h"
#include "playback/VTIdleInhibitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QHash>

#include <mutex>

class VANTLE_EXPORT VTLogindInhibitor : public VTIdleInhibitor {
public:
    static constexpr int kDefaultCallTimeoutMs = 1000;

    // The machine's system bus (connected at the first createAssertion) and the user's session bus.
    VTLogindInhibitor();
    VTLogindInhibitor(const QDBusConnection& systemBus, const QDBusConnection& sessionBus,
                      int callTimeoutMs = kDefaultCallTimeoutMs);
    ~VTLogindInhibitor() override;
    VTLogindInhibitor(const VTLogindInhibitor&) = delete;
    VTLogindInhibitor& operator=(const VTLogindInhibitor&) = delete;

    std::uint32_t createAssertion(const QString& name) override;
    void releaseAssertion(std::uint32_t assertionID) override;

private:
    struct Assertion {
        QDBusUnixFileDescriptor logindLock; // valid while logind holds the inhibition
        bool screenSaver = false;
        QString screenSaverPath;
        quint32 screenSaverCookie = 0;
    };

    bool inhibitWithLogind(const QString& why, Assertion* assertion);
    bool inhibitWithScreenSaver(const QString& why, Assertion* assertion);
    void release(const Assertion& assertion);

    // The system bus; connected by the first createAssertion when systemBusPending_.
    QDBusConnection systemBus();

    std::once_flag systemBusOnce_;
    bool systemBusPending_ = false;
    QDBusConnection systemBus_;
    QDBusConnection sessionBus_;
    const int callTimeoutMs_;

    std::mutex mutex_;
    QHash<std::uint32_t, Assertion> held_;
    std::uint32_t lastID_ = 0;
};
