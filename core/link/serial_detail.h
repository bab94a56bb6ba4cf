// The port's error texts, shared by both backends and exposed so they can be tested without
// a failing device.
#pragma once

#include <cstdint>
#include <string>

#include "core/link/serial.h"

namespace serial {
namespace detail {

// The device is gone or was never there.
std::string notConnectedText(const std::string& port);
// Another program holds the port.
std::string inUseText(const std::string& port);
// `group` owns the device; empty when unknown.
std::string noPermissionText(const std::string& port, const std::string& group);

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
#endif

}  // namespace detail
}  // namespace serial
