// The host's side for the simulator's tests: a plain fd on the pty in raw mode, bytes in and out,
// and literal hex. Deliberately nothing from the application's serial or frame code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// "7E 0F 08" -> bytes.
inline Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", v);
        s += b;
    }
    return s;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame of the general form, built here on the host's side: 7E, code, length, payload.
inline Bytes frame(uint8_t code, const Bytes& payload = {}) {
    Bytes f = {0x7E, code, uint8_t(payload.size())};
    return f + payload;
}

inline double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class RawClient {
public:
    explicit RawClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
        // Held as the program holds its port: nobody else on the machine opens this pty (say a
        // test elsewhere whose own board went away under the same number) and talks to the board.
        ::ioctl(fd_, TIOCEXCL);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    // The flag belongs to the pty and would outlive the close while the board holds its end.
    ~RawClient() {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const Bytes& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t r = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (r < 0 && errno != EINTR) throw std::runtime_error("write failed");
            if (r > 0) done += size_t(r);
        }
    }

    // Up to n bytes, fewer when the deadline passes first. Counts the reads it took.
    Bytes read(size_t n, int timeoutMs = 2000) {
        Bytes out;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0 || !readable(left)) break;
            uint8_t buf[4096];
            ssize_t r = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (r <= 0) break;
            ++reads;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    // Everything that arrives until the line has been quiet for quietMs.
    Bytes drain(int quietMs = 150) {
        Bytes out;
        while (readable(quietMs)) {
            uint8_t buf[4096];
            ssize_t r = ::read(fd_, buf, sizeof buf);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }

    // The n bytes expected, then whatever follows until the line is quiet.
    Bytes readAll(size_t n, int quietMs = 100) {
        Bytes got = read(n);
        return got + drain(quietMs);
    }

    // True once the other side has closed: a hang-up, or a read that ends.
    bool hungUp(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        if (p.revents & (POLLHUP | POLLERR)) return true;
        uint8_t b;
        return ::read(fd_, &b, 1) <= 0;
    }

    int reads = 0;

private:
    bool readable(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
    }
    int fd_ = -1;
};

// A board on its own pty with one raw client on it; stopped and closed when it goes.
struct Bench {
    explicit Bench(const sim::Options& options = {}) : board(options) {
        board.start();
        client.reset(new RawClient(board.path()));
    }
    // Sends and reads the n bytes of the answer.
    std::string exchange(const Bytes& request, size_t n) {
        client->send(request);
        return toHex(client->read(n));
    }
    // Sends and reads the whole answer: the n bytes expected, then whatever follows until quiet.
    std::string answer(const Bytes& request, size_t n) {
        client->send(request);
        return toHex(client->readAll(n));
    }
    sim::Board board;
    std::unique_ptr<RawClient> client;
};

}  // namespace simtest
