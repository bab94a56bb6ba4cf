// The Windows-only parts of the link that need no board: the comm timeouts handed to the
// driver, the ZERAVEL_PORTS list with its ';' separator, and the SetupAPI port list.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/link/serial.h"
#include "core/link/serial_detail.h"
#include "core/protocol/ports.h"

namespace {

std::vector<std::string> names(const std::vector<PortEntry>& ports) {
    std::vector<std::string> out;
    for (const PortEntry& p : ports) out.push_back(p.port);
    return out;
}

TEST(WinTimeouts, NoLimitBetweenBytesIsIntervalZeroForTheDriver) {
    struct Case {
        uint32_t interByte;
        uint32_t interval;
    };
    const Case cases[] = {{0xFFFFFFFFu, 0}, {0, 0}, {50, 50}};
    for (const Case& c : cases) {
        serial::Timeout t;
        t.inter_byte_timeout = c.interByte;
        t.read_timeout_constant = 4000;
        t.read_timeout_multiplier = 2;
        t.write_timeout_constant = 3000;
        t.write_timeout_multiplier = 1;
        const serial::detail::CommTimeouts got = serial::detail::commTimeoutsFor(t);
        EXPECT_EQ(got.readInterval, c.interval) << c.interByte;
        EXPECT_EQ(got.readMultiplier, 2u);
        EXPECT_EQ(got.readConstant, 4000u);
        EXPECT_EQ(got.writeMultiplier, 1u);
        EXPECT_EQ(got.writeConstant, 3000u);
    }
}

// Sets ZERAVEL_PORTS for one test and restores it afterwards.
class PortsVariable : public ::testing::Test {
protected:
    void SetUp() override {
        const char* value = std::getenv("ZERAVEL_PORTS");
        hadValue = value != nullptr;
        if (value) saved = value;
    }
    void TearDown() override {
        if (hadValue) _putenv_s("ZERAVEL_PORTS", saved.c_str());
        else _putenv("ZERAVEL_PORTS=");
    }
    bool hadValue = false;
    std::string saved;
};

TEST_F(PortsVariable, SemicolonSeparatesThePortsOnWindows) {
    _putenv_s("ZERAVEL_PORTS", "COM5;COM10;;\\\\.\\COM3");
    EXPECT_EQ(names(findSerialDevices()), (std::vector<std::string>{"COM5", "COM10", "\\\\.\\COM3"}));
    // An empty value cannot be set on Windows; a lone separator means no ports at all.
    _putenv_s("ZERAVEL_PORTS", ";");
    EXPECT_TRUE(findSerialDevices().empty());
}

// {4D36E978-E325-11CE-BFC1-08002BE10318}
const GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A REG_MULTI_SZ value from a literal holding its NULs: every character, the last NUL too.
template <size_t N>
std::string multiString(const char (&text)[N]) {
    return std::string(text, N);
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Devices registered in the Ports class of a throw-away Wine prefix, removed again at the end.
class RegisteredPorts : public PortsVariable {
protected:
    void SetUp() override {
        PortsVariable::SetUp();
        if (!underWine() || std::getenv("ZERAVEL_SCRATCH_PREFIX") == nullptr)
            GTEST_SKIP() << "registers devices: only in a throw-away Wine prefix "
                            "(ZERAVEL_SCRATCH_PREFIX, set by scripts/test-windows)";
        _putenv("ZERAVEL_PORTS=");
        set = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        for (SP_DEVINFO_DATA& d : devices) SetupDiRemoveDevice(set, &d);
        if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
        PortsVariable::TearDown();
    }

    // portName null: the device has no "PortName" value. hardwareIds is a list of strings,
    // each ending in NUL, the list ending in one more.
    void add(const char* portName, const std::string& friendlyName, const std::string& hardwareIds) {
        SP_DEVINFO_DATA d;
        d.cbSize = sizeof d;
        ASSERT_TRUE(SetupDiCreateDeviceInfoA(set, "Ports", &kPortsClass, nullptr, nullptr,
                                             DICD_GENERATE_ID, &d))
            << GetLastError();
        if (!friendlyName.empty()) {
            ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(
                set, &d, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendlyName.c_str()),
                DWORD(friendlyName.size() + 1)));
        }
        if (!hardwareIds.empty()) {
            ASSERT_TRUE(SetupDiSetDeviceRegistryPropertyA(
                set, &d, SPDRP_HARDWAREID, reinterpret_cast<const BYTE*>(hardwareIds.data()),
                DWORD(hardwareIds.size())));
        }
        ASSERT_TRUE(SetupDiRegisterDeviceInfo(set, &d, 0, nullptr, nullptr, nullptr))
            << GetLastError();
        devices.push_back(d);
        if (portName) {
            HKEY key = SetupDiCreateDevRegKeyA(set, &d, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr,
                                               nullptr);
            ASSERT_NE(key, INVALID_HANDLE_VALUE);
            RegSetValueExA(key, "PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName),
                           DWORD(std::strlen(portName) + 1));
            RegCloseKey(key);
        }
    }

    HDEVINFO set = INVALID_HANDLE_VALUE;
    std::vector<SP_DEVINFO_DATA> devices;
};

TEST_F(RegisteredPorts, PresentPortsMapToEntriesWithoutParallelOrUnnamedOnes) {
    const std::vector<PortEntry> before = findSerialDevices();
    add("COM7", "Communications Port (COM7)", multiString("ROOT\\ZERAVEL_UART\0ZERAVEL_UART\0"));
    add("LPT3", "Printer Port (LPT3)", multiString("ROOT\\ZERAVEL_LPT\0"));
    add(nullptr, "Modem without a port name", multiString("ROOT\\ZERAVEL_MODEM\0"));
    add("COM12", "", "");

    // Whatever the prefix listed of its own stays; ours come in registration order.
    std::vector<PortEntry> ports = findSerialDevices();
    const std::vector<std::string> old = names(before);
    ports.erase(std::remove_if(ports.begin(), ports.end(),
                               [&old](const PortEntry& p) {
                                   return std::find(old.begin(), old.end(), p.port) != old.end();
                               }),
                ports.end());
    ASSERT_EQ(ports.size(), 2u) << ::testing::PrintToString(names(findSerialDevices()));
    EXPECT_EQ(names(ports), (std::vector<std::string>{"COM7", "COM12"}));
    EXPECT_EQ(ports[0].description, "Communications Port (COM7)");
    EXPECT_EQ(ports[0].hardwareId, "ROOT\\ZERAVEL_UART");
    EXPECT_EQ(ports[1].description, "");
    EXPECT_EQ(ports[1].hardwareId, "");
}

}  // namespace
