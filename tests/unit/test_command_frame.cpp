// Frames and the chunked transfer against the message tables, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/link/command_frame.h"
#include "tests/unit/fake_io_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text) { return FakeIODevice::parseHex(text); }

// The first argument is taken by value, so the append works on a copy and the caller's header
// bytes stay as they were.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies n bytes starting at offset from. Nothing here checks the range, so the caller must keep
// from + n within the buffer behind p.
Bytes slice(const uint8_t* p, size_t from, size_t n) { return Bytes(p + from, p + from + n); }

// One row of the send table. The lambda builds its own frame, so no state passes between rows, and
// it hands back the result of send(), where true means failure.
struct SendCase {
    const char* name;
    std::function<bool(FakeIODevice&)> send;
    const char* expected;
};

TEST(CommandFrame, SendPutsTheTableBytesOnTheWireInOneWrite) {
    const SendCase cases[] = {
        {"WhoAreYouReq has no length byte", [](FakeIODevice& d) { return WhoAreYouReq().send(d); },
         "7E 0F"},
        {"LoadFIReq", [](FakeIODevice& d) { return LoadFIReq().send(d); }, "7E 80 00"},
        {"StartDemo", [](FakeIODevice& d) { return StartDemo().send(d); }, "7E 8E 00"},
        {"SendNdb with 3 blocks",
         [](FakeIODevice& d) {
             SendNdb f;
             f.setBlockCount(3);
             return f.send(d);
         },
         "7E 82 01 03"},
        {"SendDbHdr 0x0100 and 0x40 words, big-endian",
         [](FakeIODevice& d) {
             // 0x0100 goes out as 01 00 and 0x0040 as 00 40, behind a length byte of 04 for the
             // four payload bytes.
             SendDbHdr f;
             f.setStartAddress(0x0100);
             f.setWordLength(0x0040);
             return f.send(d);
         },
         "7E 84 04 01 00 00 40"},
        {"SendDataHdr for 300 bytes",
         [](FakeIODevice& d) {
             SendDataHdr f;
             // 300 is 0x012C, so the two payload bytes are 01 2C.
             f.setByteCount(300);
             return f.send(d);
         },
         "7E 96 02 01 2C"},
        {"FICheckSum: 11 bytes, length byte 4, words low byte first",
         [](FakeIODevice& d) {
             // The words are handed over as raw memory, so 0x1234 becomes 34 12 on a little-endian
             // host. The length byte is 4 although 8 payload bytes follow, so it can't be used as
             // a byte count for this frame.
             const uint16_t words[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
             FICheckSum f;
             f.setPayload(reinterpret_cast<const uint8_t*>(words), 8);
             return f.send(d);
         },
         "7E 88 04 34 12 78 56 BC 9A F0 DE"},
        {"ArmCodeFlashReq for 1000 bytes: 2 blocks in byte 2",
         [](FakeIODevice& d) {
             ArmCodeFlashReq f;
             f.setBlockCount(2);
             return f.send(d);
         },
         "7E 39 02"},
        {"ReFlash with the guard word, big-endian",
         [](FakeIODevice& d) {
             ReFlash f;
             // The expected bytes are spelled out instead of being built from the constant, so a
             // change to the constant shows up as a failure here.
             f.setGuardWord(msg::kReFlashGuardWord);
             return f.send(d);
         },
         "7E 40 04 B0 07 F1 A5"},
        {"a copied frame keeps its own bytes",
         [](FakeIODevice& d) {
             SendDbHdr original;
             original.setStartAddress(0x0100);
             SendDbHdr copy(original);
             // Changed after the copy on purpose: if both frames shared a buffer, FF FF would go
             // out in place of 01 00. The word length is never set and is expected as 00 00.
             original.setStartAddress(0xFFFF);
             return copy.send(d);
         },
         "7E 84 04 01 00 00 00"},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIODevice device;
        EXPECT_FALSE(c.send(device));
        // An ASSERT, because the next line indexes the first write.
        ASSERT_EQ(device.writes().size(), 1u);
        EXPECT_EQ(device.writes()[0], hex(c.expected));
    }
}

TEST(CommandFrame, ShortWriteIsAFailure) {
    FakeIODevice device;
    // LoadFIReq is 3 bytes long, so a limit of 2 leaves the write one byte short, and send() has
    // to return true.
    device.shortWriteNext(2);
    EXPECT_TRUE(LoadFIReq().send(device));
}

// Callers have two failure paths to handle: a true result for short or wrong data, and an
// exception from the port, which neither send() nor receive() turns into a result.
TEST(CommandFrame, SerialExceptionsPassThrough) {
    FakeIODevice device;
    device.throwOn(FakeIODevice::Op::Write);
    EXPECT_THROW(LoadFIReq().send(device), serial::IOException);
    device.throwOn(FakeIODevice::Op::Read);
    SendNdbAck ack;
    EXPECT_THROW(ack.receive(device), serial::IOException);
}

// One row of the receive table; fails is compared directly with the result of receive(), where
// true means failure.
struct ReceiveCase {
    const char* name;
    const char* incoming;
    bool pauseAfter;  // the board stops sending after `incoming`
    bool fails;
};

TEST(CommandFrame, ReceiveChecksTheCountAndTheCodeByteOnly) {
    const ReceiveCase cases[] = {
        {"the expected answer", "7E 83 00", false, false},
        {"start and length bytes are not checked", "00 83 FF", false, false},
        {"only 2 bytes before the timeout", "7E 83", true, true},
        {"nothing at all", "", false, true},
        {"another code", "7E 85 00", false, true},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIODevice device;
        device.queueHex(c.incoming);
        // The late 00 would complete the 3-byte frame. The row still has to fail, which shows that
        // bytes arriving after the timeout are not picked up.
        if (c.pauseAfter) {
            device.pause();
            device.queueHex("00");  // too late for this read
        }
        SendNdbAck ack;
        EXPECT_EQ(ack.receive(device), c.fails);
        // Exactly one read of 3 bytes is expected in failing rows too, so receive() neither
        // retries nor reads on to find a better match.
        EXPECT_EQ(device.readSizes(), std::vector<size_t>{3});
    }
}

TEST(CommandFrame, ReceiveFillsThePayloadLittleEndianValues) {
    FakeIODevice device;
    device.queueHex("7E 8B 04 34 12 02 01");
    FIProdCodeAck ack;
    ASSERT_FALSE(ack.receive(device));
    EXPECT_EQ(ack.productCode(), 0x1234);
    EXPECT_EQ(ack.fiVersion(), 0x0102);
}

// receive() asks only for the 3 bytes of its own frame and flushes nothing, so 7E 8C 00 stays
// queued for the next frame's receive().
TEST(CommandFrame, ReceiveLeavesTheRestOfALongerAnswerQueued) {
    FakeIODevice device;
    device.queueHex("7E 83 00 7E 8C 00");
    SendNdbAck ack;
    EXPECT_FALSE(ack.receive(device));
    EXPECT_EQ(device.pending(), 3u);
}

TEST(CommandFrame, FramesThatCannotBeReceivedFailWithoutReading) {
    // Longer than the 8-byte receive area: refused instead of overrunning it.
    FakeIODevice device;
    // A complete 11-byte frame with the matching code 88 is queued, so missing data or a wrong
    // code can't be the cause of the failure. The empty read list then shows that the size is
    // checked before the port is touched.
    device.queueHex("7E 88 04 00 00 00 00 00 00 00 00");
    FICheckSum tooLong;
    EXPECT_TRUE(tooLong.receive(device));
    EXPECT_TRUE(device.readSizes().empty());
}

TEST(CommandFrame, SetPayloadNeverWritesPastTheFrame) {
    const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SendNdb frame;  // room for one payload byte
    // The result is the number of bytes taken, 1 of the 8 offered, so a caller can tell that its
    // payload was cut.
    EXPECT_EQ(frame.setPayload(src, 8), 1);
    EXPECT_EQ(Bytes(frame.data(), frame.data() + frame.totalLength()), hex("7E 82 01 01"));
}

// --- chunked transfer ---

// Acknowledges every chunk after it is written, and checks the previous answer was read
// first (stop and wait).
void ackEachChunk(FakeIODevice& device, const char* ack) {
    // The callback keeps a reference to the device and the bare ack pointer, so both must stay
    // valid for as long as writes happen; the callers pass string literals.
    device.onWrite([&device, ack](const uint8_t*, size_t) {
        EXPECT_EQ(device.pending(), 0u) << "a chunk was sent before the last answer was read";
        device.queueHex(ack);
    });
}

std::vector<uint16_t> words(size_t n) {
    std::vector<uint16_t> w(n);
    // Both bytes change with each word (A000, A101, A202), so swapped bytes or a chunk taken from
    // the wrong offset won't compare equal.
    for (size_t i = 0; i < n; ++i) w[i] = uint16_t(0xA000 + i * 0x0101);
    return w;
}

TEST(ChunkedTransfer, FunctionImageBlocksGoOutIn128ByteChunks) {
    struct Case {
        const char* name;
        size_t words;
        std::vector<std::pair<const char*, size_t>> chunks;  // header, payload bytes
    };
    const Case cases[] = {
        {"64 words: one frame of 131 bytes", 64, {{"7E 86 80", 128}}},
        {"65 words: 128 bytes and 2 bytes", 65, {{"7E 86 80", 128}, {"7E 86 02", 2}}},
        {"0 words: no frame at all", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint16_t> block = words(c.words);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.data());
        FakeIODevice device;
        ackEachChunk(device, "7E 87 00");
        SendDbData chunk;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument. The length is passed in bytes, so 65 words become 130, sent as 128 and
        // 2.
        EXPECT_FALSE((transferBlock<msg::SendDbData, SendDbDataAck>(device, chunk, bytes,
                                                                     uint32_t(2 * c.words))));
        ASSERT_EQ(device.writes().size(), c.chunks.size());
        size_t offset = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(device.writes()[i],
                      concat(hex(c.chunks[i].first), slice(bytes, offset, c.chunks[i].second)));
            // Moves on by the payload only, as the 3 header bytes aren't part of the source block.
            offset += c.chunks[i].second;
        }
        // Round brackets matter: they give one 3 per chunk, while braces would make a list of two
        // numbers. With no chunks the list is empty, so no answer is waited for.
        EXPECT_EQ(device.readSizes(), std::vector<size_t>(c.chunks.size(), 3));
    }
}

TEST(ChunkedTransfer, WordTravelsLowByteFirst) {
    const uint16_t word = 0x1234;
    FakeIODevice device;
    // One answer queued beforehand is enough, since 2 bytes fit in a single chunk.
    device.queueHex("7E 87 00");
    SendDbData chunk;
    EXPECT_FALSE((transferBlock<msg::SendDbData, SendDbDataAck>(
        device, chunk, reinterpret_cast<const uint8_t*>(&word), 2)));
    EXPECT_EQ(device.written(), hex("7E 86 02 34 12"));
}

TEST(ChunkedTransfer, DataOf300BytesIs128And128And44EachAcknowledged) {
    Bytes data(300);
    // The pattern repeats only after 256 bytes, so the first two chunks differ and sending the
    // same 128 bytes twice would be noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    data[5] = 0x7E;  // a start byte inside the payload is plain data
    FakeIODevice device;
    ackEachChunk(device, "7E 9B 00");
    SendData chunk;
    EXPECT_FALSE((transferBlock<msg::SendData, SendDataAck>(device, chunk, data.data(), 300)));
    ASSERT_EQ(device.writes().size(), 3u);
    EXPECT_EQ(device.writes()[0], concat(hex("7E 9A 80"), slice(data.data(), 0, 128)));
    EXPECT_EQ(device.writes()[1], concat(hex("7E 9A 80"), slice(data.data(), 128, 128)));
    EXPECT_EQ(device.writes()[2], concat(hex("7E 9A 2C"), slice(data.data(), 256, 44)));
    // Index 8 is the 3 header bytes plus data offset 5.
    EXPECT_EQ(device.writes()[0][8], 0x7E);
    EXPECT_EQ(device.readSizes(), (std::vector<size_t>{3, 3, 3}));
}

TEST(ChunkedTransfer, StopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        std::function<void(FakeIODevice&)> script;
        // Writes made by the time the transfer gives up, counting the failed one. All 300 bytes
        // would need 3, so a lower count shows that nothing is resent and no later chunk follows.
        // With one answer queued, the first chunk passes and the second is written but never
        // acknowledged, giving 2.
        size_t writes;
    };
    const Case cases[] = {
        {"no answer", [](FakeIODevice&) {}, 1},
        {"wrong answer", [](FakeIODevice& d) { d.queueHex("7E 85 00"); }, 1},
        {"short write", [](FakeIODevice& d) { d.shortWriteNext(100); }, 1},
        {"second answer missing", [](FakeIODevice& d) { d.queueHex("7E 9B 00"); }, 2},
    };
    const Bytes data(300, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeIODevice device;
        c.script(device);
        SendData chunk;
        EXPECT_TRUE((transferBlock<msg::SendData, SendDataAck>(device, chunk, data.data(), 300)));
        EXPECT_EQ(device.writes().size(), c.writes);
    }
}

TEST(ChunkedTransfer, OneChunkFrameServesManyBlocks) {
    // A frame rewritten in place: the second, shorter block must not carry the first's length.
    const Bytes first(200, 0x11);
    const Bytes second = hex("AA BB");
    FakeIODevice device;
    ackEachChunk(device, "7E 9B 00");
    SendData chunk;
    EXPECT_FALSE((transferBlock<msg::SendData, SendDataAck>(device, chunk, first.data(), 200)));
    EXPECT_FALSE((transferBlock<msg::SendData, SendDataAck>(device, chunk, second.data(), 2)));
    // 200 bytes take two chunks, 128 and 72, and the second block adds one. The frame last held
    // length 72, so the final write must show 02 and end after AA BB.
    ASSERT_EQ(device.writes().size(), 3u);
    EXPECT_EQ(device.writes()[2], hex("7E 9A 02 AA BB"));
}

}  // namespace
