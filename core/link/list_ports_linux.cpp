// The machine's serial ports through libserialport, which knows sysfs and skips phantom UARTs.
#ifndef _WIN32

#include <libserialport.h>

#include <cstdio>

#include "core/link/list_ports_detail.h"

namespace serial {

namespace {

std::string usbHardwareId(struct sp_port* port) {
    if (sp_get_port_transport(port) != SP_TRANSPORT_USB) return std::string();
    int vid = 0;
    int pid = 0;
    if (sp_get_port_usb_vid_pid(port, &vid, &pid) != SP_OK) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "USB VID:PID=%04X:%04X", unsigned(vid) & 0xFFFFu,
                  unsigned(pid) & 0xFFFFu);
    std::string id = text;
    if (const char* serialNumber = sp_get_port_usb_serial(port)) {
        if (*serialNumber) id += std::string(" SER=") + serialNumber;
    }
    return id;
}

}  // namespace

std::vector<PortInfo> list_ports() {
    std::vector<PortInfo> ports;
    if (detail::ports_from_environment(':', ports)) return ports;
    struct sp_port** list = nullptr;
    if (sp_list_ports(&list) != SP_OK || !list) return ports;
    try {
        for (size_t i = 0; list[i]; ++i) {
            const char* name = sp_get_port_name(list[i]);
            if (!name || detail::is_parallel_port(name)) continue;
            PortInfo info;
            info.port = name;
            if (const char* description = sp_get_port_description(list[i]))
                info.description = description;
            info.hardware_id = usbHardwareId(list[i]);
            ports.push_back(info);
        }
    } catch (...) {
        // Out of memory while copying names: return what was listed so far.
    }
    sp_free_port_list(list);
    return ports;
}

}  // namespace serial

#endif  // !_WIN32
