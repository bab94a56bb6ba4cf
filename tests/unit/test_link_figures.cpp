// Radio frames, the RTCM 3 scan and the link figures of a receive run, from literal bytes and
// injected times.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/receive/link_stats.h"
#include "core/receive/radio_frames.h"
#include "core/receive/rtcm3.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ByNumber = std::map<unsigned, uint64_t>;

// Tokens are split at whitespace and read in base 16, so line breaks or double spaces in a literal
// do no harm and an empty text gives no bytes. A token that is not hex makes std::stoul throw, and
// a value above FF would be cut to its low byte.
Bytes hex(const std::string& text) {
    std::istringstream in(text);
    Bytes out;
    for (std::string b; in >> b;) out.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    return out;
}

// Each part is parsed on its own and appended in order, which lets a stream mix whole frames with
// loose bytes. The result is one run of bytes, with no trace of where the parts met.
Bytes join(const std::vector<std::string>& parts) {
    Bytes out;
    for (const std::string& p : parts) {
        const Bytes b = hex(p);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Message 1005 as the RTCM 3 standard prints it as its example (25 bytes, CRC 36 0B 98).
const char* const k1005 =
    "D3 00 13 3E D7 D3 02 02 98 0E DE EF 34 B4 BD 62 AC 09 41 98 6F 33 36 0B 98";
// Head, middle and tail are k1005 cut into 10 + 9 + 6 = 25 bytes. The first cut falls inside the
// payload and the tail holds its last three bytes plus the CRC, so no piece can be checked alone.
// The head also has a second D3 in its payload, which must not be taken for a new frame.
const char* const k1005Head = "D3 00 13 3E D7 D3 02 02 98 0E";
const char* const k1005Middle = "DE EF 34 B4 BD 62 AC 09 41";
const char* const k1005Tail = "98 6F 33 36 0B 98";
// Two short frames of our own, their CRCs worked out bit by bit outside this code.
const char* const k1230 = "D3 00 06 4C E8 B7 0E EE 7F 6C 7C 1A";
// The length field 00 08 gives 3 + 8 + 3 = 14 bytes in all. The message number is the first 12
// bits of the payload: 43 5 is 0x435 = 1077.
const char* const k1077 = "D3 00 08 43 51 50 39 BE F0 7E C2 00 EF 0C";
// k1077 with the last CRC byte changed.
const char* const k1077BadCrc = "D3 00 08 43 51 50 39 BE F0 7E C2 00 EF 0D";

}  // namespace

TEST(Crc24q, MatchesThePublishedCheckValues) {
    const std::string check = "123456789";
    EXPECT_EQ(rtcm3::crc24q(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0xCDE703u);
    const Bytes frame = hex(k1005);
    // The last three bytes are the CRC itself, so they are left out here and the result must equal
    // them. The continued call further down covers the same 22 bytes as 7 + 15, with the first
    // result passed in as the start value.
    EXPECT_EQ(rtcm3::crc24q(frame.data(), frame.size() - 3), 0x360B98u);
    // Over the whole frame, CRC included, the remainder is zero.
    EXPECT_EQ(rtcm3::crc24q(frame.data(), frame.size()), 0u);
    // Continued over two pieces it is the CRC of the whole.
    EXPECT_EQ(rtcm3::crc24q(frame.data() + 7, frame.size() - 10,
                            rtcm3::crc24q(frame.data(), 7)),
              0x360B98u);
}

TEST(RadioFrameCounter, CountsRadioFramesFromRxDataReplies) {
    // Replies are given by length alone, since a frame's end is worked out without looking at the
    // bytes. ends runs parallel to replies and must be as long.
    struct Case {
        const char* what;
        ReceiveKind kind;
        unsigned dataLength;
        std::vector<size_t> replies;
        std::vector<bool> ends;  // which replies end a frame
    };
    // For RAW the end comes from adding up: with 300 bytes set, 255 leaves 45 open and the next
    // reply closes the frame. For RTCM a reply shorter than 255 bytes is the end, so 254 ends a
    // frame and 255 does not.
    const Case cases[] = {
        {"RAW 300: 255 + 45", ReceiveKind::Raw, 300, {255, 45, 255, 45}, {0, 1, 0, 1}},
        {"RAW 8: one reply a frame", ReceiveKind::Raw, 8, {8, 8, 8}, {1, 1, 1}},
        {"RAW 510: two full replies", ReceiveKind::Raw, 510, {255, 255, 255}, {0, 1, 0}},
        {"RAW 256", ReceiveKind::Raw, 256, {255, 1, 255}, {0, 1, 0}},
        {"RAW 8191: 33 replies", ReceiveKind::Raw, 8191,
         std::vector<size_t>(32, 255), std::vector<bool>(32, false)},
        {"RAW 0 data", ReceiveKind::Raw, 0, {0, 0}, {1, 1}},
        {"RTCM: short ends", ReceiveKind::Rtcm, 256, {255, 255, 10, 25, 254}, {0, 0, 1, 1, 1}},
        {"RTCM ignores the data length", ReceiveKind::Rtcm, 8, {255, 8}, {0, 1}},
    };
    for (const Case& c : cases) {
        RadioFrameCounter counter(c.kind, c.dataLength);
        uint64_t ended = 0;
        for (size_t i = 0; i < c.replies.size(); ++i) {
            EXPECT_EQ(counter.onReply(c.replies[i]), c.ends[i]) << c.what << ", reply " << i;
            // A true entry adds one, so ended is the number of frame ends the case lists. It is
            // compared with the counter's own total after the last reply.
            ended += c.ends[i];
        }
        EXPECT_EQ(counter.frames(), ended) << c.what;
    }
    RadioFrameCounter big(ReceiveKind::Raw, 8191);
    // 32 full replies carry 32 x 255 = 8160 bytes, which leaves 8191 - 8160 = 31 for the reply
    // that closes the frame. The table has already checked that none of the 32 ends it.
    for (int i = 0; i < 32; ++i) big.onReply(255);
    EXPECT_TRUE(big.onReply(31)) << "the 33rd reply ends a frame of 8191 bytes";
    EXPECT_EQ(receiveKindOfMode(4), ReceiveKind::Raw);
    EXPECT_EQ(receiveKindOfMode(0), ReceiveKind::Rtcm);
}

TEST(Rtcm3Scanner, FindsFramesAcrossPiecesAndCountsTheRest) {
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        ByNumber good;
        // A failure is counted per frame, while other counts bytes outside good frames. The bytes
        // of a failed frame go there too: k1077BadCrc gives one failure and 14 other bytes.
        uint64_t failures;
        uint64_t other;
        // Bytes the scanner still holds because a frame may be unfinished. D3 01 00 announces 256
        // payload bytes, so all 15 bytes fed are held. finish() then gives up on that frame,
        // counts its 3 bytes as other and finds the 1230 frame behind them.
        size_t pendingBeforeFinish;
    };
    const Case cases[] = {
        {"a frame split over three replies",
         {hex(k1005Head), hex(k1005Middle), hex(k1005Tail)}, {{1005, 1}}, 0, 0, 0},
        {"three frames in one piece", {join({k1230, k1005, k1077})},
         {{1005, 1}, {1077, 1}, {1230, 1}}, 0, 0, 0},
        {"a corrupted CRC, then a good frame", {join({k1077BadCrc, k1230})}, {{1230, 1}}, 1, 14,
         0},
        {"noise between frames", {join({"00 FF 7E", k1230, "41 42 43 44", k1077, "D3 FC"})},
         {{1077, 1}, {1230, 1}}, 0, 9, 0},
        {"noise with a false preamble whose frame fails", {join({"D3 00 02 11", k1005})},
         {{1005, 1}}, 1, 4, 0},
        {"a preamble byte with its reserved bits set", {join({"D3 04", k1230})}, {{1230, 1}}, 0,
         2, 0},
        {"a length field pointing past the data", {hex("D3 03 FF 01 02 03")}, {}, 0, 6, 6},
        {"a length past the data hides a frame until the end", {join({"D3 01 00", k1230})},
         {{1230, 1}}, 0, 3, 15},
        {"a preamble as the last byte", {join({k1230, "D3"})}, {{1230, 1}}, 0, 1, 1},
        {"an empty frame is number 0", {hex("D3 00 00 47 EA 4B")}, {{0, 1}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        rtcm3::Scanner scanner;
        uint64_t fed = 0;
        for (const Bytes& p : c.pieces) {
            scanner.feed(p.data(), p.size());
            fed += p.size();
        }
        // This has to be read before finish(), which settles whatever is held and leaves nothing
        // pending.
        EXPECT_EQ(scanner.pendingBytes(), c.pendingBeforeFinish) << c.what;
        scanner.finish();
        EXPECT_EQ(scanner.byNumber(), c.good) << c.what;
        uint64_t good = 0;
        for (const auto& [number, count] : c.good) good += count;
        EXPECT_EQ(scanner.goodFrames(), good) << c.what;
        EXPECT_EQ(scanner.crcFailures(), c.failures) << c.what;
        EXPECT_EQ(scanner.otherBytes(), c.other) << c.what;
        EXPECT_EQ(scanner.pendingBytes(), 0u) << c.what;
        // Each byte fed ends up either in a good frame, header and CRC included, or among the
        // others. With k1077BadCrc and k1230 that is 12 + 14 = 26, so a byte lost or counted twice
        // shows up here.
        EXPECT_EQ(scanner.goodBytes() + scanner.otherBytes(), fed) << c.what;
    }
}

// A corrupted frame is one failure, whatever false preambles its bytes hold; the frame behind
// it still counts. The payload of this frame holds "D3 00 01", a frame-shaped run inside it.
TEST(Rtcm3Scanner, AFailedFrameCountsOnceAndHidesNothing) {
    // The inner D3 00 01 would make a frame of 3 + 1 + 3 = 7 bytes, exactly the outer payload, and
    // its CRC does not match either. A scan that counted it on the way through would report two
    // failures.
    const Bytes stream = join({"D3 00 07 D3 00 01 AA BB CC DD 00 00 00", k1005});
    // Every split into two non-empty pieces is tried, so the cut also falls inside the length
    // field, inside a CRC and between the two frames. The result must not depend on how the bytes
    // were handed over.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        rtcm3::Scanner scanner;
        scanner.feed(stream.data(), cut);
        scanner.feed(stream.data() + cut, stream.size() - cut);
        EXPECT_EQ(scanner.crcFailures(), 1u) << "cut at " << cut;
        EXPECT_EQ(scanner.byNumber(), (ByNumber{{1005, 1}})) << "cut at " << cut;
        EXPECT_EQ(scanner.pendingBytes(), 0u) << "cut at " << cut;
    }
}

TEST(LinkStats, FiguresOfARunFromInjectedTimes) {
    using namespace std::chrono_literals;
    // A fixed origin stands in for the clock. All times are offsets from it, so the figures come
    // out the same however fast the test runs.
    const LinkStats::Clock::time_point t0{};
    // RX RAW, 300 bytes a frame, 4 frames set: three arrive, the last one half.
    LinkStats raw(ReceiveKind::Raw, 300, 4, t0);
    const Bytes full(255, 0xD3), rest(45, 0x00);
    EXPECT_FALSE(raw.onReply(full.data(), full.size(), t0 + 1s));
    EXPECT_TRUE(raw.onReply(rest.data(), rest.size(), t0 + 1100ms));
    raw.onReply(full.data(), full.size(), t0 + 2s);
    EXPECT_TRUE(raw.onReply(rest.data(), rest.size(), t0 + 2100ms));
    raw.onReply(full.data(), full.size(), t0 + 4500ms);
    EXPECT_TRUE(raw.onReply(rest.data(), rest.size(), t0 + 4600ms));
    // The fourth frame stays open at 255 of its 300 bytes. It adds to the replies and the bytes,
    // but neither to the frames nor to the time of the last one.
    raw.onReply(full.data(), full.size(), t0 + 4700ms);

    LinkFigures f = raw.figures(t0 + 5s);
    EXPECT_EQ(f.frames, 3u);
    EXPECT_EQ(f.framesSet, 4u);
    EXPECT_DOUBLE_EQ(f.deliveryPercent, 75.0);
    EXPECT_EQ(f.replies, 7u);
    EXPECT_EQ(f.bytes, 4u * 255 + 3 * 45);
    EXPECT_DOUBLE_EQ(f.seconds, 5.0);
    EXPECT_DOUBLE_EQ(f.bytesPerSecond, (4.0 * 255 + 3 * 45) / 5.0);
    EXPECT_DOUBLE_EQ(f.framesPerSecond, 0.6);
    EXPECT_DOUBLE_EQ(f.longestGap, 2.5);  // 2.1 s to 4.6 s; the wait for the first is no gap
    // The last complete frame ended at 4.6 s, so 5.0 - 4.6 = 0.4. The half frame at 4.7 s does not
    // count. A tolerance is allowed because the difference may not be exact in binary.
    EXPECT_NEAR(f.sinceLastFrame, 0.4, 1e-9);
    EXPECT_FALSE(f.rtcm) << "RX RAW is not scanned for RTCM";
    EXPECT_EQ(f.crcFailures, 0u);
    EXPECT_EQ(linkSummary(f), "3 of 4 frames (75.0%), 1155 bytes in 5 s, 231 B/s, 0.6 frames/s, "
                              "longest gap 2.5 s, last frame 400 ms ago");

    // After the end the figures stay as they were at the end.
    raw.finish(t0 + 6s);
    // finish() fixed the end at 6 s, so asking at 60 s changes nothing: 6.0 - 4.6 = 1.4 s since
    // the last frame, and 3 frames in 6 s are 0.5 a second.
    f = raw.figures(t0 + 60s);
    EXPECT_DOUBLE_EQ(f.seconds, 6.0);
    EXPECT_NEAR(f.sinceLastFrame, 1.4, 1e-9);
    EXPECT_DOUBLE_EQ(f.framesPerSecond, 0.5);

    // Nothing received, no frames set: no division by zero.
    LinkStats none(ReceiveKind::Raw, 8, 0, t0);
    // Asked at the start time itself, so the elapsed time is zero as well as the number of frames
    // set. Both would be divisors, and the figures must come out as 0 rather than as infinity or
    // NaN.
    f = none.figures(t0);
    EXPECT_EQ(f.frames, 0u);
    EXPECT_DOUBLE_EQ(f.deliveryPercent, 0.0);
    EXPECT_DOUBLE_EQ(f.bytesPerSecond, 0.0);
    EXPECT_DOUBLE_EQ(f.sinceLastFrame, 0.0);
}

TEST(LinkStats, RtcmRunScansTheRepliesAsOneStream) {
    const LinkStats::Clock::time_point t0{};
    LinkStats run(ReceiveKind::Rtcm, 256, 3, t0);
    // Four radio frames of one reply each: the second has a bad CRC, the last is the start of
    // an RTCM frame that never ends.
    const std::vector<Bytes> replies = {hex(k1005), hex(k1077BadCrc), hex(k1230),
                                        hex("D3 00 13 3E")};
    for (size_t i = 0; i < replies.size(); ++i)
        run.onReply(replies[i].data(), replies[i].size(), t0 + std::chrono::milliseconds(100 * i));
    LinkFigures f = run.figures(t0 + std::chrono::seconds(1));
    EXPECT_EQ(f.frames, 4u);
    EXPECT_TRUE(f.rtcm);
    EXPECT_EQ(f.rtcmGood, 2u);
    EXPECT_EQ(f.rtcmByNumber, (ByNumber{{1005, 1}, {1230, 1}}));
    EXPECT_EQ(f.crcFailures, 1u);
    // 14 bytes come from the corrupted frame. The 4 bytes of the unfinished one are still held and
    // are added when the run ends, giving 18.
    EXPECT_EQ(f.otherBytes, 14u);
    run.finish(t0 + std::chrono::seconds(1));
    EXPECT_EQ(run.figures(t0).otherBytes, 18u) << "the frame cut off by the end is not RTCM";
    // Four frames against three set give 400 / 3 = 133.3 percent; the figure is not capped at 100.
    // The time passed to figures() lies before the end and has no effect once the run is finished.
    EXPECT_NEAR(run.figures(t0).deliveryPercent, 400.0 / 3, 1e-9);
    EXPECT_EQ(linkSummary(run.figures(t0)),
              "4 of 3 frames (133.3%), 55 bytes in 1 s, 55 B/s, 4 frames/s, longest gap 100 ms, "
              "last frame 700 ms ago; RTCM 3: 1005 x1, 1230 x1; 1 CRC failure, 18 other bytes");
}

TEST(LinkStats, FieldTextsOfTheStrip) {
    // The figures are filled in by hand, so this checks the formatting alone, without a run behind
    // it.
    LinkFigures raw;
    raw.frames = 3;
    raw.framesSet = 4;
    raw.deliveryPercent = 75;
    raw.bytes = 1155;
    raw.seconds = 5;
    raw.bytesPerSecond = 231;
    raw.framesPerSecond = 0.6;
    raw.longestGap = 2.5;
    raw.sinceLastFrame = 0.4;
    LinkFigures rtcm = raw;
    rtcm.rtcm = true;
    // The map keeps its keys sorted, so the text lists 1005 before 1230 although they are given
    // the other way round.
    rtcm.rtcmByNumber = {{1230, 1}, {1005, 12}};
    rtcm.crcFailures = 2;
    LinkFigures empty = rtcm;
    empty.rtcmByNumber.clear();
    empty.crcFailures = 0;
    struct Case {
        const char* what;
        // A reference, so the figures named in a case must outlive the loop; raw, rtcm and empty
        // do.
        const LinkFigures& figures;
        const char* rtcmByNumber;
        const char* crcFailures;
    };
    for (const Case& c : {Case{"RX RAW: no RTCM texts", raw, "", ""},
                          Case{"RX RTCM: by number, ascending", rtcm, "1005 x12, 1230 x1", "2"},
                          Case{"RX RTCM, nothing found", empty, "none", "0"}}) {
        SCOPED_TRACE(c.what);
        const LinkFieldTexts t = linkFieldTexts(c.figures);
        EXPECT_EQ(t.frames, "3 of 4");
        EXPECT_EQ(t.delivery, "75.0%");
        EXPECT_EQ(t.bytes, "1155");
        EXPECT_EQ(t.rate, "231 B/s");
        EXPECT_EQ(t.framesPerSecond, "0.6");
        EXPECT_EQ(t.longestGap, "2.5 s");
        EXPECT_EQ(t.sinceLastFrame, "400 ms");
        EXPECT_EQ(t.runTime, "5 s");
        // An empty text and "none" mean different things: the first is a RAW run that is not
        // scanned, the second an RTCM run in which no good frame was found.
        EXPECT_EQ(t.rtcmByNumber, c.rtcmByNumber);
        EXPECT_EQ(t.crcFailures, c.crcFailures);
    }
}
