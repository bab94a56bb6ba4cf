// Fault injection and wire pacing of the simulated board, seen from a raw client.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "raw_client.h"

using namespace simtest;

namespace {

// General frame form: 7E, code 40, length 04, four payload bytes. The cases below read no reply to
// it; the next byte that reaches the client belongs to whatever is sent after it.
const Bytes kReflash = hex("7E 40 04 B0 07 F1 A5");

// Polls `done` for up to two seconds.
bool until(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    // The condition is tested before the clock, so one that already holds returns at once; a
    // condition that never holds ends in false, not in a hang.
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct FaultCase {
    const char* name;
    // Runs on default options before the board exists, because Bench starts its board in its
    // constructor; `check` then gets the running pair.
    std::function<void(sim::Options&)> set;
    std::function<void(Bench&)> check;
};

}  // namespace

TEST(Faults, EachOptionOnce) {
    const FaultCase cases[] = {
        {"silent after the first request", [](sim::Options& o) { o.silentAfter = 1; },
         [](Bench& b) {
             EXPECT_EQ(b.exchange(hex("7E 41 00"), 6), "7E 42 03 03 01 02");
             b.client->send(hex("7E 41 00"));
             EXPECT_EQ(toHex(b.client->drain(300)), "");
             EXPECT_TRUE(b.board.stats().silent);
         }},
        {"wrong acknowledgement", [](sim::Options& o) { o.wrongAck = 0x84; },
         [](Bench& b) {
             EXPECT_EQ(b.exchange(hex("7E 80 00"), 3), "7E 81 00");
             EXPECT_EQ(b.exchange(hex("7E 82 01 02"), 3), "7E 83 00");
             // An acknowledgement is normally the request code plus one, as 80 gives 81 and 82
             // gives 83 above. Only the request named in `wrongAck` deviates: 84 gets 86 instead
             // of 85.
             EXPECT_EQ(b.exchange(hex("7E 84 04 01 00 00 01"), 3), "7E 86 00");
         }},
        {"garbage before every frame", [](sim::Options& o) { o.garbage = 3; },
         [](Bench& b) {
             b.client->send(hex("7E 80 00"));
             // Three garbage bytes plus a three-byte frame make six; readAll also collects
             // anything extra, so a surplus byte fails the size check.
             Bytes got = b.client->readAll(6);
             // ASSERT leaves only this lambda: it guards the indexing below, and the remaining
             // cases still run.
             ASSERT_EQ(got.size(), 6u);
             for (int i = 0; i < 3; ++i) EXPECT_NE(got[i], 0x7E);
             EXPECT_EQ(toHex(Bytes(got.begin() + 3, got.end())), "7E 81 00");
         }},
        {"frames split over three writes", [](sim::Options& o) { o.splitMs = 40; },
         [](Bench& b) {
             auto t = Clock::now();
             EXPECT_EQ(b.exchange(hex("7E 41 00"), 6), "7E 42 03 03 01 02");
             // Three writes have two gaps between them, 2 x 40 ms = 80 ms.
             EXPECT_GE(msSince(t), 80.0);
             // Not 3, since a reader that wakes late can take two pieces in one read.
             EXPECT_GE(b.client->reads, 2);
         }},
        {"hang-up after two bytes", [](sim::Options& o) { o.hangupAfter = 2; },
         [](Bench& b) {
             EXPECT_EQ(b.exchange(hex("7E 80 00"), 2), "7E 81");
             EXPECT_TRUE(b.client->hungUp(1000));
             EXPECT_TRUE(b.board.stats().hungUp);
         }},
        {"FlashReady replaced by 0x11", [](sim::Options& o) { o.badReady = true; },
         [](Bench& b) {
             b.client->send(kReflash);
             EXPECT_EQ(b.exchange(hex("7E 39 01"), 1), "11");
         }},
        {"bootloader silent after one block", [](sim::Options& o) { o.flashSilentAfter = 1; },
         [](Bench& b) {
             b.client->send(kReflash);
             EXPECT_EQ(b.exchange(hex("7E 39 02"), 1), "12");
             b.client->send(Bytes(512, 0xA5));
             EXPECT_EQ(toHex(b.client->drain(300)), "");
             // The block was counted although no answer came, so the silence starts after
             // reception.
             EXPECT_EQ(b.board.stats().flashBlocks, 1u);
         }},
        {"stale bytes on entering the bootloader", [](sim::Options& o) { o.stale = 4; },
         [](Bench& b) {
             // The stale bytes equal the genuine ready byte, so they must be read off here;
             // otherwise the next exchange would pass on a leftover 12.
             EXPECT_EQ(b.answer(kReflash, 4), "12 12 12 12");
             EXPECT_EQ(b.exchange(hex("7E 39 01"), 1), "12");
         }},
        {"late duplicate acknowledgement", [](sim::Options& o) { o.lateDupAck = true; },
         [](Bench& b) {
             auto t = Clock::now();
             EXPECT_EQ(b.exchange(hex("7E 80 00"), 3), "7E 81 00");
             EXPECT_FALSE(b.board.stats().idle);  // the duplicate is still to go
             // Sent, and waiting unread on the host's side.
             EXPECT_TRUE(until([&] {
                 // One snapshot serves both conditions, so they describe the same moment; 3 is the
                 // length of the duplicate frame.
                 const sim::Stats s = b.board.stats();
                 return s.idle && s.unreadByHost == 3;
             }));
             EXPECT_EQ(toHex(b.client->read(3, 1000)), "7E 81 00");
             EXPECT_GE(msSince(t), 90.0);
             EXPECT_EQ(b.board.stats().unreadByHost, 0u);
             EXPECT_EQ(toHex(b.client->drain(200)), "");
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        c.set(o);
        // A fresh board for each case, so counters and faults never carry over.
        Bench b(o);
        c.check(b);
    }
}

// A paced exchange takes at least its wire time: request and answer, 10 bits a byte.
TEST(Pacing, ExchangesTakeTheirWireTime) {
    struct Case {
        const char* name;
        unsigned baud;
        Bytes request;
        size_t answerBytes;
        bool bootloader;
    } cases[] = {
        {"CRC at 2400 baud", 2400, hex("7E 43 00"), 7, false},
        {"flash block at 115200 baud", 115200, Bytes(512, 0x5A), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.baud = c.baud;
        o.startInBootloader = c.bootloader;
        Bench b(o);
        if (c.bootloader) {
            // The handshake is finished before the clock starts, so only the block and its
            // one-byte answer are timed.
            b.client->send(hex("7E 39 01"));
            ASSERT_EQ(b.client->read(1).size(), 1u);
        }
        auto t = Clock::now();
        b.client->send(c.request);
        EXPECT_EQ(b.client->read(c.answerBytes).size(), c.answerBytes);
        double ms = msSince(t);
        // CRC: (3 + 7) x 10 bits at 2400 baud is 41.7 ms; flash block: (512 + 1) x 10 at 115200 is
        // 44.5 ms.
        double wireMs = (c.request.size() + c.answerBytes) * 10 * 1000.0 / c.baud;
        std::printf("%s: %.2f ms, wire time %.2f ms\n", c.name, ms, wireMs);
        EXPECT_GE(ms, wireMs * 0.99);
    }
}

// A reader that stops reading fills the pty and blocks the board's writes: the wait shows as lag
// (what a real wire would have lost), while the pty itself loses nothing.
TEST(Pacing, SlowReaderShowsAsLag) {
    sim::Options o;
    o.rxWire = true;
    Bench b(o);
    const size_t length = 8000, frames = 30;  // 240 KB: more than the pty holds
    // The request carries 1F 40 = 8000 and 00 1E = 30, matching `length` and `frames`; change them
    // together or the totals below fail.
    b.client->send(hex("7E 8E 00 05 1F 40 00 1E 00 00 01 04 01 01 01 C3 0B 80 00"));
    // Nothing is read during this pause, which is what makes the board's writes block.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Bytes all = b.client->drain(300);
    size_t payload = 0;
    // Starts past the three-byte echo, and needs a whole header left before reading code and
    // length.
    for (size_t at = 3; at + 3 <= all.size();) {  // walk the frames after the echo
        size_t n = all[at + 2];
        // The length is a single byte, so 8000 bytes arrive spread over many 0x93 frames; other
        // codes are stepped over uncounted.
        if (all[at + 1] == 0x93) payload += n;
        at += 3 + n;
    }
    sim::Stats s = b.board.stats();
    std::printf("lag: %llu waits, max %.1f ms, total %.1f ms\n", (unsigned long long)s.lagEvents,
                s.maxLagMs, s.totalLagMs);
    // The client's count and the board's own must both reach 8000 x 30 = 240,000.
    EXPECT_EQ(payload, length * frames);
    EXPECT_EQ(s.rxPayloadBytes, length * frames);
    EXPECT_GT(s.lagEvents, 0u);
    EXPECT_GT(s.maxLagMs, 50.0);
}
