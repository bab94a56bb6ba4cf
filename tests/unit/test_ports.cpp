// The port list that follows the bench: entries and their labels, the folder of links
// (ZERAVEL_PORTS_DIR, /dev/serial/by-id), the watch between two looks, the names --port takes,
// the texts of a refused or busy port, and a board pulled and plugged back on another pty.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/link/list_ports_detail.h"
#include "core/link/serial.h"
#include "core/link/serial_detail.h"
#include "core/protocol/board_session.h"
#include "core/protocol/ports.h"
#include "sim/board.h"
#include "tests/unit/pty_pair.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using transfer_test::TempDir;

std::vector<std::string> namesOf(const std::vector<PortEntry>& ports) {
    std::vector<std::string> out;
    for (const PortEntry& p : ports) out.push_back(p.name);
    return out;
}

// The target is stored as written and need not exist, which is how the dangling links are made. A
// failed ASSERT leaves just this helper; the calling test is marked failed but runs on.
void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

// The name is set to the whole port path here, so namesOf() gives paths for such entries. Tests
// that need a short name set it afterwards.
PortEntry entry(const std::string& port, const std::string& identity, const std::string& device,
                bool unique = true) {
    PortEntry e;
    e.port = port;
    e.name = port;
    e.identity = identity;
    e.device = device;
    e.uniqueIdentity = unique;
    return e;
}

// Sets ZERAVEL_PORTS and ZERAVEL_PORTS_DIR for one test and puts them back afterwards.
class PortVariables : public ::testing::Test {
protected:
    // Both variables are cleared before each test, so a setting in the caller's environment cannot
    // change which ports are found.
    void SetUp() override {
        for (Saved& s : saved) {
            const char* value = std::getenv(s.name);
            s.had = value != nullptr;
            // The text is copied at once, because the pointer from getenv may no longer be valid
            // after the variable is unset.
            if (value) s.value = value;
            unsetenv(s.name);
        }
    }
    void TearDown() override {
        for (const Saved& s : saved) {
            if (s.had) setenv(s.name, s.value.c_str(), 1);
            else unsetenv(s.name);
        }
    }
    struct Saved {
        const char* name;
        // Tells an unset variable from one set to an empty text. The difference matters when
        // restoring, since an empty ZERAVEL_PORTS is itself a list with no ports.
        bool had = false;
        std::string value;
    };
    Saved saved[2] = {{"ZERAVEL_PORTS", false, ""}, {"ZERAVEL_PORTS_DIR", false, ""}};
    TempDir dir;
};

// --- the fixed list, and the list as the platforms give it ---


TEST_F(PortVariables, NamesExactlyThePortsListed) {
    setenv("ZERAVEL_PORTS", "/dev/pts/7:/dev/ttyUSB0", 1);
    EXPECT_EQ(namesOf(serial::list_ports()), (std::vector<std::string>{"/dev/pts/7", "/dev/ttyUSB0"}));
    const std::vector<PortEntry> devices = findSerialDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].port, "/dev/pts/7");
    EXPECT_EQ(devices[1].port, "/dev/ttyUSB0");

    // Set but empty means no ports at all, not a return to the machine's own list.
    setenv("ZERAVEL_PORTS", "", 1);
    EXPECT_TRUE(serial::list_ports().empty());
    EXPECT_TRUE(findSerialDevices().empty());
}

TEST(PortList, SplittingSkipsEmptyPieces) {
    struct Case {
        const char* value;
        char separator;
        std::vector<std::string> ports;
    };
    // The separator is a parameter, so the rules of both platforms can be checked on any machine.
    // With a semicolon, COM3:COM10 stays one name, because the colon is then an ordinary
    // character.
    const Case cases[] = {
        {"", ':', {}},
        {":", ':', {}},
        {"/dev/ttyS0", ':', {"/dev/ttyS0"}},
        {"a::b:", ':', {"a", "b"}},
        {"COM3;COM10", ';', {"COM3", "COM10"}},
        {"COM3:COM10", ';', {"COM3:COM10"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(serial::ports_from_list(c.value, c.separator)), c.ports) << c.value;
    }
}

TEST(PortList, WindowsDevicesWithoutPortNameAndParallelPortsAreLeftOut) {
    using serial::detail::RawPortDevice;
    // The first field says whether the device has a port name. The modem is dropped for lacking
    // one and LPT1 for being a parallel port, while COM3 stays although its description and ids
    // are empty.
    const std::vector<RawPortDevice> devices = {
        {true, "COM1", "Communications Port (COM1)", "ACPI\\PNP0501", ""},
        {true, "LPT1", "Printer Port (LPT1)", "ACPI\\PNP0400", ""},
        {false, "", "Modem without a port name", "X", ""},
        {true, "COM3", "", "", ""},
    };
    const std::vector<PortEntry> ports = serial::detail::ports_from_devices(devices);
    ASSERT_EQ(namesOf(ports), (std::vector<std::string>{"COM1", "COM3"}));
    EXPECT_EQ(ports[0].description, "Communications Port (COM1)");
    EXPECT_EQ(ports[0].hardwareId, "ACPI\\PNP0501");
    EXPECT_EQ(ports[1].description, "");
}

// The count is held in one byte. Plain narrowing would turn 256 into 0 and report no ports, so the
// value stops at 255.
TEST(PortList, CountSaturatesInOneByte) {
    EXPECT_EQ(portCountOf(0), 0);
    EXPECT_EQ(portCountOf(255), 255);
    EXPECT_EQ(portCountOf(256), 255);
}

// --- what an entry shows ---

TEST(PortEntryText, LabelIsNameAndWhatItIs) {
    struct Case {
        const char* name;
        const char* description;
        const char* label;
    };
    // The bracketed port is cut from the description just when it is the entry's own name and
    // something is left over: (COM15) stays for COM5, and a bare (COM1) stays whole. The bytes E2
    // 80 93 are an en dash in UTF-8.
    const Case cases[] = {
        {"ttyUSB0", "CP2102 USB to UART Bridge Controller",
         "ttyUSB0 \xE2\x80\x93 CP2102 USB to UART Bridge Controller"},
        // Windows' friendly name repeats the port; it is said once.
        {"COM5", "USB Serial Device (COM5)", "COM5 \xE2\x80\x93 USB Serial Device"},
        {"COM5", "USB Serial Device (COM15)", "COM5 \xE2\x80\x93 USB Serial Device (COM15)"},
        {"COM1", "(COM1)", "COM1 \xE2\x80\x93 (COM1)"},
        {"ttyS0", "ttyS0", "ttyS0"},
        {"board-a", "", "board-a"},
    };
    for (const Case& c : cases) {
        PortEntry e;
        e.name = c.name;
        e.description = c.description;
        EXPECT_EQ(e.label(), c.label) << c.description;
    }
}

TEST(PortEntryText, DetailsSayDeviceUsbIdsAndStableName) {
    PortEntry usb;
    usb.port = "/dev/ttyUSB1";
    usb.name = "ttyUSB1";
    usb.device = "/dev/ttyUSB1";
    usb.usb = true;
    usb.vid = 0x10C4;
    usb.pid = 0xEA60;
    usb.serialNumber = "0001";
    usb.identity = "usb-Silicon_Labs_CP2102_0001-if00-port0";
    EXPECT_EQ(usb.usbIds(), "10C4:EA60");
    EXPECT_EQ(portDetails(usb),
              "/dev/ttyUSB1\nUSB 10C4:EA60, serial 0001\n"
              "Stable name: usb-Silicon_Labs_CP2102_0001-if00-port0");

    // Without a serial number, and with an identity equal to the port, both parts drop out.
    // Repeating the port as its stable name would tell the reader nothing.
    usb.serialNumber.clear();
    usb.identity = usb.port;
    EXPECT_EQ(portDetails(usb), "/dev/ttyUSB1\nUSB 10C4:EA60");

    // A folder link: its name is the entry; where it leads is the detail.
    PortEntry folder = entry("/run/ports/board-a", "board-a", "/dev/pts/4");
    folder.name = "board-a";
    EXPECT_EQ(folder.usbIds(), "");
    // The details show the device behind the link. The identity equals the entry's name here, so
    // there is no line for a stable name.
    EXPECT_EQ(portDetails(folder), "/dev/pts/4");
}

// --- Windows' ids, read on any machine ---

TEST(PortIds, VidPidAndSerialFromWindowsIds) {
    struct Case {
        const char* id;
        bool usb;
        uint16_t vid, pid;
    };
    // Hex digits and keywords are taken in either case, and the two ids may be joined by & or +.
    // Both must be there and valid: a vendor id alone or a G among the digits makes the whole id
    // fail.
    const Case ids[] = {
        {"USB\\VID_0403&PID_6001&REV_0600", true, 0x0403, 0x6001},
        {"FTDIBUS\\VID_0403+PID_6015+DN0ABCDEA\\0000", true, 0x0403, 0x6015},
        {"usb\\vid_10c4&pid_ea60", true, 0x10C4, 0xEA60},
        {"USB\\VID_04G3&PID_6001", false, 0, 0},
        {"USB\\VID_0403", false, 0, 0},
        {"ACPI\\PNP0501", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : ids) {
        // Set to zero for each case, so a refused id shows whether anything was written.
        // USB\VID_0403 must leave vid at 0 although its vendor part can be read.
        uint16_t vid = 0, pid = 0;
        EXPECT_EQ(serial::detail::usb_ids_from_id(c.id, vid, pid), c.usb) << c.id;
        EXPECT_EQ(vid, c.vid) << c.id;
        EXPECT_EQ(pid, c.pid) << c.id;
    }

    struct Serial {
        const char* instance;
        const char* serial;
    };
    // The serial number is the last part of a USB instance id. A part with & in it was generated
    // by the system and gives an empty text, as do ids that do not start with USB.
    const Serial serials[] = {
        {"USB\\VID_10C4&PID_EA60\\0001", "0001"},
        {"USB\\VID_2341&PID_0043\\75735353038351F0B1C2", "75735353038351F0B1C2"},
        // Made up by the system for an adapter without a serial number.
        {"USB\\VID_1A86&PID_7523\\5&2A3B4C5D&0&2", ""},
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", ""},
        {"ACPI\\PNP0501\\1", ""},
        {"USB\\", ""},
    };
    for (const Serial& c : serials)
        EXPECT_EQ(serial::detail::serial_from_instance_id(c.instance), c.serial) << c.instance;
}

TEST(PortIds, WindowsDevicesCarryIdsAndUniqueOnlyWithSerial) {
    using serial::detail::RawPortDevice;
    const std::vector<RawPortDevice> devices = {
        {true, "COM5", "USB Serial Device (COM5)", "USB\\VID_10C4&PID_EA60&REV_0100",
         "USB\\VID_10C4&PID_EA60\\0001"},
        {true, "COM7", "USB-SERIAL CH340 (COM7)", "USB\\VID_1A86&PID_7523&REV_0254",
         "USB\\VID_1A86&PID_7523\\5&1F0&0&3"},
        {true, "COM1", "Communications Port (COM1)", "ACPI\\PNP0501", "ACPI\\PNP0501\\1"},
    };
    const std::vector<PortEntry> ports = serial::detail::ports_from_devices(devices);
    ASSERT_EQ(namesOf(ports), (std::vector<std::string>{"COM5", "COM7", "COM1"}));
    EXPECT_EQ(ports[0].label(), "COM5 \xE2\x80\x93 USB Serial Device");
    EXPECT_EQ(ports[0].usbIds(), "10C4:EA60");
    EXPECT_EQ(ports[0].serialNumber, "0001");
    EXPECT_TRUE(ports[0].uniqueIdentity);
    EXPECT_EQ(ports[1].usbIds(), "1A86:7523");
    // CH340 has ids but no serial number. Two such adapters could not be told apart, so its
    // identity must not count as unique.
    EXPECT_FALSE(ports[1].uniqueIdentity);
    EXPECT_FALSE(ports[2].usb);
    // With no USB serial number to build on, the port name serves as identity.
    EXPECT_EQ(ports[2].identity, "COM1");
}

// --- a folder of links ---

TEST_F(PortVariables, FolderListsLiveLinksByName) {
    PtyPair a, b;
    const std::string folder = dir.path("by-id");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // board-b is linked before board-a, so the expected order has to come from sorting by name and
    // not from the order of creation.
    link(b.path(), folder + "/board-b");
    link(a.path(), folder + "/board-a");
    link(dir.path("nothing-there"), folder + "/gone");  // left behind by a pulled board
    link(a.path(), folder + "/.plug-1-board-c");          // a link still being made
    dir.write("by-id/notes.txt", "not a link");
    link("board-a", folder + "/relative");                // a link to a link, relative

    const std::vector<PortEntry> ports = serial::detail::ports_from_folder(folder);
    ASSERT_EQ(namesOf(ports), (std::vector<std::string>{"board-a", "board-b", "relative"}));
    EXPECT_EQ(ports[0].port, folder + "/board-a");
    // The port stays the path of the link, while device is where it finally leads. Keeping both
    // lets a caller open the stable name and still notice that another device is behind it.
    EXPECT_EQ(ports[0].device, a.path());
    EXPECT_EQ(ports[0].identity, "board-a");
    EXPECT_TRUE(ports[0].uniqueIdentity);
    EXPECT_EQ(ports[0].label(), "board-a");
    // The target "board-a" is resolved against the folder that holds the link and then followed
    // once more, down to the pty.
    EXPECT_EQ(ports[2].device, a.path());

    // A folder that does not exist gives an empty list and no error.
    EXPECT_TRUE(serial::detail::ports_from_folder(dir.path("no-such-folder")).empty());
}

TEST_F(PortVariables, FolderIsReadAfreshAndFixedListWins) {
    PtyPair a, b;
    // The variable is set once, and the folder changes under it afterwards. Each call of
    // findSerialDevices() must show the links as they are at that moment.
    setenv("ZERAVEL_PORTS_DIR", dir.path("").c_str(), 1);
    EXPECT_TRUE(findSerialDevices().empty());
    link(a.path(), dir.path("board-a"));
    EXPECT_EQ(namesOf(findSerialDevices()), (std::vector<std::string>{"board-a"}));
    // Moved to another socket: same name, another device.
    ASSERT_EQ(::unlink(dir.path("board-a").c_str()), 0);
    link(b.path(), dir.path("board-a"));
    const std::vector<PortEntry> moved = findSerialDevices();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].device, b.path());

    // ZERAVEL_PORTS_DIR is still set and its folder still has a link, yet just the fixed port is
    // listed.
    setenv("ZERAVEL_PORTS", "/dev/pts/70", 1);
    const std::vector<PortEntry> fixed = findSerialDevices();
    ASSERT_EQ(namesOf(fixed), (std::vector<std::string>{"/dev/pts/70"}));
    EXPECT_EQ(fixed[0].port, "/dev/pts/70");
    // A path from the fixed list does not say which board is behind it, so a PortWatch will not
    // follow it.
    EXPECT_FALSE(fixed[0].uniqueIdentity);
}

// /dev/serial/by-id names the ports the machine lists: identity from the link, unique only
// with a serial number (adapters without one share a name).
TEST_F(PortVariables, StableNamesFromLinksToListedDevices) {
    // Three ports for three outcomes: a has a link and a serial number, b has a link but no serial
    // number, and c has no link.
    PtyPair a, b, c;
    link(a.path(), dir.path("usb-Silicon_Labs_CP2102_0001-if00-port0"));
    link(b.path(), dir.path("usb-1a86_USB_Serial-if00-port0"));
    std::vector<PortEntry> ports = {entry(a.path(), a.path(), a.path(), false),
                                    entry(b.path(), b.path(), b.path(), false),
                                    entry(c.path(), c.path(), c.path(), false)};
    ports[0].serialNumber = "0001";
    // Changes the entries in place. Links are matched to ports by the device they lead to, since
    // the link names contain nothing of the pty paths.
    serial::detail::identities_from_links(dir.path(""), ports);
    EXPECT_EQ(ports[0].identity, "usb-Silicon_Labs_CP2102_0001-if00-port0");
    EXPECT_TRUE(ports[0].uniqueIdentity);
    EXPECT_EQ(ports[1].identity, "usb-1a86_USB_Serial-if00-port0");
    EXPECT_FALSE(ports[1].uniqueIdentity);
    EXPECT_EQ(ports[2].identity, c.path());
    // Just the identity is taken from the link. The port to open is still the device path the list
    // gave.
    EXPECT_EQ(ports[0].port, a.path());
}

// --- names --port takes ---

TEST(PortNames, StableOrShortNamePicksItsPort) {
    std::vector<PortEntry> ports = {entry("/dev/ttyUSB0", "usb-FTDI_FT232R_A50285BI-if00-port0",
                                          "/dev/ttyUSB0"),
                                    entry("/run/ports/board-a", "board-a", "/dev/pts/3")};
    ports[0].name = "ttyUSB0";
    ports[1].name = "board-a";
    struct Case {
        const char* given;
        const char* port;
    };
    // A given name is matched against identity and short name, and the result is the port to open.
    // Text that matches no entry comes back unchanged, so a full path, even one under by-id, can
    // still be opened as given.
    const Case cases[] = {
        {"usb-FTDI_FT232R_A50285BI-if00-port0", "/dev/ttyUSB0"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"board-a", "/run/ports/board-a"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0",
         "/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0"},
        {"board-b", "board-b"},
    };
    for (const Case& c : cases) EXPECT_EQ(portForName(c.given, ports), c.port) << c.given;
}

// --- the watch ---

// One look of a scenario: the list, and what the look must say of the followed board.
struct Look {
    std::vector<PortEntry> ports;
    // True just in the look in which the followed port went away. Later looks without it say
    // false, so a caller can report the loss once without keeping its own flag.
    bool followedGone;
    const char* returnedDevice;  // null: nothing handed over
};

struct Scenario {
    const char* name;
    PortEntry followed;
    std::vector<Look> looks;
};

TEST(PortWatchFollow, OnlyTheSameUniqueBoardIsHandedBack) {
    const PortEntry a4 = entry("/p/board-a", "board-a", "/dev/pts/4");
    const PortEntry a7 = entry("/p/board-a", "board-a", "/dev/pts/7");
    const PortEntry b5 = entry("/p/board-b", "board-b", "/dev/pts/5");
    // usb0 and usb1 share an identity that is marked as not unique. They may be two different
    // adapters, so the one must not be taken for the other.
    const PortEntry usb0 = entry("/dev/ttyUSB0", "usb-CH340-if00-port0", "/dev/ttyUSB0", false);
    const PortEntry usb1 = entry("/dev/ttyUSB1", "usb-CH340-if00-port0", "/dev/ttyUSB1", false);
    const PortEntry ser0 = entry("/dev/ttyUSB0", "usb-FTDI_A5-if00-port0", "/dev/ttyUSB0");
    const PortEntry ser1 = entry("/dev/ttyUSB1", "usb-FTDI_A5-if00-port0", "/dev/ttyUSB1");
    // The same identity as ser1 on another port, and both claim to be unique. While the two are
    // listed together the watch hands back neither; once twin is gone, ser1 is returned.
    const PortEntry twin = entry("/dev/ttyUSB2", "usb-FTDI_A5-if00-port0", "/dev/ttyUSB2");
    const Scenario scenarios[] = {
        {"pulled, said once, back on another pty",
         a4,
         {{{a4, b5}, false, nullptr},
          {{b5}, true, nullptr},
          {{b5}, false, nullptr},
          {{a7, b5}, false, "/dev/pts/7"},
          {{a7, b5}, false, nullptr}}},
        {"moved between two looks", a4, {{{a7}, true, "/dev/pts/7"}, {{a7}, false, nullptr}}},
        {"back under another ttyUSB number", ser0, {{{}, true, nullptr}, {{ser1}, false, "/dev/ttyUSB1"}}},
        {"a different board is never picked", a4, {{{}, true, nullptr}, {{b5}, false, nullptr}}},
        {"a name without a serial number is not followed",
         usb0,
         {{{}, true, nullptr}, {{usb1}, false, nullptr}}},
        {"two ports share the name: the operator picks",
         ser0,
         {{{}, true, nullptr}, {{ser1, twin}, false, nullptr}, {{ser1}, false, "/dev/ttyUSB1"}}},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        PortWatch watch({s.followed});
        // follow() answers whether the board can be followed at all, which takes a unique
        // identity. For usb0 it says false, and the looks after it stay silent.
        EXPECT_EQ(watch.follow(s.followed), s.followed.uniqueIdentity);
        for (size_t i = 0; i < s.looks.size(); ++i) {
            const Look& look = s.looks[i];
            // Each look is compared with the one before and then replaces it, so the lists have to
            // be fed in order to the same watch.
            const PortWatch::Changes changes = watch.look(look.ports);
            EXPECT_EQ(changes.followedGone, look.followedGone) << "look " << i;
            // ASSERT, because the lines below read through returned when a device is expected.
            ASSERT_EQ(changes.returned.has_value(), look.returnedDevice != nullptr) << "look " << i;
            if (look.returnedDevice) {
                EXPECT_EQ(changes.returned->device, look.returnedDevice) << "look " << i;
                EXPECT_TRUE(watch.followedPresent());
                // The watch takes over the new entry as the one it follows. Otherwise the next
                // look would compare with the old device and report the same move again.
                EXPECT_EQ(watch.followed()->device, look.returnedDevice);
            }
        }
    }
}

TEST(PortWatchFollow, AppearedAndGoneBetweenLooks) {
    const PortEntry a4 = entry("/p/board-a", "board-a", "/dev/pts/4");
    const PortEntry a7 = entry("/p/board-a", "board-a", "/dev/pts/7");
    const PortEntry b5 = entry("/p/board-b", "board-b", "/dev/pts/5");
    PortWatch watch({a4});
    PortWatch::Changes c = watch.look({a4, b5});
    EXPECT_EQ(namesOf(c.appeared), (std::vector<std::string>{"/p/board-b"}));
    EXPECT_TRUE(c.gone.empty());
    c = watch.look({a4, b5});
    EXPECT_TRUE(c.appeared.empty());
    EXPECT_TRUE(c.gone.empty());
    // Nothing followed: a board that moves is only gone and new.
    c = watch.look({a7});
    ASSERT_EQ(c.appeared.size(), 1u);
    EXPECT_EQ(c.appeared[0].device, "/dev/pts/7");
    // Both a on its old device and b are gone. The same board on /dev/pts/7 counts as new, because
    // a change of device makes it another entry.
    ASSERT_EQ(c.gone.size(), 2u);
    EXPECT_FALSE(c.followedGone);
    EXPECT_FALSE(c.returned);
    EXPECT_EQ(watch.ports().size(), 1u);

    // Followed, then let go: its return is nobody's business.
    watch.follow(a7);
    // The return of a4 below would be handed back if the board were still followed, as it has the
    // same unique identity.
    watch.stopFollowing();
    watch.look({});
    EXPECT_FALSE(watch.look({a4}).returned);
}

// --- a refused or busy port ---

TEST(BusyPort, TextNamesTheHolderOrWhatMayHoldIt) {
    using serial::detail::inUseText;
    const std::string port = "/dev/ttyUSB0";
    struct Case {
        std::string text;
        // Fragments, not whole texts. The first case runs from the holder straight into the
        // advice, which shows that a known holder leaves no room for a guess about ModemManager.
        std::vector<const char*> says;
    };
    const Case cases[] = {
        {inUseText(port, {{"minicom", 4242}}, {"ModemManager"}),
         {"/dev/ttyUSB0 is in use by another program: minicom (pid 4242). Close that program"}},
        {inUseText(port, {{"minicom", 4242}, {"screen", 77}}),
         {"minicom (pid 4242), screen (pid 77)."}},
        {inUseText(port, {}, {"ModemManager"}),
         {"is in use by another program.", "ModemManager is running and may hold it",
          "sudo systemctl stop ModemManager"}},
        {inUseText(port, {}, {"brltty"}), {"brltty is running", "sudo apt remove brltty"}},
        {inUseText(port), {"/dev/ttyUSB0 is in use by another program. Close that program and try again."}},
    };
    for (const Case& c : cases)
        for (const char* part : c.says) EXPECT_NE(c.text.find(part), std::string::npos) << c.text;
    // With no holder found and no suspect running, the text must not name a program.
    EXPECT_EQ(inUseText(port).find("ModemManager"), std::string::npos);
}

// A /proc of our own making: one process we may look into, one of another user's we may not.
TEST(BusyPort, HoldersAndGrabbersFromProc) {
    TempDir proc;
    const auto process = [&](const char* pid, const char* comm) {
        ASSERT_EQ(::mkdir(proc.path(pid).c_str(), 0755), 0);
        proc.write(std::string(pid) + "/comm", std::string(comm) + "\n");
    };
    process("12", "minicom");
    // The fd folder is what links a process to the files it has open: entry 3 leads to the port,
    // entry 0 does not. Process 31 has such a folder too, but none of its links match.
    ASSERT_EQ(::mkdir(proc.path("12/fd").c_str(), 0700), 0);
    link("/dev/null", proc.path("12/fd/0"));
    link("/dev/ttyUSB0", proc.path("12/fd/3"));
    process("900", "ModemManager");  // no fd folder: not ours to see
    process("1000", "brltty");
    process("31", "bash");
    ASSERT_EQ(::mkdir(proc.path("31/fd").c_str(), 0700), 0);
    link("/dev/pts/1", proc.path("31/fd/0"));
    // /proc also holds entries that are not processes. This one has no number for a name and must
    // be skipped.
    proc.write("self", "not a process");

    const auto holders = serial::detail::processesHolding("/dev/ttyUSB0", proc.path(""));
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].name, "minicom");
    EXPECT_EQ(holders[0].pid, 12);
    EXPECT_TRUE(serial::detail::processesHolding("/dev/ttyUSB1", proc.path("")).empty());
    // This needs just the comm files, so ModemManager is found although its open files cannot be
    // seen. It is a guess by name: minicom and bash are running too but are not on the list of
    // suspects.
    EXPECT_EQ(serial::detail::runningGrabbers(proc.path("")),
              (std::vector<std::string>{"ModemManager", "brltty"}));

    // The flock's owner, found by the device's file system and inode in locks.
    const std::string device = proc.write("device", "");
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    // Lock entries name a file by major and minor number in hex and inode in decimal, so the text
    // is built from the real stat of the test file.
    char where[64];
    std::snprintf(where, sizeof where, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  (unsigned long)st.st_ino);
    // Same inode, but the minor number is one higher: a file on another file system. Matching by
    // inode alone would wrongly name process 1000.
    char other[64];
    std::snprintf(other, sizeof other, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev) + 1,
                  (unsigned long)st.st_ino);
    proc.write("locks", std::string("1: POSIX  ADVISORY  WRITE 31 ") + where + " 0 EOF\n" +
                            "2: FLOCK  ADVISORY  WRITE 900 " + where + " 0 EOF\n" +
                            "2: -> FLOCK  ADVISORY  WRITE 12 " + where + " 0 EOF\n" +
                            "3: FLOCK  ADVISORY  WRITE 1000 " + other + " 0 EOF\n");
    // Of the four lines one counts: 31 has a POSIX lock and not a flock, 12 is marked -> because
    // it is still waiting, and 1000 has locked another file. Process 900 is found although it has
    // no fd folder.
    const auto locking = serial::detail::processesLocking(device, proc.path(""));
    ASSERT_EQ(locking.size(), 1u);
    EXPECT_EQ(locking[0].name, "ModemManager");
    EXPECT_EQ(locking[0].pid, 900);
    // Without the device there is no inode to look for, so the answer is an empty list.
    EXPECT_TRUE(serial::detail::processesLocking(proc.path("missing"), proc.path("")).empty());
}

// The real refusal: this process holds the port (through a link, as a by-id name is opened),
// and the second open names it.
TEST(BusyPort, RefusedOpenNamesThisProcess) {
    PtyPair pty;
    TempDir dir;
    link(pty.path(), dir.path("board-a"));
    serial::Serial first(dir.path("board-a"));  // a name given here opens at once
    ASSERT_TRUE(first.isOpen());
    serial::Serial second;
    // The first port was opened through the link and this one by its real path. The holder is
    // found all the same, so the search has to compare where names lead and not how they are
    // written.
    second.setPort(pty.path());
    // Stays empty if the second open succeeds, and the comparison at the end then fails. No
    // separate check for a missing exception is needed.
    std::string text;
    try {
        second.open();
    } catch (const serial::IOException& e) {
        text = e.what();
    }
    std::string self;
    // The name is read from the kernel, as the message reports it, and not from the program's
    // path: Linux cuts comm to 15 characters.
    std::getline(std::ifstream("/proc/self/comm"), self);
    EXPECT_EQ(text, pty.path() + " is in use by another program: " + self + " (pid " +
                        std::to_string(getpid()) + "). Close that program and try again.");
}

// --- a board pulled and plugged back, through the folder ---

Outcome askVersion(BoardSession& session, Reply& got) {
    const Outcome sent = session.requestFirmware();
    // A failed send is handed back as it is, so the caller sees the real cause and does not wait
    // two seconds for a reply that cannot come.
    if (!sent.ok()) return sent;
    return session.await([](const Reply& r) { return r.action == ReplyAction::Firmware; }, got,
                         std::chrono::seconds(2));
}

TEST_F(PortVariables, PulledBoardIsNoticedAndFollowedBackOnANewPty) {
    setenv("ZERAVEL_PORTS_DIR", dir.path("").c_str(), 1);
    sim::Board board;
    board.start();
    // The watch starts from the empty folder, so the board plugged in next counts as appeared and
    // not as part of the starting list.
    PortWatch watch(findSerialDevices());
    EXPECT_TRUE(watch.ports().empty());

    board.plug(dir.path("board-a"));
    PortWatch::Changes changes = watch.look(findSerialDevices());
    ASSERT_EQ(changes.appeared.size(), 1u);
    // A copy, because changes is overwritten by the later looks while this entry is still needed
    // to follow the board.
    const PortEntry plugged = changes.appeared[0];
    EXPECT_EQ(plugged.device, board.path());

    // The session is given the link and not the pty behind it. The link keeps its name over a
    // replug, while the pty does not.
    BoardSession session(plugged.port);
    Reply got;
    ASSERT_TRUE(askVersion(session, got).ok());
    EXPECT_EQ(got.payload, (std::vector<uint8_t>{0x03, 0x01, 0x02}));
    EXPECT_TRUE(watch.follow(plugged));

    const std::string first = board.path();
    board.pull();
    EXPECT_TRUE(board.pulled());
    // The hang-up reaches the host's side of the pty a moment after the close.
    std::vector<Reply> replies;
    Outcome polled = session.poll(replies);
    // Polls until the outcome is no longer Done, at most 400 times with 5 ms between, so about 2
    // s. A fixed pause would be either too short on a busy machine or a waste on a fast one.
    for (int i = 0; i < 400 && polled.kind == Outcome::Kind::Done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        polled = session.poll(replies);
    }
    EXPECT_EQ(polled.kind, Outcome::Kind::PortFailed);
    changes = watch.look(findSerialDevices());
    EXPECT_TRUE(changes.followedGone);
    EXPECT_EQ(changes.gone.size(), 1u);
    EXPECT_FALSE(changes.returned);
    // While the board is out its port cannot be opened, so reopen() has to say so by its outcome.
    // The session stays usable and is given a port again below.
    EXPECT_EQ(session.reopen().kind, Outcome::Kind::OpenFailed);

    board.plug(dir.path("board-a"));
    // Makes sure the board really came back on another pty. On the same one, the checks below
    // would not show that the new device is picked up.
    EXPECT_NE(board.path(), first);
    changes = watch.look(findSerialDevices());
    ASSERT_TRUE(changes.returned);
    EXPECT_EQ(changes.returned->device, board.path());
    // The port is the same link as before and now leads to the new pty. Selecting it has to open
    // it afresh, since the old line is dead.
    EXPECT_EQ(session.selectPort(changes.returned->port).kind, Outcome::Kind::Done);
    ASSERT_TRUE(askVersion(session, got).ok());
    // Restarted: this is the first request it has seen.
    EXPECT_EQ(board.stats().requests, 1u);

    board.stop();
    // A stopped board must not leave a port on offer: the folder is read once more and lists
    // nothing.
    EXPECT_TRUE(findSerialDevices().empty());
}

}  // namespace
