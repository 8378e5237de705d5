#pragma once
// Captures what the process writes to its standard output or error stream (file descriptor 1 or
// 2) into a temporary file, from construction until stop() or destruction; other threads' writes
// are captured too. text() may be read while capturing (it flushes first). When the test fails
// while capturing, the captured text (QtTest's report included) is written to the real stream.

#include <QByteArray>
#include <QTemporaryFile>

class VTStreamCapture {
public:
    enum Stream { StandardOutput = 1, StandardError = 2 };
    explicit VTStreamCapture(Stream stream);
    ~VTStreamCapture();
    VTStreamCapture(const VTStreamCapture&) = delete;
    VTStreamCapture& operator=(const VTStreamCapture&) = delete;

    QByteArray text() const;
    // Waits (processing Qt events) until text() contains `needle`.
    bool waitFor(const QByteArray& needle, int timeoutMs = 5000) const;
    void stop();

private:
    int fd_;
    int saved_ = -1;
    QTemporaryFile file_;
};
