// The firmware file: its measurement and the raw block download to the bootloader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/transfer/binary_file.h"
#include "tests/unit/fake_io_device.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using namespace transfer_test;

// A firmware image of n bytes with a pattern that shows misplaced or repeated blocks.
Bytes firmware(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 512 + 3);
    return bytes;
}

Bytes slice(const Bytes& bytes, size_t from, size_t n) {
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + n));
}

// The bootloader: after write k it sends replies[k] (hex), if there is one.
void bootloader(FakeIODevice& device, std::vector<std::string> replies) {
    auto next = std::make_shared<size_t>(0);
    device.onWrite([&device, replies, next](const uint8_t*, size_t) {
        if (*next < replies.size()) device.queueHex(replies[*next]);
        ++*next;
    });
}

TEST(BinaryFileMeasure, BlocksRemainderAndAllowedSize) {
    struct Case {
        uint64_t size;
        uint16_t blocks;
        uint16_t remainder;
        bool allowed;
    };
    const Case cases[] = {
        {0, 0, 0, false},       {1, 1, 1, true},         {511, 1, 511, true},
        {512, 1, 0, true},      {513, 2, 1, true},       {1000, 2, 488, true},
        {1024, 2, 0, true},     {130560, 255, 0, true},  {130561, 256, 1, false},
        // Block count wraps to 16 bits here; the size check sees the whole size.
        {uint64_t(65536) * 512, 0, 0, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.write("fw.bin", std::string());
        std::filesystem::resize_file(path, c.size);
        BinaryFile file;
        file.setPath(path);
        ASSERT_EQ(file.measure(), 0);
        EXPECT_EQ(file.size(), c.size);
        EXPECT_EQ(file.blocks(), c.blocks);
        EXPECT_EQ(file.remainder(), c.remainder);
        EXPECT_EQ(file.sizeAllowed(), c.allowed);
    }
}

TEST(BinaryFileMeasure, UnreadableFileKeepsTheEarlierFigures) {
    TempDir dir;
    BinaryFile file;
    EXPECT_EQ(file.measure(), 1);  // no path yet
    file.setPath(dir.write("fw.bin", firmware(1000)));
    ASSERT_EQ(file.measure(), 0);
    file.setPath(dir.path("gone.bin"));
    EXPECT_EQ(file.measure(), 1);
    file.setPath(dir.path(""));  // a folder
    EXPECT_EQ(file.measure(), 1);
    EXPECT_EQ(file.size(), 1000u);
    EXPECT_EQ(file.blocks(), 2);
    EXPECT_EQ(file.remainder(), 488);
}

class BinaryFileFlash : public ::testing::Test {
protected:
    // Writes an n-byte firmware file, picks and measures it.
    Bytes pick(size_t n) {
        const Bytes bytes = firmware(n);
        file.setPath(dir.write("fw.bin", bytes));
        EXPECT_EQ(file.measure(), 0);
        return bytes;
    }
    TempDir dir;
    BinaryFile file;
    FakeIODevice device;
};

TEST_F(BinaryFileFlash, BlocksGoOutRawOnePerFlashReady) {
    struct Case {
        size_t size;
        const char* announce;
        size_t padding;  // zero bytes after the file in the last block
    };
    const Case cases[] = {
        {1000, "7E 39 02", 24},
        {1024, "7E 39 02", 0},
        {512, "7E 39 01", 0},
        {1, "7E 39 01", 511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FakeIODevice board;
        const Bytes bytes = pick(c.size);
        const size_t blocks = (c.size + 511) / 512;
        std::vector<std::string> replies(blocks, "12");
        replies.push_back("10");
        bootloader(board, replies);
        ASSERT_EQ(file.flash(board), 0);

        std::vector<Bytes> expected = {hex(c.announce)};
        for (size_t b = 0; b + 1 < blocks; ++b) expected.push_back(slice(bytes, b * 512, 512));
        const size_t lastStart = (blocks - 1) * 512;
        expected.push_back(concat(slice(bytes, lastStart, c.size - lastStart), Bytes(c.padding, 0)));
        EXPECT_EQ(board.writes(), expected);
        EXPECT_EQ(board.readSizes(), std::vector<size_t>(blocks + 1, 1));
    }
}

TEST_F(BinaryFileFlash, TheLargestFileAnnounces255Blocks) {
    pick(kMaxFirmwareBytes);
    std::vector<std::string> replies(255, "12");
    replies.push_back("10");
    bootloader(device, replies);
    ASSERT_EQ(file.flash(device), 0);
    ASSERT_EQ(device.writes().size(), 256u);
    EXPECT_EQ(device.writes()[0], hex("7E 39 FF"));
}

TEST_F(BinaryFileFlash, StaleBytesAreDrainedFirst) {
    pick(1000);
    device.queueHex("10 12 7E 8C 00");  // a late answer; 0x10 would pass for FlashDone
    bootloader(device, {"12", "12", "10"});
    EXPECT_EQ(file.flash(device), 0);
    EXPECT_EQ(device.writes().size(), 3u);
}

// A board that goes on talking (a receive run nobody stopped): always bytes waiting, all 0x12,
// for as long as it is read (up to `lasts` bytes, so an unbounded drain ends too).
class TalkingBoard : public FakeIODevice {
public:
    explicit TalkingBoard(size_t lasts) : left_(lasts) {}
    size_t available() override { return left_ > 0 ? 512 : 0; }
    size_t read(uint8_t* buffer, size_t count) override {
        const size_t n = count < left_ ? count : left_;
        std::memset(buffer, 0x12, n);
        left_ -= n;
        taken += n;
        return n;
    }
    size_t taken = 0;

private:
    size_t left_;
};

// The drain before the announcement takes a whole stale pile, but ends on a board that keeps
// talking: then it fails at once, sending nothing to a board that is plainly no quiet
// bootloader.
TEST_F(BinaryFileFlash, TheDrainIsBounded) {
    pick(1000);
    device.queue(Bytes(4096, 0x12));  // a full tty input buffer of stale bytes
    bootloader(device, {"12", "12", "10"});
    EXPECT_EQ(file.flash(device), 0);
    EXPECT_EQ(device.writes().size(), 3u);

    TalkingBoard talking(size_t(64) << 20);
    EXPECT_EQ(file.flash(talking), 1);
    EXPECT_TRUE(talking.writes().empty());
    EXPECT_LE(talking.taken, kMaxFlashDrainBytes + 512);
    // As an outcome: the board failed the drain, before any exchange.
    TalkingBoard again(size_t(64) << 20);
    const Outcome o = file.flashTracked(again, TransferHooks());
    EXPECT_EQ(o.kind, Outcome::Kind::BoardFailed);
    EXPECT_EQ(o.step, Step::Drain);
    EXPECT_TRUE(again.writes().empty());
}

TEST_F(BinaryFileFlash, HandshakeFailures) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        size_t writes;
    };
    const Case cases[] = {
        {"0x11 instead of FlashReady", {"12", "11"}, 2},
        {"silent before the first block", {}, 1},
        {"silent after some blocks", {"12", "12"}, 3},
        {"FlashDone missing", {"12", "12", "12"}, 4},
        {"FlashReady where FlashDone is due", {"12", "12", "12", "12"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick(1500);
        FakeIODevice board;
        bootloader(board, c.replies);
        EXPECT_EQ(file.flash(board), 1);
        EXPECT_EQ(board.writes().size(), c.writes);
    }
}

TEST_F(BinaryFileFlash, SerialFaultsGiveAFailureNotAnException) {
    pick(1000);
    expectSerialFaultsFail([this](FakeIODevice& d) { return file.flash(d); },
                           [](FakeIODevice& d) { bootloader(d, {"12", "12", "10"}); }, 1);

    FakeIODevice shortAnnouncement;
    bootloader(shortAnnouncement, {"12", "12", "10"});
    shortAnnouncement.shortWriteNext(2);
    EXPECT_EQ(file.flash(shortAnnouncement), 1);
    EXPECT_EQ(shortAnnouncement.writes().size(), 1u);

    // The first block's write times out part-way; the bootloader would still answer.
    FakeIODevice shortBlock;
    shortBlock.onWrite([&shortBlock](const uint8_t*, size_t) {
        if (shortBlock.writes().size() == 1) shortBlock.shortWriteNext(100);
        shortBlock.queueHex(shortBlock.writes().size() == 3 ? "10" : "12");
    });
    EXPECT_EQ(file.flash(shortBlock), 1);
    EXPECT_EQ(shortBlock.writes().size(), 2u);
}

TEST_F(BinaryFileFlash, AFileRebuiltSincePickIsFlashedWhole) {
    pick(512);
    const Bytes rebuilt = firmware(1000);
    dir.write("fw.bin", rebuilt);
    bootloader(device, {"12", "12", "10"});
    ASSERT_EQ(file.flash(device), 0);
    ASSERT_EQ(device.writes().size(), 3u);
    EXPECT_EQ(device.writes()[0], hex("7E 39 02"));
    EXPECT_EQ(device.writes()[2], concat(slice(rebuilt, 512, 488), Bytes(24, 0)));
    EXPECT_EQ(file.size(), 1000u);
}

TEST_F(BinaryFileFlash, RefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        size_t sizeAtFlash;  // SIZE_MAX: the file is removed
    };
    const Case cases[] = {
        {"file removed since the pick", SIZE_MAX},
        {"empty file", 0},
        {"one byte over 255 blocks", kMaxFirmwareBytes + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pick(1000);
        if (c.sizeAtFlash == SIZE_MAX) {
            std::filesystem::remove(file.path());
        } else {
            std::filesystem::resize_file(file.path(), c.sizeAtFlash);
        }
        FakeIODevice board;
        bootloader(board, {"12", "12", "12", "10"});
        EXPECT_EQ(file.flash(board), 1);
        EXPECT_TRUE(board.writes().empty());
    }
    BinaryFile none;
    EXPECT_EQ(none.flash(device), 1);
    EXPECT_TRUE(device.writes().empty());
}

// The file is read whole before the flash: rewritten (cut short, other bytes) once the
// download began, the board still receives the image as it was when the flash started.
TEST_F(BinaryFileFlash, AFileRewrittenDuringTheFlashChangesNothingSent) {
    const Bytes bytes = pick(20000);  // 40 blocks
    const std::filesystem::path path = file.path();
    device.onWrite([this, path](const uint8_t*, size_t n) {
        if (n == 3) std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(10000, 'Z');
        device.queueHex(device.writes().size() == 41 ? "10" : "12");
    });
    ASSERT_EQ(file.flash(device), 0);
    ASSERT_EQ(device.writes().size(), 41u);
    Bytes sent;
    for (size_t i = 1; i < device.writes().size(); ++i)
        sent.insert(sent.end(), device.writes()[i].begin(), device.writes()[i].end());
    EXPECT_EQ(sent, concat(bytes, Bytes(480, 0)));
}

TEST_F(BinaryFileFlash, ThroughARealPort) {
    const Bytes bytes = pick(1000);
    PtyBoard board({
        {hex("7E 39 02"), hex("12")},
        {slice(bytes, 0, 512), hex("12")},
        {concat(slice(bytes, 512, 488), Bytes(24, 0)), hex("10")},
    });
    EXPECT_EQ(file.flash(board.device()), 0);
    board.expectScriptDone();
}

}  // namespace
