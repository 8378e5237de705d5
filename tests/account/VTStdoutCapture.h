#pragma once
// Collects what the process writes to its standard output while an instance lives.
//
// The file descriptor 1 is pointed at a temporary file and restored by text() or the destructor,
// so the exact log lines written with fwrite/printf can be compared.

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

class VTStdoutCapture {
public:
    VTStdoutCapture() {
        file_.open();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~VTStdoutCapture() { restore(); }

    // Stops capturing and answers everything written meanwhile.
    QByteArray text() {
        restore();
        QFile reader(file_.fileName());
        return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
