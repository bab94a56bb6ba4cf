// The receive parser cut against literal wire bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/protocol/reply_parser.h"

namespace {

using Kind = ReplyParser::Event::Kind;
using Bytes = std::vector<uint8_t>;

// A chunk of input; `resetBefore` calls reset() before its bytes, as the GUI does on open/close.
struct Chunk {
    Bytes bytes;
    bool resetBefore = false;
};

// What one finished frame gave, with its own copy of the payload. An Event holds only a pointer
// and a length, so Events could not be collected and compared after the parser has moved on.
struct Seen {
    Kind kind;
    uint8_t code;
    Bytes payload;
    // Lets EXPECT_EQ compare whole vectors of Seen, so order and number of events are checked
    // along with their content.
    bool operator==(const Seen& o) const {
        return kind == o.kind && code == o.code && payload == o.payload;
    }
};

// GoogleTest finds this operator and prints a failed comparison with it instead of raw bytes. The
// int casts are needed because a uint8_t would be streamed as a character. std::hex stays in
// force, so the payload bytes come out in hex too.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    os << (s.kind == Kind::Dispatch ? "Dispatch " : s.kind == Kind::Show ? "Show " : "None ")
       << std::hex << int(s.code) << " [";
    for (uint8_t b : s.payload) os << ' ' << int(b);
    return os << " ]";
}

// A Dispatch has no payload, so the expected one is empty; the test loop turns a null payload
// pointer into the same empty vector.
Seen dispatch(uint8_t code) { return {Kind::Dispatch, code, {}}; }
Seen show(uint8_t code, Bytes payload) { return {Kind::Show, code, std::move(payload)}; }

// One table row. The chunks go in order into a single parser, so a frame may begin in one and end
// in the next.
struct ParserCase {
    const char* name;
    std::vector<Chunk> input;
    std::vector<Seen> expected;
    // Checked after the last byte. It catches a parser that gave the right events but is left in
    // the middle of a frame, and for the unfinished frame it is the main proof that the bytes were
    // accepted.
    ReplyParser::State endState;
};

// Sent straight after 7E 0F with no length byte between. A parser that took the leading 08 as a
// length would end the frame after eight more bytes and fail the row that uses this.
Bytes identityPayload() {
    // 14 bytes; the 7E and 00 in it are payload, not framing.
    return {0x08, 0x7E, 0x00, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D};
}

// 255 is the most a one-byte length can announce. The bytes run from 1 at index 0 to 255 at index
// 254, so each position has its own value and a shifted or dropped byte shows. 7E turns up on the
// way, at index 125.
Bytes longPayload() {
    Bytes p(255);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i + 1);
    return p;
}

// The first part is taken by value, so a braced header such as {0x7E, 0x0F} can be passed and then
// extended in place.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid.
const std::vector<ParserCase>& parserCases() {
    static const std::vector<ParserCase> cases = {
        {"garbage before a start byte is dropped",
         {{{0x01, 0x02, 0x7E, 0x8C, 0x00}}},
         {dispatch(0x8C)},
         ReplyParser::State::WaitStart},
        {"rx data with payload",
         {{{0x7E, 0x93, 0x02, 0x01, 0xFF}}},
         {show(0x93, {0x01, 0xFF})},
         ReplyParser::State::WaitStart},
        {"unknown code with payload",
         {{{0x7E, 0x50, 0x03, 'a', 'b', 'c'}}},
         {show(0x50, {'a', 'b', 'c'})},
         ReplyParser::State::WaitStart},
        {"frame split over two ticks",
         {{{0x7E, 0x93, 0x03, 0x01}}, {{0x02, 0x03}}},
         {show(0x93, {0x01, 0x02, 0x03})},
         ReplyParser::State::WaitStart},
        {"zero length dispatches an unknown code too",
         {{{0x7E, 0x50, 0x00}}},
         {dispatch(0x50)},
         ReplyParser::State::WaitStart},
        {"second 7E is taken as the code",
         {{{0x7E, 0x7E, 0x00}}},
         {dispatch(0x7E)},
         ReplyParser::State::WaitStart},
        {"identity reply has no length byte and 14 bytes",
         {{concat({0x7E, 0x0F}, identityPayload())}, {{0x7E, 0x8E, 0x00}}},
         {show(0x0F, identityPayload()), dispatch(0x8E)},
         ReplyParser::State::WaitStart},
        {"7E inside a payload is payload",
         {{{0x7E, 0x50, 0x03, 0x7E, 0x7E, 0x7E, 0x7E, 0x8C, 0x00}}},
         {show(0x50, {0x7E, 0x7E, 0x7E}), dispatch(0x8C)},
         ReplyParser::State::WaitStart},
        {"largest payload",
         {{concat({0x7E, 0x50, 0xFF}, longPayload())}},
         {show(0x50, longPayload())},
         ReplyParser::State::WaitStart},
        {"back-to-back frames",
         {{{0x7E, 0x8E, 0x00, 0x7E, 0x93, 0x01, 0x42, 0x7E, 0x8F, 0x00}}},
         {dispatch(0x8E), show(0x93, {0x42}), dispatch(0x8F)},
         ReplyParser::State::WaitStart},
        {"unfinished frame waits for more",
         {{{0x7E, 0x93, 0x05, 0x01, 0x02}}},
         {},
         ReplyParser::State::Payload},
        {"reset mid-payload drops the partial frame",
         {{{0x7E, 0x93, 0x05, 0x01, 0x02}}, {{0x7E, 0x8C, 0x00}, true}},
         {dispatch(0x8C)},
         ReplyParser::State::WaitStart},
        {"reset after a start byte makes the next bytes garbage",
         {{{0x7E}}, {{0x8C, 0x00}, true}},
         {},
         ReplyParser::State::WaitStart},
        {"reset while waiting for the length",
         {{{0x7E, 0x93}}, {{0x00, 0x7E, 0x8D, 0x00}, true}},
         {dispatch(0x8D)},
         ReplyParser::State::WaitStart},
    };
    return cases;
}

class ParserTable : public testing::TestWithParam<ParserCase> {};

TEST_P(ParserTable, EventsMatch) {
    const ParserCase& c = GetParam();
    ReplyParser parser;
    std::vector<Seen> seen;
    // The parser is made once per row and not per chunk: only reset() may clear its state between
    // chunks. "frame split over two ticks" relies on that, as its payload byte 01 comes in the
    // first chunk and 02 03 in the second.
    for (const Chunk& chunk : c.input) {
        if (chunk.resetBefore) parser.reset();
        for (uint8_t b : chunk.bytes) {
            const ReplyParser::Event ev = parser.step(b);
            // A byte that completes no frame gives None, so 7E 93 02 01 yields nothing until FF
            // arrives.
            if (ev.kind == Kind::None) continue;
            if (ev.kind == Kind::Dispatch) {
                EXPECT_EQ(ev.length, 0u);
            } else {
                // Must be an ASSERT, which leaves the test here, since the next check reads
                // through the pointer.
                ASSERT_NE(ev.payload, nullptr);
                // The payload can always be read as a zero-terminated text.
                EXPECT_EQ(ev.payload[ev.length], 0);
            }
            // The bytes are copied at once, before the next step(), so the record does not depend
            // on how long the parser keeps its payload area unchanged.
            seen.push_back({ev.kind, ev.code,
                            ev.payload ? Bytes(ev.payload, ev.payload + ev.length) : Bytes{}});
        }
    }
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(parser.state(), c.endState);
}

INSTANTIATE_TEST_SUITE_P(Parser, ParserTable, testing::ValuesIn(parserCases()),
                         [](const testing::TestParamInfo<ParserCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique within the suite. "back-to-back
                             // frames" becomes "back_to_back_frames", so two rows that differ only
                             // in punctuation would collide.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// A short reply must not show bytes left over from a longer one (short FirmwareAck reads zeros).
TEST(Parser, PayloadAreaIsClearedPerFrame) {
    ReplyParser parser;
    // The first frame fills four payload bytes. The second is fed only as far as its length byte,
    // 01, so that the one step() whose event matters can be made on its own below.
    for (uint8_t b : Bytes{0x7E, 0x50, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0x7E, 0x42, 0x01})
        parser.step(b);
    const ReplyParser::Event ev = parser.step(0x03);
    ASSERT_EQ(ev.kind, Kind::Show);
    ASSERT_EQ(ev.length, 1u);
    EXPECT_EQ(ev.payload[0], 0x03);
    // Indexes 1 to 3 lie past the length of 1 on purpose: BB, CC and DD stood there after the
    // first frame and must read as zero now.
    EXPECT_EQ(ev.payload[1], 0x00);
    EXPECT_EQ(ev.payload[2], 0x00);
    EXPECT_EQ(ev.payload[3], 0x00);
}

// Kind and code decide together: 0x42 is Firmware as a Show but None as a Dispatch, so neither
// field alone is enough for a row.
struct ClassifyCase {
    Kind kind;
    uint8_t code;
    ReplyAction action;
};

TEST(Parser, ClassifiesEveryRow) {
    const ClassifyCase cases[] = {
        {Kind::Show, 0x0F, ReplyAction::Identity},
        {Kind::Show, 0x42, ReplyAction::Firmware},
        {Kind::Show, 0x44, ReplyAction::Crc},
        {Kind::Show, 0x93, ReplyAction::RxData},
        {Kind::Show, 0x50, ReplyAction::BoardText},
        {Kind::Show, 0x8C, ReplyAction::BoardText},  // a payload makes any other code text
        {Kind::Show, 0x00, ReplyAction::BoardText},
        {Kind::Dispatch, 0x81, ReplyAction::LoadFIAck},
        {Kind::Dispatch, 0x8C, ReplyAction::FILoaded},
        {Kind::Dispatch, 0x8D, ReplyAction::FILoadFailed},
        {Kind::Dispatch, 0x8E, ReplyAction::StartEcho},
        {Kind::Dispatch, 0x8F, ReplyAction::StopEcho},
        {Kind::Dispatch, 0x90, ReplyAction::TxPrbsStarted},
        {Kind::Dispatch, 0x91, ReplyAction::TxNullStarted},
        {Kind::Dispatch, 0x95, ReplyAction::LoadDataAck},
        {Kind::Dispatch, 0x98, ReplyAction::DataLoaded},
        {Kind::Dispatch, 0x99, ReplyAction::DataLoadFailed},
        {Kind::Dispatch, 0x93, ReplyAction::None},  // 7E 93 00 adds no line
        {Kind::Dispatch, 0x42, ReplyAction::None},
        {Kind::Dispatch, 0x87, ReplyAction::None},  // a late chunk ack
        {Kind::Dispatch, 0x92, ReplyAction::None},
        {Kind::Dispatch, 0x50, ReplyAction::None},
        {Kind::Dispatch, 0x7E, ReplyAction::None},
        {Kind::None, 0x8C, ReplyAction::None},
    };
    for (const ClassifyCase& c : cases) {
        // Only kind and code are filled in; length and payload keep their defaults. The action
        // expected in each row therefore has to follow from those two fields, without a look at
        // the payload.
        ReplyParser::Event ev;
        ev.kind = c.kind;
        ev.code = c.code;
        EXPECT_EQ(classify(ev), c.action) << "kind " << int(c.kind) << " code 0x" << std::hex
                                          << int(c.code);
    }
}

}  // namespace
