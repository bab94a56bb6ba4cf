#include "core/link/serial_detail.h"

namespace serial {
namespace detail {

std::string notConnectedText(const std::string& port) {
    return port + ": the device is not connected. Check the cable or adapter.";
}

std::string inUseText(const std::string& port) {
    return port + " is in use by another program. Close that program and try again.";
}

std::string noPermissionText(const std::string& port, const std::string& group) {
    if (group.empty())
        return "No permission to use " + port +
               ". Add your user to the group that owns it and log in again.";
    return "No permission to use " + port + ". Add your user to the group \"" + group +
           "\" and log in again.";
}

}  // namespace detail
}  // namespace serial
