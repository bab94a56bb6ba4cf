// termios backend of serial::Serial. Works the same on a real tty and on a pseudo-terminal:
// it needs no modem-line ioctl, which a pty refuses.
#ifndef _WIN32

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/link/serial.h"
#include "core/link/serial_detail.h"
#include "core/link/serial_impl.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<detail::IoctlCall> ioctlCall{&detail::systemIoctl};

int sysIoctl(int fd, unsigned long request, void* arg = nullptr) {
    return ioctlCall.load()(fd, request, arg);
}

std::string groupOwning(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::string();
    struct group grp;
    struct group* found = nullptr;
    std::vector<char> scratch(4096);
    if (getgrgid_r(st.st_gid, &grp, scratch.data(), scratch.size(), &found) != 0 || !found)
        return std::string();
    return found->gr_name;
}

std::string userName() {
    struct passwd pwd;
    struct passwd* found = nullptr;
    std::vector<char> scratch(4096);
    if (getpwuid_r(geteuid(), &pwd, scratch.data(), scratch.size(), &found) == 0 && found)
        return found->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// The first line of a small file; empty when it cannot be read.
std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The numeric folders of `procRoot`, ascending.
std::vector<long> processIds(const std::string& procRoot) {
    std::vector<long> pids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir) return pids;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && pid > 0) pids.push_back(pid);
    }
    ::closedir(dir);
    std::sort(pids.begin(), pids.end());
    return pids;
}

unsigned major_of(dev_t dev) { return unsigned(major(dev)); }
unsigned minor_of(dev_t dev) { return unsigned(minor(dev)); }

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool isGoneError(int err) { return err == ENOENT || err == ENXIO || err == ENODEV || err == EIO; }

IOException notConnected(const std::string& port) {
    return IOException(detail::notConnectedText(port));
}

IOException errorFor(const std::string& port, const char* doing, int err) {
    return IOException(detail::errorText(port, doing, err));
}

speed_t speedFor(uint32_t baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
#ifdef B460800
        case 460800: return B460800;
#endif
#ifdef B921600
        case 921600: return B921600;
#endif
        default: return B0;
    }
}

// Milliseconds left until `deadline`, rounded up so a wait never ends early.
int msUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : int(ms);
}

// Reads what is there without waiting: the count, 0 when nothing is queued (VMIN and VTIME
// are 0), -1 when interrupted. Errors throw.
ssize_t readNow(int fd, const std::string& port, uint8_t* buffer, size_t size) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    throw errorFor(port, "read from", errno);
}

void requireOpen(int fd, const char* what) {
    if (fd < 0) throw PortNotOpenedException(std::string(what) + ": the serial port is not open.");
}

Clock::time_point deadlineAfter(uint32_t constant, uint32_t multiplier, size_t size) {
    const uint64_t ms = uint64_t(constant) + uint64_t(multiplier) * uint64_t(size);
    return Clock::now() + std::chrono::milliseconds(ms);
}

// The descriptors of the open ports, for releaseOpenPortsForExit: plain atomics, which a
// signal handler may read. -1 is a free slot; more ports than slots are simply not released.
constexpr size_t kPortSlots = 64;
std::atomic<int> openPorts[kPortSlots];
std::atomic<bool> openPortsReady{false};

void rememberOpen(int fd) {
    if (!openPortsReady.exchange(true))
        for (auto& slot : openPorts) slot.store(-1);
    for (auto& slot : openPorts) {
        int free = -1;
        if (slot.compare_exchange_strong(free, fd)) return;
    }
}

void forgetOpen(int fd) {
    for (auto& slot : openPorts) {
        int held = fd;
        if (slot.compare_exchange_strong(held, -1)) return;
    }
}

}  // namespace

int detail::systemIoctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}

detail::IoctlCall detail::setIoctl(IoctlCall call) {
    return ioctlCall.exchange(call ? call : &systemIoctl);
}

std::vector<detail::ProcessName> detail::processesHolding(const std::string& device,
                                                         const std::string& procRoot) {
    std::vector<ProcessName> holders;
    for (long pid : processIds(procRoot)) {
        const std::string base = procRoot + "/" + std::to_string(pid);
        DIR* fds = ::opendir((base + "/fd").c_str());
        if (!fds) continue;  // another user's process: not ours to see
        bool holds = false;
        while (const dirent* e = ::readdir(fds)) {
            if (e->d_name[0] == '.') continue;
            char target[PATH_MAX];
            const std::string link = base + "/fd/" + e->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = '\0';
            if (device == target) holds = true;
        }
        ::closedir(fds);
        if (holds) holders.push_back({firstLine(base + "/comm"), pid});
    }
    return holders;
}

std::vector<detail::ProcessName> detail::processesLocking(const std::string& device,
                                                         const std::string& procRoot) {
    std::vector<ProcessName> holders;
    struct stat st;
    if (::stat(device.c_str(), &st) != 0) return holders;
    std::ifstream locks(procRoot + "/locks");
    std::string line;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:18:5 0 EOF"; a waiter's line has "->" after the number.
    while (std::getline(locks, line)) {
        char kind[16], mode[16], access[16];
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid,
                        &major, &minor, &inode) != 7)
            continue;
        if (std::strcmp(kind, "FLOCK") != 0 || major != major_of(st.st_dev) ||
            minor != minor_of(st.st_dev) || inode != st.st_ino)
            continue;
        holders.push_back({firstLine(procRoot + "/" + std::to_string(pid) + "/comm"), pid});
    }
    return holders;
}

std::vector<std::string> detail::runningGrabbers(const std::string& procRoot) {
    std::vector<std::string> running;
    for (long pid : processIds(procRoot)) {
        const std::string name = firstLine(procRoot + "/" + std::to_string(pid) + "/comm");
        for (const char* grabber : {kModemManager, kBrltty})
            if (name == grabber &&
                std::find(running.begin(), running.end(), name) == running.end())
                running.push_back(name);
    }
    return running;
}

void releaseOpenPortsForExit() {
    if (!openPortsReady.load()) return;
    for (auto& slot : openPorts) {
        const int fd = slot.load();
        if (fd < 0) continue;
        ::ioctl(fd, TIOCNXCL);
        ::flock(fd, LOCK_UN);
    }
}

std::string detail::errorText(const std::string& port, const char* doing, int err) {
    if (err == EACCES || err == EPERM) return noPermissionText(port, groupOwning(port), userName());
    if (err == EBUSY || err == EWOULDBLOCK) {
        // The flock's owner is named to anyone; whoever else has it open only to its own user.
        std::vector<ProcessName> holders = processesLocking(port, "/proc");
        if (holders.empty()) holders = processesHolding(realPath(port), "/proc");
        return inUseText(port, holders, holders.empty() ? runningGrabbers("/proc")
                                                        : std::vector<std::string>());
    }
    if (isGoneError(err)) return notConnectedText(port);
    return std::string("Cannot ") + doing + " " + port + ": " + std::strerror(err) + ".";
}

bool Serial::Impl::isOpen() const { return fd >= 0; }

void Serial::Impl::open() {
    if (port.empty()) throw std::invalid_argument("No serial port name is set.");
    if (fd >= 0) throw SerialException(openPath + " is already open.");
    int handle;
    do {
        handle = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) throw errorFor(port, "open", errno);
    struct termios probe;
    if (tcgetattr(handle, &probe) != 0) {
        const int err = errno;
        ::close(handle);
        if (err == ENOTTY || err == EINVAL) throw IOException(port + " is not a serial port.");
        throw errorFor(port, "open", err);
    }
    // flock stops a second program of ours (or a root one) from sharing the port and reading
    // half the bytes; TIOCEXCL keeps out other users' programs, which may not lock (root ignores
    // it). The flag is set only once the lock is ours, so a refused open leaves the tty alone.
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(handle);
        throw errorFor(port, "lock", err == EWOULDBLOCK ? EBUSY : err);
    }
    sysIoctl(handle, TIOCEXCL);
    rememberOpen(handle);
    fd = handle;
    openPath = port;
    try {
        configure();
    } catch (...) {
        close();
        throw;
    }
    askLowLatency();
}

// A USB adapter otherwise holds each short answer until its latency timer runs out (16 ms by
// default), and a stop-and-wait transfer pays that on every exchange. A driver or a pty that
// does not know the request (ENOTTY, EINVAL) or will not take it is no error.
void Serial::Impl::askLowLatency() {
    lowLatency = false;
    changedLatency = false;
#ifdef __linux__
    struct serial_struct settings;
    std::memset(&settings, 0, sizeof settings);
    if (sysIoctl(fd, TIOCGSERIAL, &settings) != 0) return;
    if (settings.flags & ASYNC_LOW_LATENCY) {
        lowLatency = true;
        return;
    }
    savedSerialFlags = settings.flags;
    settings.flags |= ASYNC_LOW_LATENCY;
    if (sysIoctl(fd, TIOCSSERIAL, &settings) != 0) return;
    lowLatency = true;
    changedLatency = true;
#endif
}

// The flags as they were before open, read fresh so nothing else the driver holds is undone.
void Serial::Impl::restoreLatency() {
#ifdef __linux__
    struct serial_struct settings;
    std::memset(&settings, 0, sizeof settings);
    if (changedLatency && sysIoctl(fd, TIOCGSERIAL, &settings) == 0) {
        settings.flags = savedSerialFlags;
        sysIoctl(fd, TIOCSSERIAL, &settings);
    }
#endif
    changedLatency = false;
    lowLatency = false;
}

void Serial::Impl::configure() {
    if (fd < 0) return;
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) throw errorFor(openPath, "configure", errno);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;
#endif
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    switch (bytesize) {
        case fivebits: tio.c_cflag |= CS5; break;
        case sixbits: tio.c_cflag |= CS6; break;
        case sevenbits: tio.c_cflag |= CS7; break;
        case eightbits: tio.c_cflag |= CS8; break;
    }
    if (parity == parity_odd) tio.c_cflag |= PARENB | PARODD;
    if (parity == parity_even) tio.c_cflag |= PARENB;
    if (stopbits == stopbits_two) tio.c_cflag |= CSTOPB;
    if (flowcontrol == flowcontrol_software) tio.c_iflag |= IXON | IXOFF;
#ifdef CRTSCTS
    if (flowcontrol == flowcontrol_hardware) tio.c_cflag |= CRTSCTS;
#endif
    // Reads never block in the kernel: poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = speedFor(baudrate);
    if (speed == B0)
        throw IOException(openPath + ": baud rate " + std::to_string(baudrate) + " is not supported.");
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) throw errorFor(openPath, "configure", errno);
}

// Timeouts are read at each call; nothing to hand to the driver.
void Serial::Impl::applyTimeouts() {}

void Serial::Impl::close() {
    if (fd < 0) return;
    // The exclusive flag belongs to the tty, not to this descriptor: left set, it outlives the
    // close wherever the other end keeps the tty alive (a pty's master), and then nobody but
    // root can open the port again. Then unlock and close whatever state the device is in; a
    // vanished device still frees the fd.
    restoreLatency();
    forgetOpen(fd);
    sysIoctl(fd, TIOCNXCL);
    ::flock(fd, LOCK_UN);
    ::close(fd);  // not retried on EINTR: the descriptor is gone either way on Linux
    fd = -1;
}

size_t Serial::Impl::available() {
    if (fd < 0) return 0;
    int queued = 0;
    if (sysIoctl(fd, FIONREAD, &queued) != 0) throw errorFor(openPath, "read from", errno);
    struct pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) throw errorFor(openPath, "read from", errno);
    if (p.revents & POLLNVAL) throw errorFor(openPath, "read from", EBADF);
    // Bytes that arrived before a hang-up are still handed out; the next call throws.
    if (queued <= 0 && (p.revents & (POLLHUP | POLLERR))) throw notConnected(openPath);
    return queued > 0 ? size_t(queued) : 0;
}

size_t Serial::Impl::read(uint8_t* buffer, size_t size) {
    requireOpen(fd, "read");
    if (size == 0) return 0;
    const Clock::time_point deadline =
        deadlineAfter(timeout.read_timeout_constant, timeout.read_timeout_multiplier, size);
    // Timeout::max() and 0 both mean no limit between bytes, as on Windows.
    const bool interByte =
        timeout.inter_byte_timeout != 0 && timeout.inter_byte_timeout != Timeout::max();
    size_t got = size_t(std::max<ssize_t>(readNow(fd, openPath, buffer, size), 0));
    Clock::time_point lastByte = Clock::now();
    while (got < size) {
        int wait = msUntil(deadline);
        if (interByte && got > 0) {
            const int gap =
                msUntil(lastByte + std::chrono::milliseconds(timeout.inter_byte_timeout));
            if (gap < wait) wait = gap;
        }
        if (wait == 0) break;  // a timeout is not an error: the short count says it
        struct pollfd p = {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR) continue;
            throw errorFor(openPath, "read from", errno);
        }
        if (r == 0) continue;
        if (p.revents & POLLNVAL) throw errorFor(openPath, "read from", EBADF);
        const ssize_t n = readNow(fd, openPath, buffer + got, size - got);
        // Ready but nothing to read: the line hung up. Never spin on it.
        if (n == 0) throw notConnected(openPath);
        if (n > 0) {
            got += size_t(n);
            lastByte = Clock::now();
        }
    }
    return got;
}

size_t Serial::Impl::write(const uint8_t* data, size_t size) {
    requireOpen(fd, "write");
    if (size == 0) return 0;
    const Clock::time_point deadline =
        deadlineAfter(timeout.write_timeout_constant, timeout.write_timeout_multiplier, size);
    size_t done = 0;
    for (;;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += size_t(n);
            if (done == size) return done;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throw errorFor(openPath, "write to", errno);
        }
        const int wait = msUntil(deadline);
        if (wait == 0) return done;
        struct pollfd p = {fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) throw errorFor(openPath, "write to", errno);
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) throw notConnected(openPath);
    }
}

}  // namespace serial

#endif  // !_WIN32
