// The machine's serial ports on Windows: present devices of the Ports setup class.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <setupapi.h>

#include "core/link/list_ports_detail.h"

namespace serial {

namespace {

// {4D36E978-E325-11CE-BFC1-08002BE10318}, defined here so no GUID library is needed.
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A string property; for a list (the hardware ids) its first entry. Empty when missing.
std::string deviceProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property) {
    char buffer[1024] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyA(set, device, property, &type,
                                           reinterpret_cast<PBYTE>(buffer), sizeof buffer - 2,
                                           nullptr))
        return std::string();
    return std::string(buffer);  // stops at the first NUL
}

std::string instanceId(HDEVINFO set, SP_DEVINFO_DATA* device) {
    char buffer[512] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, device, buffer, sizeof buffer - 1, nullptr))
        return std::string();
    return std::string(buffer);
}

bool portName(HDEVINFO set, SP_DEVINFO_DATA* device, std::string& name) {
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return false;
    char buffer[256] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    const LONG r = RegQueryValueExA(key, "PortName", nullptr, &type,
                                    reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return false;
    name = buffer;
    return true;
}

}  // namespace

std::vector<PortEntry> list_ports() {
    std::vector<PortEntry> ports;
    if (detail::ports_from_environment(';', ports)) return ports;
    HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    try {
        std::vector<detail::RawPortDevice> devices;
        SP_DEVINFO_DATA device;
        device.cbSize = sizeof device;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            detail::RawPortDevice raw;
            raw.hasPortName = portName(set, &device, raw.portName);
            raw.friendlyName = deviceProperty(set, &device, SPDRP_FRIENDLYNAME);
            raw.hardwareId = deviceProperty(set, &device, SPDRP_HARDWAREID);
            raw.instanceId = instanceId(set, &device);
            devices.push_back(raw);
        }
        ports = detail::ports_from_devices(devices);
    } catch (...) {
        // Out of memory while copying names: no list rather than a crash.
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace serial

#endif  // _WIN32
