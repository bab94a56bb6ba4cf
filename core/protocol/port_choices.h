// What a port choice offers while the machine's ports come and go: entries keep their places,
// a port that left stays listed and marked gone (so the operator's pick never moves under
// the hand), a port that came back takes the place it had, a new one is added at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/link/port_entry.h"

class PortChoices {
public:
    struct Choice {
        PortEntry entry;
        bool gone = false;
    };

    explicit PortChoices(std::vector<PortEntry> first = {});

    // Brings the entries up to `now`, a fresh look at the ports. An entry of `now` takes the
    // place of a listed one with the same port and identity (gone or not); any other is added.
    // Listed entries not in `now` are marked gone. Returns whether an entry was added or one
    // changed (gone, back, its text or its device).
    bool update(const std::vector<PortEntry>& now);

    const std::vector<Choice>& choices() const { return choices_; }
    size_t size() const { return choices_.size(); }
    // Entries not gone.
    size_t present() const;
    // "ttyUSB0 – CP2102 USB to UART Bridge Controller", with " (gone)" after a gone one.
    std::string text(size_t index) const;
    // The place of the entry with this port, or -1.
    int indexOf(const std::string& port) const;

private:
    std::vector<Choice> choices_;
};
