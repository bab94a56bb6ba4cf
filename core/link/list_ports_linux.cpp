// The machine's serial ports through libserialport, which knows sysfs and skips phantom UARTs.
#ifndef _WIN32

#include <libserialport.h>

#include <cstdio>

#include "core/link/list_ports_detail.h"

namespace serial {

namespace {

// Where udev puts a USB adapter's stable name.
const char* const kByIdFolder = "/dev/serial/by-id";

void readUsb(struct sp_port* port, PortEntry& entry) {
    if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return;
    int vid = 0;
    int pid = 0;
    if (sp_get_port_usb_vid_pid(port, &vid, &pid) != SP_OK) return;
    entry.usb = true;
    entry.vid = uint16_t(vid);
    entry.pid = uint16_t(pid);
    if (const char* serialNumber = sp_get_port_usb_serial(port)) entry.serialNumber = serialNumber;
    entry.hardwareId = "USB VID:PID=" + entry.usbIds();
    if (!entry.serialNumber.empty()) entry.hardwareId += " SER=" + entry.serialNumber;
}

}  // namespace

std::vector<PortEntry> list_ports() {
    std::vector<PortEntry> ports;
    if (detail::ports_from_environment(':', ports)) return ports;
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK || !list) return ports;
    try {
        for (size_t i = 0; list[i]; ++i) {
            const char* name = sp_get_port_name(list[i]);
            if (!name || detail::is_parallel_port(name)) continue;
            PortEntry entry;
            entry.port = name;
            entry.name = detail::base_name(name);
            entry.device = name;
            entry.identity = name;
            if (const char* description = sp_get_port_description(list[i]))
                entry.description = description;
            readUsb(list[i], entry);
            ports.push_back(entry);
        }
        detail::identities_from_links(kByIdFolder, ports);
    } catch (...) {
        // Out of memory while copying names: return what was listed so far.
    }
    sp_free_port_list(list);
    return ports;
}

}  // namespace serial

#endif  // !_WIN32
