// Pieces of the port listing shared by the platform files, kept free of OS calls so they
// can be tested on any machine.
#pragma once

#include <string>
#include <vector>

#include "core/link/serial.h"

namespace serial {
namespace detail {

// The ports named by ZERAVEL_PORTS when it is set (true), split at `separator`.
bool ports_from_environment(char separator, std::vector<PortInfo>& out);

// A parallel port shares the Ports class on Windows and is never a board.
bool is_parallel_port(const std::string& name);

// One device of the Ports setup class as SetupAPI describes it.
struct RawPortDevice {
    bool hasPortName = false;  // the "PortName" registry value exists
    std::string portName;
    std::string friendlyName;  // empty when missing
    std::string hardwareId;    // first string of the hardware-id list; empty when missing
};

// Devices without a port name and parallel ports are left out; the order is kept.
std::vector<PortInfo> ports_from_devices(const std::vector<RawPortDevice>& devices);

}  // namespace detail
}  // namespace serial
