// A pseudo-terminal pair for tests of the real serial code: the test plays the board on the
// master side, the code under test opens the slave path. Every descriptor is closed in the
// destructor.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class PtyPair {
public:
    PtyPair() {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path_ = name;
        // The master must never block a test.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Raw on the slave until the code under test sets its own mode.
        struct termios tio;
        tcgetattr(slave_, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
    }
    ~PtyPair() {
        closeMaster();
        closeSlave();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // The board side hangs up (an adapter pulled out).
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void closeSlave() {
        if (slave_ >= 0) ::close(slave_);
        slave_ = -1;
    }

    void send(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += size_t(n);
            else waitFor(POLLOUT, 1000);
        }
    }

    // Reads from the master until `count` bytes came or `timeoutMs` passed.
    std::vector<uint8_t> receive(size_t count, int timeoutMs = 2000) const {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < count && std::chrono::steady_clock::now() < end) {
            uint8_t buf[256];
            const size_t want = count - out.size() < sizeof buf ? count - out.size() : sizeof buf;
            const ssize_t n = ::read(master_, buf, want);
            if (n > 0) out.insert(out.end(), buf, buf + n);
            else waitFor(POLLIN, 20);
        }
        return out;
    }

private:
    void waitFor(short events, int ms) const {
        struct pollfd p = {master_, events, 0};
        ::poll(&p, 1, ms);
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
