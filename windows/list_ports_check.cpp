// Prints the serial ports this machine lists, one per line: name, description, hardware id.
#include <cstdio>

#include "core/protocol/ports.h"

int main() {
    const std::vector<PortEntry> ports = findSerialDevices();
    for (const PortEntry& p : ports)
        std::printf("%s\t%s\t%s\n", p.port.c_str(), p.description.c_str(), p.hardwareId.c_str());
    std::printf("%u port(s)\n", unsigned(portCountOf(ports.size())));
    return 0;
}
