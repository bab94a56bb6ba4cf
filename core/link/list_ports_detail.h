// Pieces of the port listing shared by the platform files, kept free of OS calls (or reading
// folders they are given) so they can be tested on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/link/serial.h"

namespace serial {
namespace detail {

// The ports named by ZERAVEL_PORTS when it is set, split at `separator`; otherwise those of the
// folder ZERAVEL_PORTS_DIR names when that is set. False when neither is set.
bool ports_from_environment(char separator, std::vector<PortEntry>& out);

// The links in `folder` whose target exists, by name: each entry opens the link, shows its name
// and has it as its unique identity; its device is where the link leads now. Hidden names
// (".name", a link being made) and whatever is not a link are left out. No folder: no ports.
std::vector<PortEntry> ports_from_folder(const std::string& folder);

// Gives each entry whose device one of `folder`'s links leads to (/dev/serial/by-id) that link's
// name as its identity, unique when the entry carries a USB serial number.
void identities_from_links(const std::string& folder, std::vector<PortEntry>& ports);

// The last part of a path: "ttyUSB0" for "/dev/ttyUSB0".
std::string base_name(const std::string& path);

// A parallel port shares the Ports class on Windows and is never a board.
bool is_parallel_port(const std::string& name);

// VID and PID from a hardware or instance id: "USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000". False when it names none.
bool usb_ids_from_id(const std::string& id, uint16_t& vid, uint16_t& pid);
// The serial number in a USB device instance id, "USB\VID_10C4&PID_EA60\0001" -> "0001".
// Empty when the system made the last part up (it then holds '&': "5&2A3B4C&0&2") or the id is
// not a USB one.
std::string serial_from_instance_id(const std::string& id);

// One device of the Ports setup class as SetupAPI describes it.
struct RawPortDevice {
    bool hasPortName = false;  // the "PortName" registry value exists
    std::string portName;
    std::string friendlyName;  // empty when missing
    std::string hardwareId;    // first string of the hardware-id list; empty when missing
    std::string instanceId;    // the device instance id; empty when missing
};

// Devices without a port name and parallel ports are left out; the order is kept.
std::vector<PortEntry> ports_from_devices(const std::vector<RawPortDevice>& devices);

}  // namespace detail
}  // namespace serial
