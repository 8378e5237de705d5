/*
 * Points a descriptor at a temporary file with dup2() and keeps a duplicate of the original in
 * saved_, which is -1 whenever no capture is running.
 */
#include "VTStreamCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <unistd.h>

VTStreamCapture::VTStreamCapture(Stream stream) : fd_(stream) {
    if (!file_.open())
        return;
    // Text still buffered from before the capture must leave now, or it would land in the file.
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = ::dup(fd_);
    ::dup2(file_.handle(), fd_);
}

VTStreamCapture::~VTStreamCapture() {
    // Read before stop(), which resets saved_ to -1.
    const bool failedWhileCapturing = saved_ >= 0 && QTest::currentTestFailed();
    stop();
    // QtTest reported the failure into the capture; show it where it belongs.
    if (failedWhileCapturing) {
        const QByteArray captured = text();
        ::write(fd_, captured.constData(), static_cast<size_t>(captured.size()));
    }
}

void VTStreamCapture::stop() {
    if (saved_ < 0)
        return;
    // Flushed while fd_ still leads to the file, so the last captured text is not lost to the real
    // stream.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
}

QByteArray VTStreamCapture::text() const {
    std::fflush(stdout);
    std::fflush(stderr);
    // A separate open has its own read position, so reading does not move the offset at which fd_
    // writes.
    QFile f(file_.fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool VTStreamCapture::waitFor(const QByteArray& needle, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    while (!text().contains(needle)) {
        if (deadline.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}
