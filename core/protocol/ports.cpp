/*
 * Lists serial ports, resolves typed names to ports, and compares successive lists to follow one
 * board. The watch keeps the last list, the followed entry and a flag for its presence. Each look
 * first works out the differences, then stores the new list and judges the followed board against
 * it. follow() must be called before a look can report that board as gone or returned.
 */
#include "core/protocol/ports.h"

#include <algorithm>
#include <utility>

#include "core/link/serial.h"

namespace {

// Device is part of the comparison, so a port that comes back under another device node shows up
// as both gone and appeared.
bool samePort(const PortEntry& a, const PortEntry& b) {
    return a.port == b.port && a.identity == b.identity && a.device == b.device;
}

bool listed(const std::vector<PortEntry>& list, const PortEntry& entry) {
    return std::any_of(list.begin(), list.end(),
                       [&](const PortEntry& p) { return samePort(p, entry); });
}

// The one entry holding `identity`; none when absent or shared (then nobody may guess).
std::optional<PortEntry> soleHolder(const std::vector<PortEntry>& list, const std::string& identity) {
    std::optional<PortEntry> found;
    for (const PortEntry& p : list) {
        if (p.identity != identity) continue;
        // A second holder ends the search with nothing, since the identity no longer tells the two
        // apart.
        if (found) return std::nullopt;
        found = p;
    }
    return found;
}

}  // namespace

std::vector<PortEntry> findSerialDevices() { return serial::list_ports(); }

// Identities are searched through the whole list before any name, so an identity match wins even
// over an earlier entry whose name matches.
std::string portForName(const std::string& given, const std::vector<PortEntry>& ports) {
    for (const PortEntry& p : ports)
        if (p.identity == given) return p.port;
    for (const PortEntry& p : ports)
        if (p.name == given) return p.port;
    return given;
}

std::string portDetails(const PortEntry& entry) {
    std::vector<std::string> lines;
    if (!entry.device.empty() && entry.device != entry.name) lines.push_back(entry.device);
    if (entry.usb) {
        std::string usb = "USB " + entry.usbIds();
        if (!entry.serialNumber.empty()) usb += ", serial " + entry.serialNumber;
        lines.push_back(usb);
    }
    if (entry.identity != entry.port && entry.identity != entry.name)
        lines.push_back("Stable name: " + entry.identity);
    std::string text;
    // The newline goes before each line except the first, so the text has no trailing one and
    // stays empty when there is nothing to tell.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

PortWatch::PortWatch(std::vector<PortEntry> first) : ports_(std::move(first)) {}

PortWatch::Changes PortWatch::look(std::vector<PortEntry> now) {
    Changes changes;
    for (const PortEntry& p : now)
        if (!listed(ports_, p)) changes.appeared.push_back(p);
    for (const PortEntry& p : ports_)
        if (!listed(now, p)) changes.gone.push_back(p);
    // Both comparisons above need the old list, so it is replaced only after them.
    ports_ = std::move(now);
    if (!followed_) return changes;

    const std::optional<PortEntry> holder = soleHolder(ports_, followed_->identity);
    const bool stillThere = holder && samePort(*holder, *followed_);
    if (followedPresent_ && !stillThere) {
        changes.followedGone = true;
        // Cleared here so that the next look does not report the loss again, and so that the step
        // below can hand over a moved entry in this same look.
        followedPresent_ = false;
    }
    // Moved between two looks counts as gone and back in one.
    if (!followedPresent_ && holder && followed_->uniqueIdentity && holder->uniqueIdentity) {
        changes.returned = holder;
        // Later looks compare with the entry as it is now, which may have another port or device
        // than the one that left.
        followed_ = holder;
        followedPresent_ = true;
    }
    return changes;
}

bool PortWatch::follow(const PortEntry& entry) {
    followed_ = entry;
    // It was just opened, so it is there, listed yet or not.
    followedPresent_ = true;
    return entry.uniqueIdentity;
}
