#pragma once
// A plain TCP connection to 127.0.0.1 for tests that must send what no HTTP client would:
// heads that trickle in, that never end, that frame a body twice.
//
// Every call is bounded in time; none of them waits longer than the deadline it is given.

#include <chrono>
#include <string>

class VTRawConnection {
public:
    explicit VTRawConnection(int port);
    ~VTRawConnection();
    VTRawConnection(const VTRawConnection&) = delete;
    VTRawConnection& operator=(const VTRawConnection&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // False once the peer has closed or reset the connection (or the send did not go within `wait`).
    bool send(const std::string& bytes, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Everything received until the peer closes, or until `wait` has passed.
    std::string readUntilClosed(std::chrono::milliseconds wait = std::chrono::seconds(30));
    // True when the peer closed (or reset) the connection within `wait`; what came before is
    // kept for received().
    bool waitForClose(std::chrono::milliseconds wait);
    const std::string& received() const { return received_; }
    // The status of the first answer received, 0 when none.
    int status() const;

private:
    // Reads what is there within `wait`; false once the peer closed.
    bool pump(std::chrono::milliseconds wait);
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};
