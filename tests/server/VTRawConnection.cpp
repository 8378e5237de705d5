/*
 * Drives one TCP socket, polling before each transfer so that a silent peer cannot hold up a test.
 * send() writes, while pump() does all the reading and appends to received_. waitForClose()
 * repeats pump() until closed_ is set, which is final for the object. status() only looks at the
 * bytes collected so far.
 */
#include "VTRawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

VTRawConnection::VTRawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

VTRawConnection::~VTRawConnection() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool VTRawConnection::send(const std::string& bytes, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::size_t sent = 0;
    while (fd_ >= 0 && !closed_ && sent < bytes.size()) {
        pollfd p{fd_, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
            return false;
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            // Collects an answer the peer may have sent before it closed. This has to come before
            // closed_ is set, because pump() reads nothing afterwards.
            pump(std::chrono::milliseconds(0));
            closed_ = true;
            return false;
        }
        sent += std::size_t(n);
    }
    return fd_ >= 0 && !closed_;
}

bool VTRawConnection::pump(std::chrono::milliseconds wait) {
    if (fd_ < 0 || closed_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    // Silence is not a close, so a timeout still returns true.
    if (::poll(&p, 1, int(wait.count())) <= 0)
        return true;
    char buffer[16384];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        received_.append(buffer, std::size_t(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    // Reached when recv() returns 0, the orderly close, or fails with a lasting error such as a
    // reset.
    closed_ = true;
    return false;
}

bool VTRawConnection::waitForClose(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!closed_ && fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pump(std::min(left, std::chrono::milliseconds(100)));
    }
    return true;
}

std::string VTRawConnection::readUntilClosed(std::chrono::milliseconds wait) {
    waitForClose(wait);
    return received_;
}

int VTRawConnection::status() const {
    // In "HTTP/1.1 404" the code occupies offsets 9 to 11, hence the minimum of 12 bytes. atoi()
    // stops at the space after it and gives 404.
    if (!received_.starts_with("HTTP/1.") || received_.size() < 12)
        return 0;
    return std::atoi(received_.c_str() + 9);
}
