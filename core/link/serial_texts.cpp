/*
 * Builds the sentences a user reads when a serial port is missing, busy or forbidden, working only
 * from what the caller passes in, where an empty list, group or user selects a more general
 * wording.
 */
#include "core/link/serial_detail.h"

namespace serial {
namespace detail {

std::string notConnectedText(const std::string& port) {
    return port + ": the device is not connected. Check the cable or adapter.";
}

std::string inUseText(const std::string& port, const std::vector<ProcessName>& holders,
                      const std::vector<std::string>& grabbers) {
    // Known holders take precedence: once one is listed, the grabbers are not mentioned at all.
    if (!holders.empty()) {
        std::string names;
        // The separator depends on names still being empty, so a with pid 10 and b with pid 20
        // give "a (pid 10), b (pid 20)".
        for (const ProcessName& p : holders)
            names += (names.empty() ? "" : ", ") + p.name + " (pid " + std::to_string(p.pid) + ")";
        return port + " is in use by another program: " + names +
               ". Close that program and try again.";
    }
    std::string text = port + " is in use by another program. Close that program and try again.";
    // Hints follow the order of grabbers and can both appear; a name other than these two adds
    // nothing.
    for (const std::string& name : grabbers) {
        if (name == kModemManager)
            text += " ModemManager is running and may hold it (it probes new serial ports): "
                    "sudo systemctl stop ModemManager, then try again.";
        else if (name == kBrltty)
            text += " brltty is running and may hold it (it takes some USB serial adapters): "
                    "without a braille display, sudo apt remove brltty, then plug the "
                    "adapter in again.";
    }
    return text;
}

std::string noPermissionText(const std::string& port, const std::string& group,
                             const std::string& user) {
    if (group.empty())
        return "No permission to use " + port +
               ". Add your user to the group that owns it and log in again.";
    // Without a user name the text carries a literal $USER, which the shell fills in when the
    // command is run.
    return "No permission to use " + port + ". Add your user to the group \"" + group +
           "\": sudo usermod -aG " + group + " " + (user.empty() ? "$USER" : user) +
           ", then log out and in again.";
}

}  // namespace detail
}  // namespace serial
