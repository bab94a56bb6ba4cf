// Board bytes -> receive buffer -> reply parser -> classify -> log texts, as the poll does.
// The frames the parser completes are held against a splitter written here from the frame
// rules, in the poll's reads and in ragged reads that wrap the ring at every position.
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

// Reference: the frame rules applied to the whole stream at once. A frame is 7E, code, length,
// then that many payload bytes; code 0F has no length byte and 14 payload bytes; a length of 0
// is a frame without payload. No checksum, no escaping: a 7E inside a payload is payload.
// Bytes outside a frame are dropped; a frame cut off by the end of the stream is not complete.
struct Reference {
    std::vector<Frame> frames;
    ReplyParser::State end = ReplyParser::State::WaitStart;  // where the last, cut frame stopped
};

Reference splitFrames(const uint8_t* data, size_t size) {
    using Kind = ReplyParser::Event::Kind;
    using State = ReplyParser::State;
    Reference ref;
    size_t at = 0;
    while (at < size) {
        if (data[at++] != 0x7E) continue;
        ref.end = State::WaitCode;
        if (at == size) break;
        const uint8_t code = data[at++];
        size_t length = 14;
        if (code != 0x0F) {
            ref.end = State::WaitLength;
            if (at == size) break;
            length = data[at++];
        }
        ref.end = State::Payload;
        if (size - at < length) break;
        ref.end = State::WaitStart;
        if (length == 0) {
            ref.frames.push_back({Kind::Dispatch, code, {}});
        } else {
            ref.frames.push_back({Kind::Show, code, {data + at, data + at + length}});
            at += length;
        }
    }
    return ref;
}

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
        case ReplyAction::BoardText: {
            const char* chars = reinterpret_cast<const char*>(ev.payload);
            FUZZ_CHECK(text.length() <= strnlen(chars, ev.length));
            break;
        }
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

void drain(ReceiveBuffer& ring, ReplyParser& parser, size_t n, std::vector<Frame>& out,
           bool withTexts) {
    uint8_t b = 0;
    for (size_t i = 0; i < n; ++i) {
        FUZZ_CHECK(ring.pop(b) == 1);
        collect(parser, b, out, withTexts);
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
    const Reference expected = splitFrames(data, size);

    // The poll: reads of at most 255 bytes, each pushed whole and emptied at once.
    Choices choose(fnv1a(data, size));
    ReplyParser polled;
    ReceiveBuffer ring(kRingSize);
    turnRing(ring, choose.next(kRingSize));
    std::vector<Frame> got;
    for (size_t at = 0; at < size;) {
        const size_t n = std::min(kPollChunk, size - at);
        FUZZ_CHECK(ring.push(data + at, n) == n);
        drain(ring, polled, ring.available(), got, true);
        FUZZ_CHECK(ring.isEmpty());
        at += n;
    }
    FUZZ_CHECK(got == expected.frames);
    FUZZ_CHECK(polled.state() == expected.end);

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
            drain(ring2, ragged, std::min<size_t>(ring2.available(), 1 + choose.next(300)), got,
                  false);
        }
    }
    FUZZ_CHECK(got == expected.frames);
    FUZZ_CHECK(ragged.state() == expected.end);
    return 0;
}
