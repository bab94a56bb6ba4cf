// Board bytes -> receive buffer -> reply parser -> classify -> log texts, as the poll does.
// Also checks that the way the bytes are cut into reads never changes the frames.
#include <clocale>
#include <cstring>
#include <vector>

#include "core/protocol/reply_parser.h"
#include "core/protocol/reply_text.h"
#include "fuzz_support.h"
#include "core/link/command_frame.h"
#include "core/link/receive_buffer.h"

namespace {

constexpr size_t kPollChunk = 255;
constexpr size_t kRingSize = 1024;

struct Frame {
    ReplyParser::Event::Kind kind;
    uint8_t code;
    std::vector<uint8_t> payload;
    bool operator==(const Frame& o) const {
        return kind == o.kind && code == o.code && payload == o.payload;
    }
};

void checkTexts(const ReplyParser::Event& ev) {
    using Kind = ReplyParser::Event::Kind;
    const ReplyAction action = classify(ev);
    if (ev.kind == Kind::Show) {
        FUZZ_CHECK(ev.payload != nullptr);
        FUZZ_CHECK(ev.length >= 1 && ev.length <= 255);
        FUZZ_CHECK(ev.payload[ev.length] == 0);
        if (ev.code == msg::WhoAreYou) FUZZ_CHECK(ev.length == ReplyParser::kIdentityPayload);
        const wxString text = reply_text::forPayload(action, ev);
        switch (action) {
        case ReplyAction::RxData: FUZZ_CHECK(text.length() == 6 * ev.length + 1); break;
        case ReplyAction::Crc: FUZZ_CHECK(text.length() == 14 + 6 * ev.length + 1); break;
        case ReplyAction::Identity:
        case ReplyAction::Firmware: FUZZ_CHECK(text.EndsWith("\n")); break;
        case ReplyAction::BoardText:
            FUZZ_CHECK(text.length() <= strnlen(reinterpret_cast<const char*>(ev.payload), ev.length));
            break;
        default: FUZZ_CHECK(!"a payload frame classified as a status reply");
        }
    } else if (ev.kind == Kind::Dispatch) {
        reply_text::forStatusReply(action, true);
        reply_text::forStatusReply(action, false);
    } else {
        FUZZ_CHECK(action == ReplyAction::None);
    }
}

void collect(ReplyParser& parser, uint8_t b, std::vector<Frame>& out, bool withTexts) {
    const ReplyParser::Event ev = parser.step(b);
    if (ev.kind == ReplyParser::Event::Kind::None) return;
    if (withTexts) checkTexts(ev);
    Frame f{ev.kind, ev.code, {}};
    if (ev.payload) f.payload.assign(ev.payload, ev.payload + ev.length);
    out.push_back(std::move(f));
}

void drain(ReceiveBuffer& ring, ReplyParser& parser, size_t n, std::vector<Frame>& out) {
    uint8_t b = 0;
    for (size_t i = 0; i < n; ++i) {
        FUZZ_CHECK(ring.pop(b) == 1);
        collect(parser, b, out, false);
    }
}

// Moves the ring's read and write positions to `offset`, so that short inputs wrap too.
void turnRing(ReceiveBuffer& ring, size_t offset) {
    uint8_t b = 0;
    for (size_t i = 0; i < offset; ++i) {
        FUZZ_CHECK(ring.pushByte(0x7E) == 1);
        FUZZ_CHECK(ring.pop(b) == 1);
    }
}

uint32_t fnv1a(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Board texts are decoded in the locale's multibyte encoding.
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Reference: every byte straight into the parser.
    ReplyParser direct;
    std::vector<Frame> expected;
    for (size_t i = 0; i < size; ++i) collect(direct, data[i], expected, true);

    // The poll: reads of at most 255 bytes, each pushed whole and emptied at once.
    Choices choose(fnv1a(data, size));
    ReplyParser polled;
    ReceiveBuffer ring(kRingSize);
    turnRing(ring, choose.next(kRingSize));
    std::vector<Frame> got;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(kPollChunk, size - at);
        FUZZ_CHECK(ring.push(data + at, n) == n);
        drain(ring, polled, ring.available(), got);
        FUZZ_CHECK(ring.isEmpty());
        at += n;
    }
    FUZZ_CHECK(got == expected);

    // Ragged reads and partial drains, so the ring wraps at every position.
    ReplyParser ragged;
    ReceiveBuffer ring2(kRingSize);
    turnRing(ring2, choose.next(kRingSize));
    got.clear();
    size_t at = 0;
    while (at < size || !ring2.isEmpty()) {
        if (at < size && choose.next(2) == 0) {
            const size_t n = std::min<size_t>(1 + choose.next(kPollChunk), size - at);
            const size_t room = ring2.freeSpace();
            const size_t pushed = ring2.push(data + at, n);
            FUZZ_CHECK(pushed == (n <= room ? n : 0));
            at += pushed;
        } else {
            drain(ring2, ragged, std::min<size_t>(ring2.available(), 1 + choose.next(300)), got);
        }
    }
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(ragged.state() == direct.state() && polled.state() == direct.state());
    return 0;
}
