// The serial ports a board may be on, as the window and the command line see them: the list,
// read afresh at each look, and the watch that says between two looks what came and went and
// whether the board in use is back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/link/port_entry.h"

// The machine's serial ports, or exactly those ZERAVEL_PORTS names, or else the links in the
// folder ZERAVEL_PORTS_DIR names; read afresh at each call. Never throws.
std::vector<PortEntry> findSerialDevices();

// The port count kept as one byte: more than 255 ports count as 255, never as a small number.
inline uint8_t portCountOf(size_t ports) { return ports > 255 ? uint8_t(255) : uint8_t(ports); }

// What to open for a name a person typed: the port of the entry whose identity, or else whose
// name, is `given` ("usb-FTDI_..._A50285BI-if00-port0", "ttyUSB0", a ZERAVEL_PORTS_DIR link's
// name); anything else is a path and opens as given.
std::string portForName(const std::string& given, const std::vector<PortEntry>& ports);

// What the entry is beyond its label, one item a line: the device node, "USB 10C4:EA60, serial
// 0001", "Stable name: ..." (each only when known and not the label already).
std::string portDetails(const PortEntry& entry);

// Successive looks at the port list. Two entries are the same port when port, identity and
// device agree. The board followed is the one on the port in use: when it leaves the list the
// look says so once; when an entry with its identity is back, and the identity is unique and
// held by that entry alone, the look hands that entry over to be opened. A different board is
// never handed over.
class PortWatch {
public:
    struct Changes {
        std::vector<PortEntry> appeared;    // in this look, not in the last
        std::vector<PortEntry> gone;        // in the last look, not in this one
        bool followedGone = false;          // the followed board left the list in this look
        std::optional<PortEntry> returned;  // the followed board is back here: open this
    };

    // `first` is the list as it was at start: nothing in it counts as appeared.
    explicit PortWatch(std::vector<PortEntry> first = {});

    // The next look.
    Changes look(std::vector<PortEntry> now);
    // The list as of the last look.
    const std::vector<PortEntry>& ports() const { return ports_; }

    // Follows the board on `entry` (the port just opened). Returns whether it will be handed
    // back by itself after a pull: only for a unique identity; otherwise the operator picks.
    bool follow(const PortEntry& entry);
    void stopFollowing() { followed_.reset(); }
    // The board followed (its entry as last seen); empty when none.
    const std::optional<PortEntry>& followed() const { return followed_; }
    // False after the followed board left the list, until it is back.
    bool followedPresent() const { return followedPresent_; }

private:
    std::vector<PortEntry> ports_;
    std::optional<PortEntry> followed_;
    bool followedPresent_ = false;
};
