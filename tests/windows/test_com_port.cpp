// The Win32 serial port and the three uploads against the simulated board on a COM port.
// scripts/test-windows runs km7316b-sim natively, maps its pty into the Wine prefix as a COM
// port and names it in ZERAVEL_TEST_COM; the board's trace file is ZERAVEL_TEST_TRACE.
// The board is started with --product-code 0x0D0A --fi-version 0x1311, so its FIProdCodeAck
// carries CR, LF, XON and XOFF, which a port left out of raw mode would change or swallow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "core/link/serial.h"
#include "core/link/serial_detail.h"
#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"
#include "tests/unit/transfer_test_support.h"
#include "tests/windows/com_board.h"

namespace {

using namespace transfer_test;
using Clock = std::chrono::steady_clock;
using com_board::environment;
using com_board::Lines;

// Whole milliseconds, rounded down, from a steady clock, so a change of the system time during a
// test cannot distort the timing checks.
long msSince(Clock::time_point start) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A trace line as the board writes it: direction, then each byte as " XX".
std::string traceLine(const char* direction, const std::string& hexText) {
    // Splitting on whitespace drops stray blanks, such as the trailing one that repeat() leaves,
    // so the result has exactly one space before each byte and can equal a trace line.
    std::istringstream words(hexText);
    std::string line = direction;
    for (std::string word; words >> word;) line += " " + word;
    return line;
}

std::string traceLine(const char* direction, const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // High digit first: 0x7E appends " 7E". The leading blank is dropped by the overload above,
    // which also adds the direction.
    for (uint8_t b : bytes) text += {' ', digits[b >> 4], digits[b & 15]};
    return traceLine(direction, text);
}

// The simulated board on a COM port, and the lines its trace gained since the test began.
class ComPort : public ::testing::Test {
protected:
    void SetUp() override {
        portName = environment("ZERAVEL_TEST_COM");
        // A fatal failure here keeps the test body from running, so a missing environment shows as
        // this message and not as a string of port errors.
        ASSERT_FALSE(portName.empty() || !trace.named())
            << "ZERAVEL_TEST_COM and ZERAVEL_TEST_TRACE name the board's COM port and trace "
               "file; scripts/test-windows sets them up";
        device.setPort(&portName);
        // The trace file is shared by the whole run. Marking it before the test opens the port
        // leaves earlier tests' exchanges out of newTrace().
        trace.mark();
    }

    Lines newTrace() const { return trace.since(); }
    // Waits a bounded time for `want` bytes to be waiting at the port.
    size_t waitAvailable(size_t want) {
        // Polls every 5 ms for about 2 s and returns the last count, which can be below `want`
        // after a timeout or above it if more arrived. The caller has to compare it.
        const auto start = Clock::now();
        size_t n = device.available();
        while (n < want && msSince(start) < 2000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            n = device.available();
        }
        return n;
    }
    // Prints a measured time in the style of the test runner's own lines. It is information only;
    // limits are checked separately where they matter.
    static void figure(const char* what, long ms) {
        std::printf("[ figure   ] %s: %ld ms\n", what, ms);
    }

    // Declared before device, so the string whose address setPort() receives is destroyed after
    // the device.
    std::string portName;
    com_board::Trace trace;
    IODevice device;
    TempDir dir;
};

TEST_F(ComPort, ShortReadReturnsWhatCameWhenTheTimeoutRunsOut) {
    device.open();
    WhoAreYouReq request;
    ASSERT_EQ(device.write(request.data(), request.totalLength()), 2u);

    // WhoAreYouAck is 16 bytes; 20 are asked for with the 4000 ms read timeout.
    uint8_t answer[20] = {};
    const auto start = Clock::now();
    const size_t got = device.read(answer, sizeof answer);
    const long elapsed = msSince(start);
    figure("read of 20 bytes with 16 coming", elapsed);
    // The count must be exactly 16 before the first 16 bytes are compared below; the last 4 places
    // of answer were never filled.
    ASSERT_EQ(got, 16u);
    // The lower bound allows 100 ms of timer slack under the 4000 ms timeout. The upper one is
    // generous, to tolerate a slow machine while still catching a read that never gives up.
    EXPECT_GE(elapsed, 3900) << "returned before the timeout";
    EXPECT_LT(elapsed, 8000) << "ignored the timeout";
    EXPECT_EQ(Bytes(answer, answer + 3), hex("7E 0F 08"));
    // The remaining answer bytes are checked against what the board logged, so the test needs no
    // literal values for them.
    EXPECT_EQ(newTrace(), (Lines{"H>B 7E 0F", traceLine("B>H", Bytes(answer, answer + 16))}));
}

TEST_F(ComPort, AvailableCountsWaitingBytesAndAFullReadDoesNotWait) {
    // On a closed port available() gives 0, whereas read() and write() throw there.
    EXPECT_EQ(device.available(), 0u);  // closed
    device.open();
    EXPECT_EQ(device.available(), 0u);

    FirmwareReq firmware;
    ASSERT_FALSE(firmware.send(device));
    // The whole answer has to be waiting before the read, otherwise the count of 6 and the empty
    // port afterwards would depend on timing.
    EXPECT_EQ(waitAvailable(6), 6u);
    uint8_t answer[6] = {};
    EXPECT_EQ(device.read(answer, 6), 6u);
    EXPECT_EQ(Bytes(answer, answer + 6), hex("7E 42 03 03 01 02"));
    EXPECT_EQ(device.available(), 0u);

    // All 7 bytes of CrcAck come well before the 4000 ms timeout.
    CrcReq crc;
    ASSERT_FALSE(crc.send(device));
    uint8_t crcAnswer[7] = {};
    const auto start = Clock::now();
    EXPECT_EQ(device.read(crcAnswer, 7), 7u);
    // Half the read timeout separates a read that returns once its buffer is full from one that
    // sits out the full 4000 ms.
    EXPECT_LT(msSince(start), 2000) << "waited for the timeout although every byte had come";
    EXPECT_EQ(Bytes(crcAnswer, crcAnswer + 3), hex("7E 44 04"));
}

TEST_F(ComPort, TimeoutsAndBaudRateChangeOnTheOpenPort) {
    serial::Timeout timeout;
    timeout.inter_byte_timeout = serial::Timeout::max();
    timeout.read_timeout_constant = 300;
    timeout.write_timeout_constant = 300;
    // Opens the port through serial::Serial directly, because this test changes the timeout and
    // baud rate while it is open; the fixture's device stays closed.
    serial::Serial port(portName, 115200, timeout);
    ASSERT_TRUE(port.isOpen());
    uint8_t buffer[5];
    // Two different values show that setTimeout() takes effect on an open port: if the 300 ms
    // setting stayed in force, the second read would end far short of its 1180 ms lower bound.
    for (uint32_t ms : {300u, 1200u}) {
        timeout.read_timeout_constant = ms;
        port.setTimeout(timeout);
        const auto start = Clock::now();
        EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);
        const long elapsed = msSince(start);
        EXPECT_GE(elapsed, long(ms) - 20) << ms;
        EXPECT_LT(elapsed, long(ms) + 3000) << ms;
    }
    // The exchange that follows shows that the port still carries data in both directions after
    // the rate was changed and restored.
    port.setBaudrate(9600);
    port.setBaudrate(115200);
    EXPECT_EQ(port.getBaudrate(), 115200u);
    StopDemo stop;  // the board echoes it, demonstration or not
    EXPECT_EQ(port.write(stop.data(), stop.totalLength()), 3u);
    timeout.read_timeout_constant = 2000;
    port.setTimeout(timeout);
    EXPECT_EQ(port.read(buffer, 3), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), hex("7E 8F 00"));
}

TEST_F(ComPort, OpenRefusalsAndMisuse) {
    uint8_t byte = 0;
    // Reading or writing before open() must throw, while close() on a port that was never opened
    // is harmless.
    EXPECT_THROW(device.read(&byte, 1), serial::PortNotOpenedException);
    EXPECT_THROW(device.write(&byte, 1), serial::PortNotOpenedException);
    EXPECT_NO_THROW(device.close());

    device.open();
    // The refused second open() must leave the first one intact, hence the isOpen() check right
    // after it.
    EXPECT_THROW(device.open(), serial::SerialException);
    EXPECT_TRUE(device.isOpen());
    device.close();
    EXPECT_FALSE(device.isOpen());

    IODevice unnamed;
    EXPECT_THROW(unnamed.open(), std::invalid_argument);

    const std::string missing = "COM9";  // not mapped in the prefix
    IODevice absent;
    absent.setPort(&missing);
    // A plain try block is used because the message text is compared too, which EXPECT_THROW
    // cannot do.
    try {
        absent.open();
        ADD_FAILURE() << "COM9 opened";
    } catch (const serial::IOException& e) {
        EXPECT_EQ(std::string(e.what()), serial::detail::notConnectedText("COM9"));
    }
    EXPECT_FALSE(absent.isOpen());
}

// 65 words in block 1 (a chunk of 128 bytes and one of 2), 2 in block 2, N_DB wider than a byte.
std::string testImage() {
    // The checksums are 32-bit sums of a block's words, split into a high and a low half. Block 1:
    // 64 * 0xFFFF = 0x3FFFC0, plus 0x1234 gives 0x4011F4, so HI is 0x0040 and LO 0x11F4. Block 2:
    // 0x1234 + 0xABCD = 0xBE01, so HI is 0. Changing a data word means changing these and the
    // expected frames in the upload test.
    std::string text =
        "/* Function Image for the COM port test */\n"
        "#define N_DB 0x0102\n"
        "#define DB1_PTR 0x0100\n"
        "#define DB1_LEN 0x0041\n"
        "#define DB1_CHK_HI 0x0040\n"
        "#define DB1_CHK_LO 0x11F4\n"
        "#define DB2_PTR 0x0800\n"
        "#define DB2_LEN 0x0002\n"
        "#define DB2_CHK_HI 0x0000\n"
        "#define DB2_CHK_LO 0xBE01\n"
        "#define ACTIVATE_PTR 0x0040\n"
        "#define ACTIVATE_LEN 0x0001\n"
        "U16 db1 [DB1_LEN] = {\n";
    // Writes 64 words, eight to a line, each followed by a comma; the 0x1234 appended next is the
    // 65th and closes the list.
    for (int i = 0; i < 64; ++i) text += (i % 8 == 7) ? "0xFFFF,\n" : "0xFFFF, ";
    text += "0x1234 };\nU16 db2 [DB2_LEN] = {\n0x1234, 0xABCD };\n";
    return text;
}

TEST_F(ComPort, FunctionImageUploadThroughTheWin32Port) {
    // 65536 words are 128 KiB per array, so both live on the heap and not on the stack.
    auto data1 = std::make_unique<uint16_t[]>(65536);
    auto data2 = std::make_unique<uint16_t[]>(65536);
    FunctionImage image;
    image.setPath(dir.write("image.h", testImage()));
    ASSERT_EQ(image.readAll(data1.get(), data2.get()), 0);

    device.open();
    const auto start = Clock::now();
    // The opening request and its acknowledgement are exchanged here, since upload() starts with
    // the frame after them. send() and receive() return false on success.
    LoadFIReq load;
    ASSERT_FALSE(load.send(device));
    LoadFIAck ack;
    ASSERT_FALSE(ack.receive(device));
    EXPECT_EQ(image.upload(device), 0);
    figure("Function Image upload (67 words)", msSince(start));
    EXPECT_EQ(image.productCode(), 0x0D0A);
    EXPECT_EQ(image.fiVersion(), 0x1311);
    // upload() has already consumed the first report. Receiving the second one here also keeps the
    // trace from being compared before the board has sent it.
    FILoaded again;  // the board's second report, 50 ms later
    EXPECT_FALSE(again.receive(device));

    // The third byte of a frame is its payload length, so 82 01 02 carries one byte, the low byte
    // of N_DB 0x0102. Pointers and lengths in 84 frames go high byte first, with lengths in words:
    // 00 41 is 65. Data words, and the checksum halves in the 88 frame, go low byte first: 0x1234
    // is sent as 34 12. The 65 words make 130 bytes, split into 128 and 2. The third 84 frame, for
    // the activation entry, has no data frames after it.
    const Lines expected = {
        "H>B 7E 80 00",
        "B>H 7E 81 00",
        "H>B 7E 82 01 02",
        "B>H 7E 83 00",
        "H>B 7E 84 04 01 00 00 41",
        "B>H 7E 85 00",
        traceLine("H>B", "7E 86 80 " + repeat("FF FF", 64)),
        "B>H 7E 87 00",
        "H>B 7E 86 02 34 12",
        "B>H 7E 87 00",
        "H>B 7E 84 04 08 00 00 02",
        "B>H 7E 85 00",
        "H>B 7E 86 04 34 12 CD AB",
        "B>H 7E 87 00",
        "H>B 7E 84 04 00 40 00 01",
        "B>H 7E 85 00",
        "H>B 7E 88 04 40 00 F4 11 00 00 01 BE",
        "B>H 7E 89 00",
        "H>B 7E 8A 00",
        "B>H 7E 8B 04 0A 0D 11 13",
        "B>H 7E 8C 00",
        "B>H 7E 8C 00",
    };
    EXPECT_EQ(newTrace(), expected);
}

TEST_F(ComPort, DataUploadThroughTheWin32Port) {
    // 0x00 to 0x7F (CR, LF, XON, XOFF and 7E among them), then 0x1FF and 0x7E: 130 bytes.
    std::string text;
    // The longest text is "0x7F,", five characters and the terminator, so eight bytes are enough.
    char value[8];
    for (unsigned i = 0; i < 128; ++i) {
        std::snprintf(value, sizeof value, "0x%02X,", i);
        text += value;
        text += (i % 16 == 15) ? "\n" : " ";
    }
    // 0x1FF is wider than a byte and still counts as one value; its low byte FF is what reaches
    // the board. These two values also push the count past 128, which forces a second chunk.
    text += "0x1FF, 0x7E\n";
    DataFile file;
    file.setPath(dir.write("data.txt", text));
    std::vector<uint8_t> buffer(kDataBufferSize);
    ASSERT_EQ(file.read(buffer.data(), buffer.size()), 0);
    ASSERT_EQ(file.count(), 130);

    device.open();
    const auto start = Clock::now();
    LoadDataReq load;
    ASSERT_FALSE(load.send(device));
    LoadDataAck ack;
    ASSERT_FALSE(ack.receive(device));
    EXPECT_EQ(file.upload(device, buffer.data()), 0);
    figure("data upload (130 bytes)", msSince(start));
    // Unlike the Function Image upload, this one leaves the board's final report to the caller.
    DataLoaded loaded;
    EXPECT_FALSE(loaded.receive(device));

    // The count 130 travels as 00 82, high byte first. The data then goes out as chunks of 0x80
    // and 2 bytes, each acknowledged before the next, and a 7E inside the data is sent unchanged.
    const Lines expected = {
        "H>B 7E 94 00",
        "B>H 7E 95 00",
        "H>B 7E 96 02 00 82",
        "B>H 7E 97 00",
        "H>B 7E 9A 80"
        " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"
        " 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"
        " 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F"
        " 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F"
        " 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F"
        " 50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E 5F"
        " 60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F"
        " 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F",
        "B>H 7E 9B 00",
        "H>B 7E 9A 02 FF 7E",
        "B>H 7E 9B 00",
        "B>H 7E 98 00",
    };
    EXPECT_EQ(newTrace(), expected);
}

TEST_F(ComPort, FlashWriteThroughTheWin32Port) {
    // 1000 bytes: two blocks, the second one 488 file bytes and 24 zeros.
    const std::string pattern = "7E 0D 0A 11 13 1A FF 80";
    BinaryFile firmware;
    // 125 repeats of 8 bytes make 1000. The pattern holds 0D 0A and 1A, which a file opened in
    // Windows text mode would translate or take as the end of the file.
    firmware.setPath(dir.write("km7316b_F03.01.09.bin", hex(repeat(pattern, 125))));
    ASSERT_EQ(firmware.measure(), 0);
    ASSERT_EQ(firmware.blocks(), 2);

    device.open();
    const auto start = Clock::now();
    ReFlash reflash;
    // The guard word has to be set before send(); it makes up the four payload bytes of the first
    // expected line.
    reflash.setGuardWord(msg::kReFlashGuardWord);
    ASSERT_FALSE(reflash.send(device));
    EXPECT_EQ(firmware.flash(device), 0);
    figure("flash write (2 blocks)", msSince(start));

    // After the two opening frames the blocks go out as bare runs of 512 bytes with no header: 64
    // * 8 = 512, then 61 * 8 = 488 plus 24 zeros. The board answers with single bytes, 12 while
    // more is to come and 10 after the last block.
    const Lines expected = {
        "H>B 7E 40 04 B0 07 F1 A5",
        "H>B 7E 39 02",
        "B>H 12",
        traceLine("H>B", repeat(pattern, 64)),
        "B>H 12",
        traceLine("H>B", repeat(pattern, 61) + repeat("00", 24)),
        "B>H 10",
    };
    EXPECT_EQ(newTrace(), expected);
}

}  // namespace
