/*
 * Carries SIGTERM and SIGINT from the handler to the Qt thread through one process-wide pipe. The
 * constructor makes the pipe and its notifier before installing the handlers, so a signal caught
 * early already has a reader. The destructor restores the default actions but leaves the pipe open
 * for a later watcher to reuse.
 */
#include "app/VTTerminationWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber) {
    // The handler can interrupt code that is about to check errno, so write() must not change it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // write() is async-signal-safe; a full pipe only loses a duplicate request.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

bool makePipe() {
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and readSignal's loop
    // stops once it is drained.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return false;
    }
    return true;
}
} // namespace

VTTerminationWatcher::VTTerminationWatcher(QObject* parent) : QObject(parent) {
    if (pipeFds[0] < 0 && !makePipe()) {
        std::perror("vantle: termination pipe");
        return;
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &VTTerminationWatcher::readSignal);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

VTTerminationWatcher::~VTTerminationWatcher() {
    if (!notifier_)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void VTTerminationWatcher::readSignal() {
    unsigned char byte = 0;
    int last = 0;
    // Drains the pipe and emits once with the newest number: 2 followed by 15 gives a single
    // request with 15.
    while (::read(pipeFds[0], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        Q_EMIT terminationRequested(last);
}
