#include <cstdlib>

#include "core/link/list_ports_detail.h"

namespace serial {

std::vector<PortInfo> ports_from_list(const std::string& value, char separator) {
    std::vector<PortInfo> ports;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(separator, start);
        if (end == std::string::npos) end = value.size();
        if (end > start) {
            PortInfo info;
            info.port = value.substr(start, end - start);
            ports.push_back(info);
        }
        start = end + 1;
    }
    return ports;
}

namespace detail {

bool ports_from_environment(char separator, std::vector<PortInfo>& out) {
    const char* value = std::getenv("ZERAVEL_PORTS");
    if (!value) return false;
    out = ports_from_list(value, separator);
    return true;
}

bool is_parallel_port(const std::string& name) { return name.find("LPT") != std::string::npos; }

std::vector<PortInfo> ports_from_devices(const std::vector<RawPortDevice>& devices) {
    std::vector<PortInfo> ports;
    for (const RawPortDevice& device : devices) {
        if (!device.hasPortName || is_parallel_port(device.portName)) continue;
        PortInfo info;
        info.port = device.portName;
        info.description = device.friendlyName;
        info.hardware_id = device.hardwareId;
        ports.push_back(info);
    }
    return ports;
}

}  // namespace detail
}  // namespace serial
