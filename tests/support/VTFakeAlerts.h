#pragma once
// The alert presenter of the tests: records every alert with the thread it was shown on and
// answers with a chosen button. Safe to call from any thread (VTAlert presents on the main thread,
// but a headless caller may not).

#include "base/VTAlert.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>

class VTFakeAlerts : public VTAlertPresenter {
public:
    struct Call {
        Style style = Style::Informational;
        QString title;
        QString message;
        QStringList buttons;
        bool onMainThread = false;
        QVariant note; // what whileShown answered
    };

    int runModal(Style style, const QString& title, const QString& message,
                 const QStringList& buttons) override;

    QList<Call> calls() const;
    int count() const;
    void clear();
    // Every alert so far was shown on the main thread.
    bool allOnMainThread() const;

    // The index of the button every alert is answered with.
    std::atomic<int> press{0};
    // Runs while an alert is shown, on its thread: to note some state at that moment, or to keep
    // the alert open for a while. Set it before the alerts come.
    std::function<QVariant()> whileShown;
    // True once an alert has been answered.
    std::atomic<bool> dismissed{false};

private:
    mutable std::mutex mutex_;
    QList<Call> calls_;
};
