// IODevice on a real pseudo-terminal, and frames sent and received through it end to end.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "tests/unit/fake_io_device.h"
#include "tests/unit/pty_pair.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text) { return FakeIODevice::parseHex(text); }

// The device keeps a pointer to name, and it talks over pty. Members are destroyed in reverse
// order, so declaring device last makes it go first, while both still exist.
class IODeviceOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        name = pty.path();
        device.setPort(&name);
    }
    PtyPair pty;
    std::string name;
    IODevice device;
};

TEST_F(IODeviceOnPty, OpenUsesTheCurrentNameAndTheBoardSettings) {
    std::string picked = "/dev/zeravel-not-this-one";
    device.setPort(&picked);
    picked = pty.path();  // the string is referred to, not copied: its value at open counts
    EXPECT_FALSE(device.isOpen());
    // open() and close() return true for failure, so EXPECT_FALSE is the success check here.
    // isOpen() on the next line has the usual sense.
    EXPECT_FALSE(device.open());
    EXPECT_TRUE(device.isOpen());
    struct termios tio;
    // Line settings belong to the terminal and not to one descriptor, so the test's own handle on
    // the slave side shows what the device has set.
    ASSERT_EQ(tcgetattr(pty.slave(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(device.close());
    EXPECT_FALSE(device.isOpen());
}

TEST_F(IODeviceOnPty, ReadWaitsWellBeyondTheGapsOfASlowBoard) {
    // With 4000 ms and no limit between bytes, pauses of 300 ms lose nothing.
    device.open();
    // The board side needs its own thread because read() blocks the test. The three bytes arrive
    // in two pieces after about 300 and 600 ms, and a single read has to gather them all.
    std::thread board([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.send({0x7E});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pty.send({0x83, 0x00});
    });
    uint8_t buf[3] = {};
    EXPECT_EQ(device.read(buf, 3), 3u);
    // The checks around the thread use EXPECT, not ASSERT: returning from the test before join()
    // would destroy a running thread object and end the whole program.
    board.join();
    EXPECT_EQ(Bytes(buf, buf + 3), hex("7E 83 00"));
}

TEST(IODevice, RefusalsOnAClosedOrUnnamedDevice) {
    IODevice device;
    EXPECT_THROW(device.open(), std::invalid_argument);
    EXPECT_FALSE(device.isOpen());
    // A closed device reports nothing available, while reading or writing throws. A device whose
    // line has died is another case: there available() throws too.
    EXPECT_EQ(device.available(), 0u);
    uint8_t b = 0;
    EXPECT_THROW(device.read(&b, 1), serial::PortNotOpenedException);
    EXPECT_THROW(device.write(&b, 1), serial::PortNotOpenedException);
    EXPECT_FALSE(device.close());
}

TEST_F(IODeviceOnPty, ADeviceWhoseBoardVanishedClosesAndDestroysQuietly) {
    auto owned = std::make_unique<IODevice>();
    owned->setPort(&name);
    owned->open();
    pty.closeMaster();
    EXPECT_THROW(owned->available(), serial::IOException);
    EXPECT_NO_THROW(owned.reset());  // the destructor closes the dead port
    // Opening the dead line again is refused with the same advice.
    EXPECT_THROW(device.open(), serial::IOException);
}

TEST_F(IODeviceOnPty, FramesTravelEndToEnd) {
    device.open();
    EXPECT_FALSE(WhoAreYouReq().send(device));
    EXPECT_EQ(pty.receive(2), hex("7E 0F"));

    // After the start byte, the type and the length 04 come two 16-bit values, low byte first: 34
    // 12 is product code 0x1234 and 02 01 is version 0x0102.
    pty.send(hex("7E 8B 04 34 12 02 01"));
    FIProdCodeAck ack;
    ASSERT_FALSE(ack.receive(device));
    EXPECT_EQ(ack.productCode(), 0x1234);
    EXPECT_EQ(ack.fiVersion(), 0x0102);
}

TEST_F(IODeviceOnPty, DataTransferIsStopAndWaitOverThePty) {
    device.open();
    Bytes data(300);
    // The pattern puts 7E, the byte that starts a frame, at offsets 0 and 256. The comparison at
    // the end thus also shows that such a byte in the data goes out unchanged.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x7E ^ i);
    Bytes seen;
    // Counts chunks followed by more bytes before their answer. The board thread writes it and
    // seen, and the test reads both after join(), so no lock is needed.
    int unanswered = 0;
    std::thread board([&] {
        // Reads one chunk frame at a time and acknowledges it, as the board does.
        for (int chunk = 0; chunk < 3; ++chunk) {
            const Bytes head = pty.receive(3);
            if (head.size() != 3) return;
            // The third header byte is the payload length, so the board side follows whatever
            // chunk size the sender picks.
            const Bytes body = pty.receive(head[2]);
            seen.insert(seen.end(), head.begin(), head.end());
            seen.insert(seen.end(), body.begin(), body.end());
            // Nothing more may come before the answer.
            if (!pty.receive(1, 100).empty()) ++unanswered;
            pty.send(hex("7E 9B 00"));
        }
    });
    SendData chunk;
    const bool failed = transferBlock<msg::SendData, SendDataAck>(device, chunk, data.data(), 300);
    board.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(unanswered, 0);
    // 300 bytes go out as 128 + 128 + 44, which is 80, 80 and 2C in the length bytes. Each chunk
    // has its own header, and the last is sent short instead of being padded.
    Bytes expected = hex("7E 9A 80");
    expected.insert(expected.end(), data.begin(), data.begin() + 128);
    const Bytes second = hex("7E 9A 80");
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), data.begin() + 128, data.begin() + 256);
    const Bytes third = hex("7E 9A 2C");
    expected.insert(expected.end(), third.begin(), third.end());
    expected.insert(expected.end(), data.begin() + 256, data.end());
    EXPECT_EQ(seen, expected);
}

}  // namespace
