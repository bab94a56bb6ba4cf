/*
 * Turns raw port names, folders of links and device records into port entries, and formats entries
 * for display. The environment is asked first and, when it names a source, its list replaces the
 * system's. Otherwise device records are filtered and their ids parsed for VID, PID and serial
 * number, or links lend their names to entries already listed. Malformed ids and dead links yield
 * false, an empty string or a skipped entry.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/link/list_ports_detail.h"

namespace fs = std::filesystem;

std::string PortEntry::label() const {
    std::string what = description;
    // Windows' friendly names end in the port's name: "USB Serial Device (COM5)".
    const std::string repeated = " (" + name + ")";
    // Strictly longer, so a description that is nothing but the suffix is not cut to nothing. For
    // COM5 the suffix has 7 characters: "USB Serial Device (COM5)" shrinks from 24 to 17, leaving
    // "USB Serial Device".
    if (what.size() > repeated.size() &&
        what.compare(what.size() - repeated.size(), repeated.size(), repeated) == 0)
        what.resize(what.size() - repeated.size());
    if (what.empty() || what == name) return name;
    return name + " \xE2\x80\x93 " + what;  // an en dash
}

std::string PortEntry::usbIds() const {
    if (!usb) return std::string();
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", unsigned(vid), unsigned(pid));
    return text;
}

namespace serial {

namespace {

PortEntry plainEntry(const std::string& port) {
    PortEntry entry;
    entry.port = port;
    entry.name = port;
    entry.device = port;
    entry.identity = port;
    return entry;
}

// Where `link` leads, with every link on the way followed; empty when it leads nowhere.
std::string targetOf(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::canonical(link, error);
    return error ? std::string() : target.string();
}

// The four hexadecimal digits after `key` in `id` (any case), or false.
bool hexAfter(const std::string& id, const char* key, uint16_t& value) {
    // Only the id is raised to capitals, so `key` must be given in capitals.
    std::string upper = id;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    const size_t at = upper.find(key);
    if (at == std::string::npos) return false;
    // An id that ends early gives fewer than four characters here, which the size check below
    // refuses.
    const std::string digits = upper.substr(at + std::char_traits<char>::length(key), 4);
    if (digits.size() != 4 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
            return std::isxdigit(c) != 0;
        }))
        return false;
    value = uint16_t(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

}  // namespace

std::vector<PortEntry> ports_from_list(const std::string& value, char separator) {
    std::vector<PortEntry> ports;
    size_t start = 0;
    // Empty pieces are dropped. With ';', "COM3;;COM5" gives 0 to 4, then 5 to 5 (skipped), then 6
    // to 10; start becomes 11, past the size of 10, and the loop ends.
    while (start <= value.size()) {
        size_t end = value.find(separator, start);
        if (end == std::string::npos) end = value.size();
        if (end > start) ports.push_back(plainEntry(value.substr(start, end - start)));
        start = end + 1;
    }
    return ports;
}

namespace detail {

bool ports_from_environment(char separator, std::vector<PortEntry>& out) {
    // Being set is enough: even a list without names returns true, and the caller then does not
    // ask the system.
    if (const char* value = std::getenv("ZERAVEL_PORTS")) {
        out = ports_from_list(value, separator);
        return true;
    }
    if (const char* folder = std::getenv("ZERAVEL_PORTS_DIR")) {
        out = ports_from_folder(folder);
        return true;
    }
    return false;
}

std::vector<PortEntry> ports_from_folder(const std::string& folder) {
    std::vector<PortEntry> ports;
    std::error_code error;
    // With an error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    fs::directory_iterator it(folder, error);
    if (error) return ports;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || !it->is_symlink(error)) continue;
        const std::string device = targetOf(it->path());
        if (device.empty()) continue;  // a link left behind by a board that is gone
        PortEntry entry;
        entry.port = it->path().string();
        entry.name = name;
        entry.device = device;
        entry.identity = name;
        entry.uniqueIdentity = true;
        ports.push_back(entry);
    }
    // The folder's order is the file system's: sorted, the list keeps its order between looks.
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; });
    return ports;
}

void identities_from_links(const std::string& folder, std::vector<PortEntry>& ports) {
    for (const PortEntry& link : ports_from_folder(folder)) {
        for (PortEntry& entry : ports) {
            // Both sides are fully resolved, so an entry that is itself a link still matches. A
            // device that no longer resolves gives an empty string, which no listed link has. If
            // two links lead to one device, the later name in sorted order stays.
            if (targetOf(entry.device) != link.device) continue;
            entry.identity = link.name;
            entry.uniqueIdentity = !entry.serialNumber.empty();
        }
    }
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_parallel_port(const std::string& name) { return name.find("LPT") != std::string::npos; }

bool usb_ids_from_id(const std::string& id, uint16_t& vid, uint16_t& pid) {
    uint16_t v = 0, p = 0;
    // Parsed into locals first, so a failed call leaves the caller's vid and pid untouched.
    if (!hexAfter(id, "VID_", v) || !hexAfter(id, "PID_", p)) return false;
    vid = v;
    pid = p;
    return true;
}

std::string serial_from_instance_id(const std::string& id) {
    if (id.compare(0, 4, "USB\\") != 0 && id.compare(0, 4, "usb\\") != 0) return std::string();
    const size_t slash = id.find_last_of('\\');
    // The prefix's own backslash is at index 3, so a last backslash there means no instance part
    // follows. In "USB\VID_10C4&PID_EA60\0001" the last one is at 21 and "0001" remains.
    if (slash <= 3) return std::string();
    const std::string last = id.substr(slash + 1);
    if (last.find('&') != std::string::npos) return std::string();
    return last;
}

std::vector<PortEntry> ports_from_devices(const std::vector<RawPortDevice>& devices) {
    std::vector<PortEntry> ports;
    for (const RawPortDevice& device : devices) {
        if (!device.hasPortName || is_parallel_port(device.portName)) continue;
        PortEntry entry = plainEntry(device.portName);
        entry.description = device.friendlyName;
        entry.hardwareId = device.hardwareId;
        // The instance id is tried only when the hardware id lacks a valid VID or PID.
        entry.usb = usb_ids_from_id(device.hardwareId, entry.vid, entry.pid) ||
                    usb_ids_from_id(device.instanceId, entry.vid, entry.pid);
        entry.serialNumber = serial_from_instance_id(device.instanceId);
        // The system keeps an adapter's COM number; with a serial number it is that board's.
        entry.uniqueIdentity = !entry.serialNumber.empty();
        ports.push_back(entry);
    }
    return ports;
}

}  // namespace detail
}  // namespace serial
