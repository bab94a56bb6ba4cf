// The data file reader and its stop-and-wait upload.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/transfer/data_file.h"
#include "tests/unit/fake_io_device.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using namespace transfer_test;

// A data buffer with guard bytes behind it, to see that nothing is written past it.
struct GuardedBuffer {
    // The 16 spare bytes lie beyond the kDataBufferSize that read() is told about, so a reader
    // that runs over lands in them instead of outside the vector.
    static constexpr size_t kGuard = 16;
    // The fill is 0xAA while values() writes 0x5A, so a single stray value changes a guard byte
    // and guardIntact() notices it.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kDataBufferSize + kGuard, 0xAA);
    bool guardIntact() const {
        for (size_t i = kDataBufferSize; i < bytes.size(); ++i)
            if (bytes[i] != 0xAA) return false;
        return true;
    }
};

// n values, several per line.
std::string values(size_t n) {
    std::string text;
    // Index 15, 31 and so on end a line: 17 values make one line of 16 and a second line of one.
    // The comma after the last value does no harm, since only a 0x starts a value.
    for (size_t i = 0; i < n; ++i) text += (i % 16 == 15) ? "0x5A,\n" : "0x5A, ";
    return text;
}

TEST(DataFileRead, EveryLowerCase0xIsOneByte) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // In the second case 0x1FF loses its high bits and gives FF, 0x-1 is -1 and also gives FF, and
    // 0x+7 gives 07. The last two cases expect success with a count of 0: a file without values is
    // no failure.
    const Case table[] = {
        {"one line, commas and blanks", "0x41, 0x42 ,0x43", "41 42 43"},
        {"low 8 bits kept, signs read", "0x1FF 0x-1 0x+7", "FF FF 07"},
        {"upper-case 0X not recognised", "0X41, 0x42", "42"},
        {"spread over lines, blank lines, CR LF", "{ 0x01,\r\n\r\n  0x02,0x03 }\r\n0x04", "01 02 03 04"},
        {"a 0x inside a comment counts", "0x10 // was 0x20", "10 20"},
        {"decimal and other text ignored", "12, 34, abc", ""},
        {"empty file", "", ""},
    };
    TempDir dir;
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        DataFile file;
        file.setPath(dir.write("data.txt", std::string(c.text)));
        GuardedBuffer buffer;
        EXPECT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 0);
        const Bytes expected = hex(c.expected);
        EXPECT_EQ(file.count(), expected.size());
        EXPECT_EQ(Bytes(buffer.bytes.begin(), buffer.bytes.begin() + file.count()), expected);
    }
}

TEST(DataFileRead, FailuresGiveCountZeroAndStayInTheBuffer) {
    TempDir dir;
    // The first three texts open with a good 0x41, so the count of 0 shows that a value already
    // read is dropped when a later one fails. The last two overshoot by 1 and by 500.
    const std::pair<const char*, std::string> cases[] = {
        {"0x without a digit", "0x41, 0x"},
        {"0x followed by no hex digit", "0x41, 0xzz"},
        {"above signed 32 bits", "0x41, 0x80000000"},
        {"one value more than the buffer", values(kDataBufferSize + 1)},
        {"far more values than the buffer", values(kDataBufferSize + 500)},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        DataFile file;
        file.setPath(dir.write("data.txt", text));
        GuardedBuffer buffer;
        ASSERT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 1);
        EXPECT_EQ(file.count(), 0);
        EXPECT_TRUE(buffer.guardIntact());
    }

    DataFile file;
    GuardedBuffer buffer;
    // A good read first sets the count to 2, so the 0 expected below must come from the failed
    // read clearing it.
    file.setPath(dir.write("good.txt", std::string("0x01 0x02")));
    ASSERT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 0);
    file.setPath(dir.path("gone.txt"));
    EXPECT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 1);
    EXPECT_EQ(file.count(), 0);
    file.setPath(dir.path(""));  // a folder
    EXPECT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 1);
}

TEST(DataFileRead, AFullBufferIsAccepted) {
    TempDir dir;
    DataFile file;
    // This is the accepted side of the limit: exactly kDataBufferSize values pass, while the
    // failure table shows that one more is refused.
    file.setPath(dir.write("full.txt", values(kDataBufferSize)));
    GuardedBuffer buffer;
    EXPECT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 0);
    EXPECT_EQ(file.count(), kDataBufferSize);
    EXPECT_EQ(buffer.bytes[kDataBufferSize - 1], 0x5A);
    EXPECT_TRUE(buffer.guardIntact());
}

TEST(DataFileRead, EmptyPathChangesNothing) {
    TempDir dir;
    DataFile file;
    GuardedBuffer buffer;
    file.setPath(dir.write("data.txt", std::string("0x01 0x02")));
    ASSERT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 0);
    file.setPath("");
    // An empty path also returns 1 but leaves the count at 2, unlike a missing file, which clears
    // it.
    EXPECT_EQ(file.read(buffer.bytes.data(), kDataBufferSize), 1);
    EXPECT_EQ(file.count(), 2);
}

// --- upload ---

// Answers every request by its code, after it was written.
void answer(FakeIODevice& device, std::string headerAck, std::string chunkAck) {
    // The two answers are captured by value because the callback runs during later writes, when
    // this function's parameters are gone. The device is captured by reference and must outlive
    // its callback.
    device.onWrite([&device, headerAck, chunkAck](const uint8_t* data, size_t n) {
        // The request code is the second byte, so a shorter write has none to look at.
        if (n < 2) return;
        if (data[1] == 0x96) device.queueHex(headerAck);
        if (data[1] == 0x9A) device.queueHex(chunkAck);
    });
}

class DataFileUpload : public ::testing::Test {
protected:
    // Reads a file of n values; value i is the low byte of i.
    void readCounting(size_t n) {
        std::string text;
        char value[8];
        for (size_t i = 0; i < n; ++i) {
            // Masking makes value 255 "0xFF," and value 256 "0x00,". Each text is five characters
            // and a terminator, which fits the array of eight.
            std::snprintf(value, sizeof value, "0x%02X,", unsigned(i & 0xFF));
            text += value;
        }
        file.setPath(dir.write("data.txt", text));
        // ASSERT_EQ returns from the function it stands in without a value, so this helper has to
        // be void.
        ASSERT_EQ(file.read(buffer.data(), buffer.size()), 0);
        ASSERT_EQ(file.count(), n);
    }
    TempDir dir;
    DataFile file;
    // The file object supplies the count and the caller supplies the bytes, so upload() must get
    // the same buffer that read() filled.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kDataBufferSize);
    FakeIODevice device;
};

TEST_F(DataFileUpload, ThreeHundredBytesGoOutIn128128And44) {
    readCounting(300);
    answer(device, "7E 97 00", "7E 9B 00");
    ASSERT_EQ(file.upload(device, buffer.data()), 0);

    // The third byte is the payload length: 0x80 is 128 and 0x2C is 44. The header carries the
    // total with its high byte first, 01 2C for 300.
    Bytes first = hex("7E 9A 80"), second = hex("7E 9A 80"), last = hex("7E 9A 2C");
    for (int i = 0; i < 128; ++i) first.push_back(uint8_t(i));
    for (int i = 128; i < 256; ++i) second.push_back(uint8_t(i));
    // Values 256 to 299 have the low bytes 0 to 43, so the last chunk starts again at 0.
    for (int i = 0; i < 44; ++i) last.push_back(uint8_t(i));
    const std::vector<Bytes> expected = {hex("7E 96 02 01 2C"), first, second, last};
    EXPECT_EQ(device.writes(), expected);
    // Nothing pending means that each acknowledgement was read to its end.
    EXPECT_EQ(device.pending(), 0u);
}

TEST_F(DataFileUpload, NoValuesSendsTheHeaderOnly) {
    readCounting(0);
    answer(device, "7E 97 00", "7E 9B 00");
    EXPECT_EQ(file.upload(device, buffer.data()), 0);
    EXPECT_EQ(device.writes(), std::vector<Bytes>{hex("7E 96 02 00 00")});
}

TEST_F(DataFileUpload, Failures) {
    readCounting(300);
    struct Case {
        const char* name;
        const char* headerAck;
        const char* chunkAck;
        size_t writes;
    };
    // The write counts show where the upload stops: 1 is the header alone, 2 is the header and the
    // first chunk. The second chunk must not go out before the first is acknowledged.
    const Case cases[] = {
        {"silent after the header", "", "", 1},
        {"wrong answer to the header", "7E 9B 00", "7E 9B 00", 1},
        {"a chunk not acknowledged", "7E 97 00", "", 2},
        {"a chunk answered with another code", "7E 97 00", "7E 97 00", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case starts the write count at zero, while the same file object is
        // uploaded again without another read.
        FakeIODevice board;
        answer(board, c.headerAck, c.chunkAck);
        EXPECT_EQ(file.upload(board, buffer.data()), 1);
        EXPECT_EQ(board.writes().size(), c.writes);
    }
    expectSerialFaultsFail([this](FakeIODevice& d) { return file.upload(d, buffer.data()); },
                           [](FakeIODevice& d) { answer(d, "7E 97 00", "7E 9B 00"); }, 2);

    // The count is still 300 here, so it is the null buffer that is refused, before the header
    // goes out. The fixture's device was not used above, which makes its empty write list
    // meaningful.
    EXPECT_EQ(file.upload(device, nullptr), 1);
    EXPECT_TRUE(device.writes().empty());
}

TEST_F(DataFileUpload, ThroughARealPort) {
    // The middle value equals the 7E that starts each message. The script below expects it
    // unchanged inside the payload, with no escaping and a length of 3.
    file.setPath(dir.write("data.txt", std::string("0x41, 0x7E, 0x43\n")));
    ASSERT_EQ(file.read(buffer.data(), buffer.size()), 0);
    PtyBoard board({
        {hex("7E 96 02 00 03"), hex("7E 97 00")},
        {hex("7E 9A 03 41 7E 43"), hex("7E 9B 00")},
    });
    EXPECT_EQ(file.upload(board.device(), buffer.data()), 0);
    board.expectScriptDone();
}

}  // namespace
