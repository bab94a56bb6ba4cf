// The port's error texts, shared by both backends and exposed so they can be tested without
// a failing device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/link/serial.h"

namespace serial {
namespace detail {

// The device is gone or was never there.
std::string notConnectedText(const std::string& port);
// A process that holds a port open.
struct ProcessName {
    std::string name;  // as /proc/<pid>/comm gives it
    long pid = 0;
};
// Programs that take serial ports on many Linux desktops, as their process names read.
constexpr const char* kModemManager = "ModemManager";
constexpr const char* kBrltty = "brltty";

// Another program holds the port: `holders` when we could see them; otherwise, for each of
// `grabbers` (kModemManager, kBrltty) that runs, that it may be the one, and the fix.
std::string inUseText(const std::string& port, const std::vector<ProcessName>& holders = {},
                      const std::vector<std::string>& grabbers = {});
// `group` owns the device (empty when unknown); `user` is who to add to it (empty: "$USER").
// Gives the command that adds the user, then says to log out and in.
std::string noPermissionText(const std::string& port, const std::string& group,
                             const std::string& user);

#ifdef _WIN32
// The COMMTIMEOUTS fields for `timeout`, in that structure's order. Windows reads an interval of
// MAXDWORD as "return at once with what has arrived", so no limit between bytes is 0 there.
struct CommTimeouts {
    uint32_t readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant;
};
CommTimeouts commTimeoutsFor(const Timeout& timeout);
#else
// What a person can do about `err` (an errno value) while `doing` ("open", "read from",
// "write to") on `port`; one or two short sentences naming the device.
std::string errorText(const std::string& port, const char* doing, int err);

// Every ioctl the POSIX backend makes on a port goes through one call, so a test can see the
// requests and answer those a pty cannot (the serial settings). setIoctl puts `call` in place
// (null: the system's) and returns the one it replaced; not while a port is in use elsewhere.
using IoctlCall = int (*)(int fd, unsigned long request, void* arg);
int systemIoctl(int fd, unsigned long request, void* arg);
IoctlCall setIoctl(IoctlCall call);

// The processes that hold an flock on `device`, from `procRoot`/locks (readable by anyone;
// `procRoot` is normally "/proc"), in that file's order.
std::vector<ProcessName> processesLocking(const std::string& device, const std::string& procRoot);
// The processes under `procRoot` with a descriptor open on `device` (its real path), as far as
// we may read their fd folders; in pid order.
std::vector<ProcessName> processesHolding(const std::string& device, const std::string& procRoot);
// Which of kModemManager and kBrltty run under `procRoot` (comm is readable for every process).
std::vector<std::string> runningGrabbers(const std::string& procRoot);
#endif

}  // namespace detail
}  // namespace serial
