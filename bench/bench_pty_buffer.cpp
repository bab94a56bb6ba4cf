// How many bytes a pty holds from the board's side before the board's writes block, with the
// host's side opened by IODevice and never read: the simulated board's room before it must wait
// (its schedule lag), and so what a host may fall behind before a real wire would lose bytes.
// Usage: bench_pty_buffer [runs]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/link/io_device.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

struct Fill {
    size_t accepted = 0;  // taken by the board side's writes
    int waiting = 0;      // what the host side's FIONREAD reports
    size_t readBack = 0;  // what the host then read
};

// The board's side as km7316b-sim opens it: a non-blocking master, its slave kept open in raw
// mode; the host's side through the application's IODevice.
Fill measure() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail("posix_openpt");
    std::string path = ptsname(master);
    const int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) fail("open slave");
    termios tio{};
    if (tcgetattr(slave, &tio) != 0) fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(slave, TCSANOW, &tio) != 0) fail("tcsetattr");
    IODevice host;
    host.setPort(&path);
    host.open();

    Fill fill;
    std::vector<uint8_t> chunk(256, 0x55);
    // The kernel moves bytes on to the reading side a little after a write: the pty is full once
    // a few pauses bring no more room.
    for (int quiet = 0; quiet < 5;) {
        const ssize_t n = write(master, chunk.data(), chunk.size());
        if (n > 0) {
            fill.accepted += size_t(n);
            quiet = 0;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            fail("write");
        } else {
            ++quiet;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (ioctl(slave, FIONREAD, &fill.waiting) != 0) fail("FIONREAD");
    std::vector<uint8_t> buf(4096);
    for (;;) {
        // Reads what is there within the read timeout; the rest follows as room frees up.
        const size_t avail = host.available();
        if (avail == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (host.available() == 0) break;
            continue;
        }
        fill.readBack += host.read(buf.data(), std::min(avail, buf.size()));
    }
    host.close();
    close(slave);
    close(master);
    return fill;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 3;
    for (int i = 0; i < runs; ++i) {
        const Fill f = measure();
        std::printf("run %d: the board side wrote %zu bytes before blocking; the host side saw %d "
                    "waiting, then read %zu\n",
                    i + 1, f.accepted, f.waiting, f.readBack);
        std::printf("  = %.2f s of the 115200-baud wire (11,520 bytes/s)\n", f.accepted / 11520.0);
    }
    return 0;
}
