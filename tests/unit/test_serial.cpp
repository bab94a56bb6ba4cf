// The real termios port on pseudo-terminal pairs, and its error texts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/serial.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "core/link/serial.h"
#include "core/link/serial_detail.h"
#include "tests/unit/pty_pair.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Cuts to whole milliseconds, so 199.9 counts as 199. The steady clock is used because a change of
// the system time must not disturb the time limits checked below.
long msSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// With the inter-byte limit at its maximum, a pause between two bytes does not end a read early;
// the given time bounds the read as a whole. The same time is used for writes.
serial::Timeout readTimeout(uint32_t ms) {
    serial::Timeout t;
    t.inter_byte_timeout = serial::Timeout::max();
    t.read_timeout_constant = ms;
    t.write_timeout_constant = ms;
    return t;
}

// Each test gets its own pty pair and a port set up for it but still closed. The tests open it
// themselves, since many of them check what happens before or during the open.
class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        port.setPort(pty.path());
        port.setBaudrate(115200);
        port.setTimeout(readTimeout(200));
    }
    // Bytes cross the pty asynchronously; wait a bounded time for them.
    size_t waitAvailable(size_t want) {
        const auto start = Clock::now();
        // Polls every 5 ms for at most about two seconds. If fewer bytes than wanted have come by
        // then, it returns that smaller count and leaves it to the caller's check to fail.
        size_t n = port.available();
        while (n < want && msSince(start) < 2000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            n = port.available();
        }
        return n;
    }

    // Declared before the port, so it is destroyed after it: the port can still close its
    // descriptor while the pair exists.
    PtyPair pty;
    serial::Serial port;
};

TEST_F(SerialOnPty, ShortReadReturnsWhatArrivedWhenTheTimeoutRunsOut) {
    port.open();
    pty.send({0x7E, 0x83, 0x00});
    uint8_t buf[7] = {};
    const auto start = Clock::now();
    // Seven bytes are asked for but three sent, so the read can end only by its 200 ms timeout and
    // must then return the three, not throw or drop them.
    EXPECT_EQ(port.read(buf, 7), 3u);
    const long elapsed = msSince(start);
    EXPECT_GE(elapsed, 200) << "returned before the timeout";
    EXPECT_LT(elapsed, 3000) << "ignored the timeout";
    EXPECT_EQ(Bytes(buf, buf + 3), (Bytes{0x7E, 0x83, 0x00}));
}

TEST_F(SerialOnPty, ReadReturnsAsSoonAsAllBytesArrivedEvenWithGapsBetweenThem) {
    // The two pauses add up to about 200 ms, far below this timeout. A return within 5 seconds
    // therefore shows that the seventh byte ended the read and not the clock.
    port.setTimeout(readTimeout(10000));
    port.open();
    pty.send({1, 2, 3});
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.send({4});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.send({5, 6, 7});
    });
    uint8_t buf[7] = {};
    const auto start = Clock::now();
    const size_t got = port.read(buf, 7);
    const long elapsed = msSince(start);
    // Joined before the checks, as a std::thread destroyed while still joinable ends the whole
    // program.
    later.join();
    EXPECT_EQ(got, 7u);
    EXPECT_LT(elapsed, 5000) << "waited for the timeout although all bytes had come";
    EXPECT_EQ(Bytes(buf, buf + 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(SerialOnPty, AvailableCountsWaitingBytesWithoutTakingThem) {
    // A closed port answers 0 here, whereas read and write on a closed port throw.
    EXPECT_EQ(port.available(), 0u);  // closed
    port.open();
    EXPECT_EQ(port.available(), 0u);
    pty.send({0x7E, 0x8C, 0x00, 0x7E, 0x8D});
    EXPECT_EQ(waitAvailable(5), 5u);
    uint8_t buf[5];
    // The full five are still there to be read after available() was called, and only this read
    // brings the count back to 0.
    EXPECT_EQ(port.read(buf, 5), 5u);
    EXPECT_EQ(port.available(), 0u);
}

TEST_F(SerialOnPty, WritesAndReadsBothWaysUnchanged) {
    port.open();
    // Every byte value, including those a cooked terminal would translate or swallow.
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint8_t(i);
    EXPECT_EQ(port.write(all.data(), all.size()), all.size());
    // Taking the bytes off the far end first proves this direction alone, before the same 256
    // values are sent back the other way.
    EXPECT_EQ(pty.receive(256), all);

    pty.send(all);
    Bytes back(256);
    // Raised from the fixture's 200 ms because all 256 bytes have to cross the pty within this one
    // read.
    port.setTimeout(readTimeout(2000));
    EXPECT_EQ(port.read(back.data(), back.size()), 256u);
    EXPECT_EQ(back, all);
}

TEST_F(SerialOnPty, HangUpThrowsFromEveryCallInsteadOfSpinning) {
    // Chosen larger than the 3000 ms bound below: if any one of the three calls waited out its
    // timeout, the total would pass 4000 ms and the test would fail.
    port.setTimeout(readTimeout(4000));
    port.open();
    // Closing the master hangs up the terminal, which is how the loss of a device is imitated
    // here.
    pty.closeMaster();
    uint8_t buf[7];
    const auto start = Clock::now();
    EXPECT_THROW(port.available(), serial::IOException);
    EXPECT_THROW(port.read(buf, 7), serial::IOException);
    EXPECT_THROW(port.write(buf, 3), serial::IOException);
    EXPECT_LT(msSince(start), 3000) << "waited out a timeout on a dead line";
    // Closing has to work even after the line is gone, so that the same object can be cleaned up
    // normally.
    EXPECT_NO_THROW(port.close());
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialOnPty, HangUpDuringAWaitingReadEndsTheRead) {
    port.setTimeout(readTimeout(8000));
    port.open();
    // The hang-up comes 150 ms after the thread starts, when the read is normally already waiting.
    // This covers the wait itself, where the test above covers calls made after the line was lost.
    std::thread pull([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.closeMaster();
    });
    uint8_t buf[7];
    const auto start = Clock::now();
    EXPECT_THROW(port.read(buf, 7), serial::IOException);
    pull.join();
    EXPECT_LT(msSince(start), 6000);
}

TEST_F(SerialOnPty, SecondOpenOfAHeldPortIsRefusedUntilItIsClosed) {
    port.open();
    // Built without a name and named afterwards, so that the attempt to open happens inside the
    // try block.
    serial::Serial other(std::string(), 115200, readTimeout(200));
    other.setPort(pty.path());
    try {
        other.open();
        FAIL() << "the second open succeeded";
    } catch (const serial::IOException& e) {
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(pty.path()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(other.isOpen());
    port.close();
    // The object that was refused is used again, so a failed open must leave it able to succeed
    // later.
    EXPECT_NO_THROW(other.open());
}

// The exclusive flag belongs to the tty, not to our descriptor, and the board's end keeps the
// tty alive: a flag left behind at close would let nobody but root open the port again.
TEST_F(SerialOnPty, CloseClearsTheExclusiveFlagForTheNextOpen) {
    // Starts at -1, a value that is neither answer, so a query that wrote nothing cannot pass as 0
    // or 1.
    int exclusive = -1;
    port.open();
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.close();
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    // Another program may open it now, and so may we again.
    const int plain = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // For a normal user an exclusive flag left set would make this open fail with EBUSY. Root may
    // open the terminal regardless, so under root the ioctl check above is the one that counts.
    EXPECT_GE(plain, 0) << std::strerror(errno);
    if (plain >= 0) ::close(plain);
    EXPECT_NO_THROW(port.open());
}

// A port another program holds locked is refused and left as it was: no exclusive flag stays
// behind to keep everyone but root out once that program lets it go.
TEST_F(SerialOnPty, RefusedOpenLeavesNoExclusiveFlag) {
    // A flock lock belongs to the open file description, so the lock taken through the pair's own
    // descriptor conflicts with the port's separate open even within one process. LOCK_NB makes a
    // lock that cannot be had fail at once instead of blocking the test.
    ASSERT_EQ(flock(pty.slave(), LOCK_EX | LOCK_NB), 0);
    EXPECT_THROW(port.open(), serial::IOException);
    int exclusive = -1;
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

TEST_F(SerialOnPty, OpenRefusalsAndMisuse) {
    serial::Serial unnamed;
    // A missing name is reported as a wrong argument, not as an IOException, because no device was
    // tried.
    EXPECT_THROW(unnamed.open(), std::invalid_argument);

    port.open();
    // The refused second open must not disturb the first one, so the port still counts as open
    // afterwards.
    EXPECT_THROW(port.open(), serial::SerialException);
    EXPECT_TRUE(port.isOpen());

    serial::Serial closed;
    uint8_t b = 0;
    EXPECT_THROW(closed.read(&b, 1), serial::PortNotOpenedException);
    EXPECT_THROW(closed.write(&b, 1), serial::PortNotOpenedException);
    EXPECT_NO_THROW(closed.close());

    serial::Serial missing;
    missing.setPort("/dev/zeravel-no-such-port");
    try {
        missing.open();
        FAIL() << "opened a missing device";
    } catch (const serial::IOException& e) {
        EXPECT_NE(std::string(e.what()).find("not connected"), std::string::npos) << e.what();
    }

    serial::Serial notATty;
    // /dev/null exists and can be opened but is not a terminal, so this refusal comes after the
    // device itself was reached. The object must still end up closed.
    notATty.setPort("/dev/null");
    EXPECT_THROW(notATty.open(), serial::IOException);
    EXPECT_FALSE(notATty.isOpen());
}

// Lists this process's descriptors that lead to the given path by reading the links in
// /proc/self/fd. If that folder cannot be opened the result is an empty set, which looks the same
// as no match.
std::set<int> descriptorsOf(const std::string& path) {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return fds;
    while (dirent* entry = readdir(dir)) {
        char target[256] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no closing zero; the zeroed array and the one byte held back supply it.
        // For "." and ".." the call fails and they are skipped.
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && path == target) fds.insert(atoi(entry->d_name));
    }
    closedir(dir);
    return fds;
}

TEST_F(SerialOnPty, DescriptorIsClosedOnExecAndReleasedOnClose) {
    // The pair may hold descriptors to the same path itself. Taking those away afterwards leaves
    // just the one the port opened.
    const std::set<int> before = descriptorsOf(pty.path());
    port.open();
    std::set<int> mine = descriptorsOf(pty.path());
    for (int fd : before) mine.erase(fd);
    // Has to be an ASSERT: with an empty set the next line would dereference end().
    ASSERT_EQ(mine.size(), 1u);
    const int fd = *mine.begin();
    // Without this flag a program started by exec would inherit the descriptor and keep the port
    // held after we closed it.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    port.close();
    EXPECT_EQ(descriptorsOf(pty.path()), before);
}

TEST_F(SerialOnPty, OpenAppliesRawEightNoneOneAtTheBaudRate) {
    port.open();
    struct termios tio;
    // The settings belong to the terminal and not to one descriptor, so what the port applied can
    // be read through the pair's own slave end.
    ASSERT_EQ(tcgetattr(pty.slave(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    // All three clear means no parity, one stop bit and no RTS/CTS flow control.
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With these set, the bytes 11 and 13 could be taken as flow control and 0D turned into 0A,
    // which would corrupt binary frames.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    // ICANON would hold input back until a line end, ECHO would send it back to the board, and
    // ISIG would turn bytes such as 03 into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

// --- low latency at open ---

// A serial driver behind the ioctl seam: it answers TIOCGSERIAL with its flags and takes
// TIOCSSERIAL, or refuses either; every other request goes to the real pty.
struct Driver {
    int getError;  // errno for TIOCGSERIAL; ENOTTY is what a pty answers
    int setError;  // errno for TIOCSSERIAL; EPERM for a driver that will not
    int flags;
};
// Adds a record of what was asked to the driver's behaviour. It works on its own copy of the row,
// so the const table stays as written while flags changes.
struct DriverStandIn : Driver {
    explicit DriverStandIn(const Driver& d) : Driver(d) {}
    std::vector<int> flagsSet;  // each TIOCSSERIAL's flags, in order
    int otherFieldSeen = 0;     // xmit_fifo_size of the last TIOCSSERIAL
};
DriverStandIn* driver = nullptr;

int standInIoctl(int fd, unsigned long request, void* arg) {
    // The cast fits only the two serial requests. For any other request arg may point to something
    // else, so settings is not touched outside those branches.
    auto* settings = static_cast<struct serial_struct*>(arg);
    if (request == TIOCGSERIAL) {
        if (driver->getError) {
            errno = driver->getError;
            return -1;
        }
        settings->flags = driver->flags;
        // A marker in a field that has nothing to do with latency. If the port writes back the
        // structure it read, TIOCSSERIAL brings the 64 with it; one built from scratch would not.
        settings->xmit_fifo_size = 64;
        return 0;
    }
    if (request == TIOCSSERIAL) {
        // Recorded before the refusal is decided, so an attempt the driver turns down is still
        // counted.
        driver->flagsSet.push_back(settings->flags);
        driver->otherFieldSeen = settings->xmit_fifo_size;
        if (driver->setError) {
            errno = driver->setError;
            return -1;
        }
        // Kept, so that a later TIOCGSERIAL sees the change as it would from a real driver.
        driver->flags = settings->flags;
        return 0;
    }
    return serial::detail::systemIoctl(fd, request, arg);
}

TEST_F(SerialOnPty, OpenAsksForLowLatencyAndCloseRestoresTheFlags) {
    const int other = ASYNC_SKIP_TEST;
    const int low = ASYNC_LOW_LATENCY;
    // The two lists separate what open set from what close set. Taking the first row, open finds
    // other, sets other | low, and close puts other back. Where the flag was already on, or the
    // change was refused, there is nothing to undo and the close list is empty.
    struct Case {
        const char* name;
        Driver driver;
        bool lowLatency;                // while open
        std::vector<int> setAtOpen;     // TIOCSSERIAL flags by open
        std::vector<int> setAtClose;    // and by close
        int flagsAfter;
    };
    const Case cases[] = {
        {"the driver takes it", {0, 0, other}, true, {other | low}, {other}, other},
        {"already low latency: left alone", {0, 0, other | low}, true, {}, {}, other | low},
        {"a pty does not know the request", {ENOTTY, 0, other}, false, {}, {}, other},
        {"the driver refuses the change", {0, EPERM, other}, false, {other | low}, {}, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverStandIn standIn(c.driver);
        driver = &standIn;
        // setIoctl hands back the call it replaces. That one is put back at the end of the round,
        // before standIn goes out of scope and the pointer to it dangles.
        const serial::detail::IoctlCall before = serial::detail::setIoctl(&standInIoctl);
        EXPECT_NO_THROW(port.open());
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(port.lowLatency(), c.lowLatency);
        EXPECT_EQ(standIn.flagsSet, c.setAtOpen);
        // A row without a TIOCSSERIAL leaves otherFieldSeen at 0, so the marker is looked for only
        // where a change was attempted.
        if (!c.setAtOpen.empty()) {
            EXPECT_EQ(standIn.otherFieldSeen, 64);  // the rest as read
        }
        // Emptied between open and close, so the list checked after close holds only what close
        // itself asked for.
        standIn.flagsSet.clear();
        port.close();
        EXPECT_FALSE(port.lowLatency());
        EXPECT_EQ(standIn.flagsSet, c.setAtClose);
        EXPECT_EQ(standIn.flags, c.flagsAfter);
        serial::detail::setIoctl(before);
        driver = nullptr;
    }
    // The real pty refuses the request: opened all the same, without low latency.
    port.open();
    EXPECT_TRUE(port.isOpen());
    EXPECT_FALSE(port.lowLatency());
}

// --- error texts ---

TEST(SerialErrors, TextsNameTheDeviceAndWhatToDo) {
    const std::string port = "/dev/ttyUSB7";
    // says is a part that must occur in the text, not the full message. The loop also demands the
    // device path in every one of them.
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {serial::detail::noPermissionText(port, "dialout", "ada"),
         "Add your user to the group \"dialout\": sudo usermod -aG dialout ada, then log out "
         "and in again."},
        {serial::detail::noPermissionText(port, "uucp", ""), "sudo usermod -aG uucp $USER, then"},
        {serial::detail::noPermissionText(port, "", "ada"),
         "Add your user to the group that owns it and log in again."},
        // A device that is not there has no group to name.
        {serial::detail::errorText(port, "open", EACCES), "the group that owns it"},
        {serial::detail::errorText(port, "open", EBUSY), "in use by another program"},
        {serial::detail::errorText(port, "open", EWOULDBLOCK), "in use by another program"},
        {serial::detail::errorText(port, "open", ENOENT), "not connected"},
        {serial::detail::errorText(port, "open", ENXIO), "not connected"},
        {serial::detail::errorText(port, "open", ENODEV), "not connected"},
        {serial::detail::errorText(port, "open", EINVAL), "Invalid argument"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.text.find(c.says), std::string::npos) << c.text;
        EXPECT_NE(c.text.find(port), std::string::npos) << c.text;
    }
}

// A real refusal by the kernel: a file nobody may open, in our own primary group (a group any
// user may give a file it owns). Root opens any file, so for root this thread checks files as
// a normal user would while it opens.
TEST(SerialErrors, RefusedOpenNamesTheGroupThatOwnsTheDevice) {
    char path[] = "/tmp/zeravel-port-XXXXXX";
    // mkstemp writes the chosen name over the XXXXXX, so path must be a writable array and holds
    // the real file name from here on.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // An owner of -1 leaves the owner unchanged; only the group is set, so the test knows which
    // name the message must give.
    ASSERT_EQ(chown(path, uid_t(-1), getegid()), 0) << std::strerror(errno);
    // Mode 0 refuses the owner too, which matters because the file belongs to the user running the
    // test.
    ASSERT_EQ(chmod(path, 0), 0);
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    // Copied at once, since getgrgid returns a pointer to storage that a later lookup may
    // overwrite.
    const std::string groupName = own->gr_name;

    serial::Serial port;
    port.setPort(path);
    // Stays empty if the open unexpectedly succeeds, so the comparison at the end fails in that
    // case as well.
    std::string text;
    const bool root = geteuid() == 0;
    // Changes only the identity used for file access, and only in this thread. geteuid() still
    // says 0, so the user named in the message is still root and matches the lookup below.
    if (root) setfsuid(65534);
    try {
        port.open();
    } catch (const serial::IOException& e) {
        text = e.what();
    }
    // Put back before the unlink and the checks, so nothing after the open runs with the reduced
    // rights.
    if (root) setfsuid(0);
    unlink(path);
    EXPECT_FALSE(port.isOpen());
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    // The full message is compared here, with the group taken from the file itself and the user
    // from the running process.
    EXPECT_EQ(text, "No permission to use " + std::string(path) + ". Add your user to the group \"" +
                        groupName + "\": sudo usermod -aG " + groupName + " " + user->pw_name +
                        ", then log out and in again.");
}

}  // namespace
