// What the Device choice offers while ports come and go: places kept, gone ones marked, a port
// back in its old place, a new one at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/port_choices.h"

namespace {

PortEntry entry(const std::string& name, const std::string& device,
                const std::string& identity = std::string()) {
    PortEntry e;
    e.port = "/p/" + name;
    e.name = name;
    e.device = device;
    // Identity falls back to the name. Giving it separately makes one board appear under two port
    // names, as aMoved does with name a2 and identity a.
    e.identity = identity.empty() ? name : identity;
    e.uniqueIdentity = true;
    return e;
}

std::vector<std::string> texts(const PortChoices& choices) {
    std::vector<std::string> out;
    for (size_t i = 0; i < choices.size(); ++i) out.push_back(choices.text(i));
    return out;
}

TEST(PortChoices, LooksKeepPlacesMarkGoneAndAddAtTheEnd) {
    const PortEntry a4 = entry("a", "/dev/pts/4");
    const PortEntry a7 = entry("a", "/dev/pts/7");
    const PortEntry b5 = entry("b", "/dev/pts/5");
    const PortEntry c6 = entry("c", "/dev/pts/6");
    // The same board on another port name (another USB socket): a port of its own.
    const PortEntry aMoved = entry("a2", "/dev/pts/8", "a");
    // One call of update(): the ports found now, the texts expected afterwards, and whether the
    // call must report a change. The looks of a case build on each other, so their order matters.
    struct Look {
        std::vector<PortEntry> now;
        std::vector<std::string> shown;
        bool changed;
    };
    struct Case {
        const char* what;
        std::vector<PortEntry> first;
        std::vector<Look> looks;
    };
    const Case cases[] = {
        {"nothing changes", {a4, b5}, {{{a4, b5}, {"a", "b"}, false}}},
        {"one leaves, then comes back in its place",
         {a4, b5},
         {{{b5}, {"a (gone)", "b"}, true},
          {{b5}, {"a (gone)", "b"}, false},
          {{b5, a4}, {"a", "b"}, true}}},
        {"back on another device: the same place", {a4}, {{{}, {"a (gone)"}, true}, {{a7}, {"a"}, true}}},
        {"new ones at the end, in the order found",
         {b5},
         {{{c6, a4, b5}, {"b", "c", "a"}, true}}},
        {"all gone, none found at start", {}, {{{}, {}, false}, {{a4}, {"a"}, true}, {{}, {"a (gone)"}, true}}},
        {"moved to another port name: the old one stays gone",
         {a4},
         {{{aMoved}, {"a (gone)", "a2"}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortChoices choices(c.first);
        for (const Look& look : c.looks) {
            // The answer is about what has changed since the look before. With b alone found
            // twice, the first look marks a as gone and reports true, the second reports false.
            EXPECT_EQ(choices.update(look.now), look.changed);
            EXPECT_EQ(texts(choices), look.shown);
            size_t present = 0;
            // Entries marked gone stay in the list, so size() cannot tell how many ports are
            // there. The expected number is taken from the texts without the mark.
            for (const std::string& t : look.shown) present += t.find("(gone)") == std::string::npos;
            EXPECT_EQ(choices.present(), present);
        }
    }
}

// The texts show just the name, so the table above cannot tell whether a returned entry still
// holds its old device. This looks at the entry itself.
TEST(PortChoices, BackOnAnotherDeviceTakesTheNewDevice) {
    PortChoices choices({entry("a", "/dev/pts/4")});
    choices.update({});
    choices.update({entry("a", "/dev/pts/7")});
    // Places are looked up by port path, not by name. ASSERT is used because the next line reads
    // element 0, and -1 is the answer for an unknown path.
    ASSERT_EQ(choices.indexOf("/p/a"), 0);
    EXPECT_EQ(choices.choices()[0].entry.device, "/dev/pts/7");
    EXPECT_EQ(choices.indexOf("/p/none"), -1);
}

}  // namespace
