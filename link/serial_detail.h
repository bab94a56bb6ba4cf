// The POSIX port's error texts, exposed so they can be tested without the failing device.
#pragma once

#include <string>

namespace serial {
namespace detail {

// What a person can do about `err` (an errno value) while `doing` ("open", "read from",
// "write to") on `port`; one or two short sentences naming the device.
std::string errorText(const std::string& port, const char* doing, int err);

}  // namespace detail
}  // namespace serial
