// The simulated board's answers, checked byte for byte from a raw client on its pty.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "raw_client.h"
#include "sim/crc32.h"
#include "sim/rtcm.h"

using namespace simtest;

namespace {

// Bitwise CRC-32 (reflected 0xEDB88320), written apart from the board's table-driven one.
uint32_t bitwiseCrc32(const Bytes& data) {
    // The register starts as all ones and is inverted at the end, as this CRC requires.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : data) {
        crc ^= b;
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// The customary check string for CRCs, with known results: 0xCBF43926 for CRC-32 and 0xCDE703 for
// CRC-24Q. It also serves as the board's firmware in the request test.
const std::string kNine = "123456789";

// Settings block for StartDemo: header 5, the given data length, frames and mode, 9600 baud.
Bytes settings(uint16_t dataLength, uint16_t frames, uint8_t mode, uint8_t baudIndex = 1) {
    // Both 16-bit fields go high byte first, so a length of 300 becomes 01 2C. A baudIndex of 0
    // stands for 4800 baud, as StopEndsTheStream uses it.
    return {0x05, uint8_t(dataLength >> 8), uint8_t(dataLength), uint8_t(frames >> 8), uint8_t(frames),
            0x00, mode, baudIndex, 0x04, 0x01, 0x01, 0x01, 0xC3, 0x0B, 0x80, 0x00};
}

}  // namespace

TEST(Crc32, KnownValues) {
    EXPECT_EQ(sim::crc32(reinterpret_cast<const uint8_t*>(kNine.data()), kNine.size()), 0xCBF43926u);
    EXPECT_EQ(sim::crc32(nullptr, 0), 0u);
    Bytes ramp(1024);
    // Because 7 is odd, the products run through all 256 byte values before they repeat, so each
    // value occurs four times in the 1024 bytes.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i * 7);
    EXPECT_EQ(sim::crc32(ramp.data(), ramp.size()), bitwiseCrc32(ramp));
}

// One request to a fresh board. Request and answer are spaced hex, and protocolErrors is the count
// expected afterwards, so a request that is silently ignored can be told from one counted as an
// error.
struct AnswerCase {
    const char* name;
    bool bootloader;
    std::string request;
    std::string answer;  // empty: the board stays quiet
    uint64_t protocolErrors;
    // Changes the options before the board is made; a null function leaves them alone.
    std::function<void(sim::Options&)> tweak;
};

TEST(Requests, AnswersInBothFirmwares) {
    // Start request up to the byte before the mode: length 256 and 10 frames. The cases add the
    // mode and the rest of the settings.
    const std::string startPrefix = "7E 8E 00 05 01 00 00 0A 00 ";
    // The version request shows which firmware is running: 03 01 02 from the script handler, 01 00
    // 04 from the bootloader. The wrong guard word case relies on this: the version request behind
    // it still gets 03 01 02, so the board did not switch.
    const AnswerCase cases[] = {
        {"identity", false, "7E 0F", "7E 0F 08 4B 4D 37 33 31 36 42 00 00 01 2C 5A 02", 0, nullptr},
        {"identity, other kind", false, "7E 0F", "7E 0F 09 4B 4D 37 33 31 36 42 00 00 01 2C 5A 02", 0,
         [](sim::Options& o) { o.deviceKind = 9; }},
        {"version", false, "7E 41 00", "7E 42 03 03 01 02", 0, nullptr},
        {"crc", false, "7E 43 00", "7E 44 04 CB F4 39 26", 0, nullptr},
        {"load FI", false, "7E 80 00", "7E 81 00", 0, nullptr},
        {"load data", false, "7E 94 00", "7E 95 00", 0, nullptr},
        {"stop", false, "7E 8F 00", "7E 8F 00", 0, nullptr},
        {"start TX PRBS", false, startPrefix + "02 00 04 01 01 01 C3 0B 80 00", "7E 8E 00 7E 90 00", 0, nullptr},
        {"start TX NULL", false, startPrefix + "03 00 04 01 01 01 C3 0B 80 00", "7E 8E 00 7E 91 00", 0, nullptr},
        {"host noise before a frame", false, "01 02 7E 41 00", "7E 42 03 03 01 02", 0, nullptr},
        {"wrong length byte", false, "7E 82 02 01 02", "", 1, nullptr},
        {"unknown code", false, "7E 77 00", "", 1, nullptr},
        {"flash request to the script handler", false, "7E 39 02", "", 1, nullptr},
        {"reflash with a wrong guard word", false, "7E 40 04 B0 07 F1 A6 7E 41 00", "7E 42 03 03 01 02", 1, nullptr},
        {"boot identity", true, "7E 0F", "7E 0F 08 4B 4D 37 33 31 36 42 00 00 01 2C 5A 02", 0, nullptr},
        {"boot version", true, "7E 41 00", "7E 42 03 01 00 04", 0, nullptr},
        {"boot crc", true, "7E 43 00", "7E 44 04 CB F4 39 26", 0, nullptr},
        {"boot ignores script requests", true, "7E 80 00", "", 1, nullptr},
        {"boot refuses zero blocks", true, "7E 39 00", "", 1, nullptr},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.startInBootloader = c.bootloader;
        // With these nine bytes as firmware the CRC request must give the known check value, CB F4
        // 39 26, in both firmwares.
        o.firmware.assign(kNine.begin(), kNine.end());
        if (c.tweak) c.tweak(o);
        Bench b(o);
        // The expected answer also sets how many bytes to ask for; for a quiet case that is zero.
        EXPECT_EQ(b.answer(hex(c.request), hex(c.answer).size()), c.answer);
        EXPECT_EQ(b.board.stats().protocolErrors, c.protocolErrors);
    }
}

// --- Function Image upload -------------------------------------------------------------------

namespace {

// One data block of an image: where it goes and its 16-bit words.
struct Block {
    uint16_t ptr;
    std::vector<uint16_t> words;
    // Adds the words as unsigned 32-bit numbers; the upload later sends the sum as two 16-bit
    // halves.
    uint32_t sum() const {
        uint32_t s = 0;
        for (uint16_t w : words) s += w;
        return s;
    }
};

// The host's requests of a whole upload, with the number of answer bytes each one gets.
std::vector<std::pair<Bytes, size_t>> uploadRequests(const Block& db1, const Block& db2, uint32_t sum2) {
    // The order is fixed: start, block count, a header and its chunks for each block, the
    // activation header, the checksums, and the final request. Tests pick requests by index, so a
    // change here moves those indexes.
    std::vector<std::pair<Bytes, size_t>> r;
    r.push_back({hex("7E 80 00"), 3});
    r.push_back({hex("7E 82 01 02"), 3});
    for (const Block* b : {&db1, &db2}) {
        // The length field counts words, not bytes, and has 16 bits.
        uint16_t len = uint16_t(b->words.size());
        r.push_back({frame(0x84, {uint8_t(b->ptr >> 8), uint8_t(b->ptr), uint8_t(len >> 8), uint8_t(len)}), 3});
        Bytes bytes;
        for (uint16_t w : b->words) bytes = bytes + Bytes{uint8_t(w), uint8_t(w >> 8)};
        // Chunks carry at most 128 bytes. 65 words are 130 bytes and give chunks of 128 and 2; an
        // empty block gives a header and no chunk.
        for (size_t at = 0; at < bytes.size(); at += 128)
            r.push_back({frame(0x86, Bytes(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 128))), 3});
    }
    // The activation header has the form of a block header, pointer 0x0100 and length 1, but no
    // chunk follows it.
    r.push_back({hex("7E 84 04 01 00 00 01"), 3});
    uint32_t sum1 = db1.sum();
    Bytes chk = {0x7E, 0x88, 0x04};
    // sum1 is worked out here, while sum2 comes from the caller so that a test can send a wrong
    // one. High half first, each half low byte first: 0x00011234 goes out as 01 00 34 12.
    for (uint32_t v : {sum1 >> 16, sum1 & 0xFFFF, sum2 >> 16, sum2 & 0xFFFF}) chk = chk + Bytes{uint8_t(v), uint8_t(v >> 8)};
    r.push_back({chk, 3});
    r.push_back({hex("7E 8A 00"), 10});
    return r;
}

// Both bytes of a word grow by one per step. The first word is 0x7E00, so the payload holds the
// byte that also starts a frame, and the board must go by the length instead.
Block ramp(uint16_t ptr, size_t n) {
    Block b{ptr, {}};
    for (size_t i = 0; i < n; ++i) b.words.push_back(uint16_t(0x0101 * i + 0x7E00));
    return b;
}

}  // namespace

TEST(FunctionImageUpload, WholeSequenceAndSecondFILoaded) {
    Bench b;
    // Chosen so that the sum passes 16 bits: 0x1234 + 0xFFFF + 0x0001 = 0x11234, which puts a 1 in
    // the high half.
    Block db1{0x0100, {0x1234, 0xFFFF, 0x0001}};
    Block db2 = ramp(0x4000, 65);  // one chunk of 128 bytes and one of 2
    auto requests = uploadRequests(db1, db2, db2.sum());
    // Two to open, a header and one chunk, a header and two chunks, then three to close.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(toHex(requests[2].first), "7E 84 04 01 00 00 03");
    EXPECT_EQ(toHex(requests[3].first), "7E 86 06 34 12 FF FF 01 00");
    EXPECT_EQ(toHex(requests[8].first).substr(0, 20), "7E 88 04 01 00 34 12");

    const char* acks[] = {"7E 81 00", "7E 83 00", "7E 85 00", "7E 87 00", "7E 85 00", "7E 87 00",
                          "7E 87 00", "7E 85 00", "7E 89 00", "7E 8B 04 16 73 03 01 7E 8C 00"};
    for (size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(b.exchange(requests[i].first, requests[i].second), acks[i]) << "step " << i;
    // The success report is sent a second time without another request; the first one was the tail
    // of the last answer above.
    EXPECT_EQ(toHex(b.client->readAll(3)), "7E 8C 00");

    sim::LoadedImage img = b.board.loadedImage();
    EXPECT_EQ(img.nDb, 2);
    EXPECT_EQ(img.ptr[0], 0x0100);
    EXPECT_EQ(img.ptr[1], 0x4000);
    // The third header, the activation one, is kept beside the two blocks.
    EXPECT_EQ(img.len[2], 1);
    EXPECT_EQ(img.words[0], db1.words);
    EXPECT_EQ(img.words[1], db2.words);
    EXPECT_EQ(b.board.stats().protocolErrors, 0u);
}

// Runs the same upload with one thing changed per case and looks at the last answer: 7E 8C 00 for
// loaded, 7E 8D 00 for not loaded. A wrong checksum or a refusal is an outcome and not a protocol
// error, so those cases count none.
TEST(FunctionImageUpload, OutcomesOfTheLastStep) {
    struct Case {
        const char* name;
        size_t db1Words;
        int32_t sum2Offset;
        bool fiFail;
        // Step 6 is the activation header only because both blocks here fit in one chunk each: 0
        // and 1 open, 2 and 3 are the first block, 4 and 5 the second.
        int dropStep;  // a request left out, so the next one comes out of place; -1 none
        const char* last;
        uint64_t protocolErrors;
    } cases[] = {
        {"empty first block", 0, 0, false, -1, "7E 8B 04 16 73 03 01 7E 8C 00", 0},
        {"bad checksum", 3, 1, false, -1, "7E 8B 04 16 73 03 01 7E 8D 00", 0},
        {"board refuses", 3, 0, true, -1, "7E 8B 04 16 73 03 01 7E 8D 00", 0},
        {"activation header missing", 3, 0, false, 6, "7E 8B 04 16 73 03 01 7E 8D 00", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.fiFail = c.fiFail;
        Bench b(o);
        Block db1 = ramp(0x0100, c.db1Words), db2 = ramp(0x2000, 64);
        auto requests = uploadRequests(db1, db2, db2.sum() + uint32_t(c.sum2Offset));
        if (c.dropStep >= 0) requests.erase(requests.begin() + c.dropStep);
        std::string last;
        for (auto& r : requests) last = b.exchange(r.first, r.second);
        EXPECT_EQ(last, c.last);
        // Taken from the expected text, as only a loaded image is reported twice. After a failure
        // no bytes are asked for and none may come.
        bool loaded = std::string(c.last).find("8C") != std::string::npos;
        // The second report comes 50 ms after the first: waited for, not merely hoped for.
        EXPECT_EQ(toHex(b.client->readAll(loaded ? 3 : 0, 200)), loaded ? "7E 8C 00" : "");
        EXPECT_EQ(b.board.stats().protocolErrors, c.protocolErrors);
    }
}

// --- Data upload ---------------------------------------------------------------------------

TEST(DataUpload, ChunksAndReport) {
    struct Case {
        const char* name;
        size_t count;
        bool fail;
        const char* header;
        const char* report;
    } cases[] = {
        {"300 bytes", 300, false, "7E 96 02 01 2C", "7E 98 00"},
        {"board refuses", 300, true, "7E 96 02 01 2C", "7E 99 00"},
        {"nothing to load", 0, false, "7E 96 02 00 00", "7E 98 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.dataFail = c.fail;
        Bench b(o);
        Bytes data(c.count);
        // Starts with 7E, so a frame-start byte inside the data must be taken as data.
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x7E + i);
        EXPECT_EQ(b.exchange(hex("7E 94 00"), 3), "7E 95 00");
        Bytes header = frame(0x96, {uint8_t(c.count >> 8), uint8_t(c.count)});
        EXPECT_EQ(toHex(header), c.header);
        EXPECT_EQ(b.exchange(header, 3), "7E 97 00");
        // 300 bytes go as 128, 128 and 44. With a count of 0 the loop does not run, and the report
        // follows the header's answer directly.
        for (size_t at = 0; at < data.size(); at += 128) {
            Bytes chunk(data.begin() + at, data.begin() + std::min(data.size(), at + 128));
            EXPECT_EQ(b.exchange(frame(0x9A, chunk), 3), "7E 9B 00");
        }
        EXPECT_EQ(toHex(b.client->readAll(3)), c.report);
        // After a refusal the board must hold nothing, even though it acknowledged each chunk.
        EXPECT_EQ(b.board.loadedData(), c.fail ? Bytes() : data);
        EXPECT_EQ(b.board.stats().protocolErrors, 0u);
    }
}

TEST(DataUpload, ChunkPastTheCountFails) {
    Bench b;
    EXPECT_EQ(b.exchange(hex("7E 94 00"), 3), "7E 95 00");
    EXPECT_EQ(b.exchange(hex("7E 96 02 00 02"), 3), "7E 97 00");
    // Two bytes were announced and three are sent. The chunk is still acknowledged with 9B; the
    // failure comes in the 99 report behind it.
    EXPECT_EQ(b.answer(hex("7E 9A 03 01 02 03"), 6), "7E 9B 00 7E 99 00");
    EXPECT_EQ(b.board.stats().protocolErrors, 1u);
}

// --- Demonstrations ------------------------------------------------------------------------

namespace {

// Reads one radio frame as the board sends it in a receive mode: its BoardText line, then
// RxData frames of 255 bytes and the rest. Returns the payload.
Bytes readRadioFrame(RawClient& c, const char* textFrame, size_t length) {
    // Three header bytes and the 13 characters of "Frame k of 2\n".
    EXPECT_EQ(toHex(c.read(16)), textFrame);
    Bytes payload;
    for (size_t left = length; left > 0;) {
        // The length is a single byte, so 300 bytes come as 255 and 45.
        size_t n = std::min<size_t>(left, 255);
        EXPECT_EQ(toHex(c.read(3)), toHex({0x7E, 0x93, uint8_t(n)}));
        payload = payload + c.read(n);
        left -= n;
    }
    return payload;
}

const char* kFrame1Of2 = "7E 50 0D 46 72 61 6D 65 20 31 20 6F 66 20 32 0A";  // "Frame 1 of 2\n"
const char* kFrame2Of2 = "7E 50 0D 46 72 61 6D 65 20 32 20 6F 66 20 32 0A";

}  // namespace

TEST(Demo, ReceiveModeStreamsFramesAtTheAirRate) {
    Bench b;
    Bytes s = settings(300, 2, 0);
    // Taken before the request is sent, so the measured time cannot come out shorter than the
    // stream itself.
    auto t = Clock::now();
    EXPECT_EQ(b.exchange(hex("7E 8E 00") + s, 3), "7E 8E 00");
    Bytes first = readRadioFrame(*b.client, kFrame1Of2, 300);
    first = first + readRadioFrame(*b.client, kFrame2Of2, 300);
    double ms = msSince(t);
    EXPECT_EQ(toHex(b.client->drain()), "");
    // Two frames of 305 bytes at 9600 baud over the air take 508 ms.
    EXPECT_GE(ms, 500.0);
    std::printf("two 300-byte frames at 9600 baud over the air: %.0f ms\n", ms);
    EXPECT_EQ(b.board.lastSettings(), s);
    // Only payload is counted, 2 * 300 bytes, without the text lines and frame headers.
    EXPECT_EQ(b.board.stats().rxPayloadBytes, 600u);

    // The same seed gives the same data on the next start, here in RX RAW at the wire rate.
    sim::Options o = b.board.options();
    // Starts from the board's present options so that the seed stays the same and only the rate
    // setting changes.
    o.rxWire = true;
    b.board.setOptions(o);
    EXPECT_EQ(b.exchange(hex("7E 8E 00") + settings(300, 2, 4), 3), "7E 8E 00");
    Bytes again = readRadioFrame(*b.client, kFrame1Of2, 300);
    again = again + readRadioFrame(*b.client, kFrame2Of2, 300);
    EXPECT_EQ(again, first);
}

// In a transmit mode the board sends a text line per frame and no data. The 42 bytes are two lines
// of 3 header bytes and 18 characters.
TEST(Demo, TransmitModesReportProgress) {
    sim::Options o;
    o.rxWire = true;
    Bench b(o);
    // "Sent frame 1 of 2\n", "Sent frame 2 of 2\n"
    EXPECT_EQ(b.answer(hex("7E 8E 00") + settings(10, 2, 5), 3 + 42),
              "7E 8E 00 "
              "7E 50 12 53 65 6E 74 20 66 72 61 6D 65 20 31 20 6F 66 20 32 0A "
              "7E 50 12 53 65 6E 74 20 66 72 61 6D 65 20 32 20 6F 66 20 32 0A");
}

TEST(Demo, StopEndsTheStream) {
    Bench b;
    // 205 bytes a frame at 4800 baud: a frame every 342 ms.
    EXPECT_EQ(b.exchange(hex("7E 8E 00") + settings(200, 100, 0, 0), 3), "7E 8E 00");
    // 3 + 15 bytes for the text line, 3 + 200 for the data. Reading exactly one frame puts the
    // stop request in the gap before the second.
    EXPECT_EQ(b.client->read(18 + 203).size(), 221u);  // "Frame 1 of 100\n" and 200 bytes
    EXPECT_EQ(b.answer(hex("7E 8F 00"), 3), "7E 8F 00");
    // Listens for 400 ms, longer than the 342 ms between frames, so a stream that had not stopped
    // would show up.
    EXPECT_EQ(toHex(b.client->drain(400)), "");
    EXPECT_EQ(b.board.stats().rxPayloadBytes, 200u);
}

// Reads one radio frame of RX RTCM: its BoardText line, then RxData replies up to the first one
// shorter than 255 bytes. Returns the payload.
Bytes readRtcmRadioFrame(RawClient& c) {
    EXPECT_EQ(toHex(c.read(3)), "7E 50 0D");  // "Frame k of 4\n"
    c.read(13);
    Bytes payload;
    // The length is not known beforehand: a full reply of 255 means that more follows, and a
    // shorter one, even an empty one, ends the frame.
    for (size_t n = 255; n == 255;) {
        const Bytes head = c.read(3);
        // The size is checked first, since a read that came up short leaves nothing to index.
        // Leaving the loop here keeps a broken stream from being read on.
        if (head.size() != 3 || head[0] != 0x7E || head[1] != 0x93) {
            ADD_FAILURE() << "not an RxData frame: " << toHex(head);
            break;
        }
        n = head[2];
        payload = payload + c.read(n);
    }
    return payload;
}

TEST(Demo, RtcmModeSendsRtcm3FramesCorruptsAndDrops) {
    EXPECT_EQ(sim::crc24q(reinterpret_cast<const uint8_t*>(kNine.data()), kNine.size()),
              0xCDE703u);
    sim::Options o;
    o.rxWire = true;
    o.rtcm = true;
    // Over four frames these settings hit one frame each: the third is dropped and the fourth gets
    // its CRC damaged.
    o.corruptEvery = 4;
    o.dropEvery = 3;
    Bench b(o);
    // Four frames set in RX RTCM: 1005, 1077, the third lost, 1230 with a wrong CRC.
    EXPECT_EQ(b.exchange(hex("7E 8E 00") + settings(256, 4, 0), 3), "7E 8E 00");
    struct Expected {
        const char* start;  // preamble, length's high bits, and the message number's bits
        bool intact;
    };
    // The first start can be checked by hand: length 0x13 is 19 bytes, and 0x3ED is message number
    // 1005.
    const Expected expected[] = {{"D3 00 13 3E D", true}, {"D3 0", true}, {"D3 00 ", false}};
    const unsigned numbers[] = {1005, 1077, 1230};
    for (size_t i = 0; i < 3; ++i) {
        const Bytes f = readRtcmRadioFrame(*b.client);
        // Stops the test before the bytes are indexed if the frame is too short.
        ASSERT_GE(f.size(), 8u);
        EXPECT_EQ(toHex(f).rfind(expected[i].start, 0), 0u) << toHex(f);
        // Three bytes of header and three of CRC surround the message. Its length has 10 bits, the
        // top two in the low bits of the second byte; 00 13 gives 6 + 19 = 25 bytes.
        EXPECT_EQ(f.size(), 6 + ((f[1] & 3u) << 8 | f[2])) << "length field";
        // The message number is the first 12 bits of the message: 3E and the upper half of the
        // next byte, D, give 62 * 16 + 13 = 1005.
        EXPECT_EQ(unsigned(f[3]) << 4 | f[4] >> 4, numbers[i]);
        // Over the whole frame the CRC leaves no remainder exactly when it is intact.
        EXPECT_EQ(sim::crc24q(f.data(), f.size()) == 0, expected[i].intact) << i;
    }
    EXPECT_EQ(toHex(b.client->drain()), "");
    const sim::Stats st = b.board.stats();
    // The lost frame is counted apart and is not among the three sent. The damaged 1230 appears
    // only as corrupt, not in the map of intact ones.
    EXPECT_EQ(st.radioFrames, 3u);
    EXPECT_EQ(st.radioFramesDropped, 1u);
    EXPECT_EQ(st.rtcmIntact, (std::map<unsigned, uint64_t>{{1005, 1}, {1077, 1}}));
    EXPECT_EQ(st.rtcmCorrupt, 1u);
}

// --- Bootloader ----------------------------------------------------------------------------

TEST(Reflash, FlashesNewFirmwareAndReturnsToTheScriptHandler) {
    Bench b;
    // This request gets no answer of its own; the bootloader's version in the next step shows that
    // the switch took place.
    b.client->send(hex("7E 40 04 B0 07 F1 A5"));
    EXPECT_EQ(b.exchange(hex("7E 41 00"), 6), "7E 42 03 01 00 04");
    EXPECT_EQ(b.board.stats().firmwareKind, 1);

    Bytes file(1000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 13 + 5);
    // Announces two blocks. The board answers 12 when it wants a block and 10 after the last one,
    // so two blocks give 12, 12, 10.
    EXPECT_EQ(b.exchange(hex("7E 39 02"), 1), "12");
    EXPECT_EQ(b.exchange(Bytes(file.begin(), file.begin() + 512), 1), "12");
    Bytes last(file.begin() + 512, file.end());
    // Blocks are always 512 bytes, so the rest of the file is filled up with zeros.
    last.resize(512, 0);  // 488 bytes of the file and 24 zeros
    EXPECT_EQ(b.exchange(last, 1), "10");

    // The script handler's version shows that the board left the bootloader by itself after the
    // last block.
    EXPECT_EQ(b.exchange(hex("7E 41 00"), 6), "7E 42 03 03 01 02");
    Bytes image = file;
    // The padding becomes part of the firmware: the CRC covers all 1024 bytes, not just the file's
    // 1000.
    image.resize(1024, 0);
    uint32_t crc = bitwiseCrc32(image);
    // The CRC is worked out with the separate bitwise routine and expected high byte first, unlike
    // the checksums of an upload.
    EXPECT_EQ(b.exchange(hex("7E 43 00"), 7),
              toHex({0x7E, 0x44, 0x04, uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));
    EXPECT_EQ(b.board.firmware(), image);
    EXPECT_EQ(b.board.stats().flashBlocks, 2u);
    EXPECT_EQ(b.board.stats().protocolErrors, 0u);
}
