#pragma once
// Turns SIGTERM and SIGINT into a Qt signal on the main thread.
//
// The signal handler only writes the signal number into a self-pipe; a QSocketNotifier reads it
// on the main thread and emits terminationRequested, so the exit sequence never runs inside the
// handler. The handlers are installed with SA_RESETHAND: a second SIGTERM or SIGINT while the
// exit sequence runs ends the process at once, as the user who presses Ctrl-C twice expects.

#include "base/VTExport.h"

#include <QObject>

class QSocketNotifier;

class VANTLE_EXPORT VTTerminationWatcher : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one instance per process.
    explicit VTTerminationWatcher(QObject* parent = nullptr);
    ~VTTerminationWatcher() override;

    // Whether the handlers are in place (false when the pipe could not be made).
    bool isWatching() const { return notifier_ != nullptr; }

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};
