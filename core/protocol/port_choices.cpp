/*
 * Keeps a list of port choices whose indexes stay valid while ports come and go. Each update
 * matches the fresh entries against the stored ones, refreshes or appends them, then marks the
 * unmatched ones as gone. Nothing is erased or reordered.
 */
#include "core/protocol/port_choices.h"

#include <algorithm>
#include <utility>

PortChoices::PortChoices(std::vector<PortEntry> first) {
    for (PortEntry& entry : first) choices_.push_back({std::move(entry), false});
}

bool PortChoices::update(const std::vector<PortEntry>& now) {
    bool changed = false;
    // Runs parallel to choices_, so each append below must push to both or the last loop would
    // index past its end.
    std::vector<bool> seen(choices_.size(), false);
    for (const PortEntry& entry : now) {
        auto same = [&](const Choice& c) {
            return c.entry.port == entry.port && c.entry.identity == entry.identity;
        };
        const auto at = std::find_if(choices_.begin(), choices_.end(), same);
        if (at == choices_.end()) {
            choices_.push_back({entry, false});
            seen.push_back(true);
            changed = true;
            continue;
        }
        // Compared before the entry is overwritten, as afterwards no difference would be left to
        // find.
        changed = changed || at->gone || at->entry.device != entry.device ||
                  at->entry.label() != entry.label();
        at->entry = entry;
        at->gone = false;
        seen[size_t(at - choices_.begin())] = true;
    }
    for (size_t i = 0; i < choices_.size(); ++i) {
        // An entry already gone is skipped, so a port that stays away reports a change once. With
        // A, B listed and B, C found, A is marked gone at 0, B stays at 1 and C lands at 2.
        if (seen[i] || choices_[i].gone) continue;
        choices_[i].gone = true;
        changed = true;
    }
    return changed;
}

size_t PortChoices::present() const {
    return size_t(std::count_if(choices_.begin(), choices_.end(),
                                 [](const Choice& c) { return !c.gone; }));
}

std::string PortChoices::text(size_t index) const {
    // An index outside the list throws std::out_of_range.
    const Choice& c = choices_.at(index);
    return c.entry.label() + (c.gone ? " (gone)" : "");
}

int PortChoices::indexOf(const std::string& port) const {
    for (size_t i = 0; i < choices_.size(); ++i)
        if (choices_[i].entry.port == port) return int(i);
    return -1;
}
