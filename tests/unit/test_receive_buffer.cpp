/*
 * Checks a fixed-capacity byte queue whose storage is used as a ring. Bytes go in singly or as
 * blocks and must come out in the order they were stored. Block calls are all or nothing: one that
 * does not fit, or asks for more than is held, changes nothing. The first tests pin the edges with
 * small hand-worked cases, and the last runs a long random mix of calls beside a std::deque that
 * says what each call must return.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "core/link/receive_buffer.h"

namespace {

// Drains the buffer: pop returns 0 once nothing is left, which ends the loop, so callers find it
// empty afterwards.
std::vector<uint8_t> popAll(ReceiveBuffer& buffer) {
    std::vector<uint8_t> out;
    uint8_t b = 0;
    while (buffer.pop(b)) out.push_back(b);
    return out;
}

TEST(ReceiveBuffer, BlockWrapsAcrossTheEndOfTheStorage) {
    ReceiveBuffer buffer(4);
    const uint8_t abc[] = {'A', 'B', 'C'};
    const uint8_t def[] = {'D', 'E', 'F'};
    ASSERT_EQ(buffer.push(abc, 3), 3u);
    EXPECT_EQ(popAll(buffer), (std::vector<uint8_t>{'A', 'B', 'C'}));
    ASSERT_EQ(buffer.push(def, 3), 3u);  // D in the last slot, E and F wrap
    EXPECT_EQ(buffer.freeSpace(), 1u);
    uint8_t out[3] = {};
    // popBlock answers 1 for success, not the number of bytes, whereas push returns the count
    // stored.
    EXPECT_EQ(buffer.popBlock(out, 3), 1u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{'D', 'E', 'F'}));
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(ReceiveBuffer, FullBufferRefusesAndKeepsItsBytes) {
    ReceiveBuffer buffer(1024);
    std::vector<uint8_t> bytes(1025);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);

    EXPECT_EQ(buffer.push(bytes.data(), 1025), 0u);  // too big: nothing stored
    EXPECT_TRUE(buffer.isEmpty());

    EXPECT_EQ(buffer.push(bytes.data(), 1024), 1024u);
    EXPECT_TRUE(buffer.isFull());
    EXPECT_EQ(buffer.freeSpace(), 0u);
    EXPECT_EQ(buffer.pushByte(0xEE), 0u);
    EXPECT_EQ(buffer.push(bytes.data(), 1), 0u);
    EXPECT_EQ(buffer.available(), 1024u);
    EXPECT_EQ(popAll(buffer), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 1024));
}

TEST(ReceiveBuffer, EmptyAndZeroSizedRequests) {
    ReceiveBuffer buffer(8);
    uint8_t out = 0x5A;
    EXPECT_EQ(buffer.pop(out), 0u);
    EXPECT_EQ(out, 0x5A);  // untouched

    const uint8_t one = 1;
    EXPECT_EQ(buffer.push(&one, 0), 0u);
    EXPECT_TRUE(buffer.isEmpty());
    // A block of zero bytes succeeds even on an empty buffer, while the zero-byte push above
    // returns 0, the same value as a refusal.
    EXPECT_EQ(buffer.popBlock(&out, 0), 1u);

    ASSERT_EQ(buffer.pushByte(7), 1u);
    uint8_t two[2] = {};
    EXPECT_EQ(buffer.popBlock(two, 2), 0u);  // only 1 held: nothing removed
    EXPECT_EQ(buffer.available(), 1u);
}

TEST(ReceiveBuffer, ClearStartsOverAtTheFrontOfTheStorage) {
    ReceiveBuffer buffer(4);
    const uint8_t abc[] = {1, 2, 3};
    buffer.push(abc, 3);
    uint8_t b;
    buffer.pop(b);
    // Two unread bytes remain here, with the read position already moved on; clear must drop both
    // bytes and reset the positions.
    buffer.clear();
    EXPECT_EQ(buffer.available(), 0u);
    EXPECT_EQ(buffer.freeSpace(), 4u);
    // With both positions back at the start, four bytes fit without wrapping.
    const uint8_t four[] = {9, 8, 7, 6};
    EXPECT_EQ(buffer.push(four, 4), 4u);
    EXPECT_EQ(popAll(buffer), (std::vector<uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(buffer.capacity(), 4u);
}

TEST(ReceiveBuffer, KeepsOrderOverManyWrapsLikeAQueue) {
    ReceiveBuffer buffer(37);  // not a power of two, so wraps land everywhere
    std::deque<uint8_t> model;
    // The fixed seed gives the same steps on each run, so a failure can be repeated.
    std::mt19937 random(7316);
    uint8_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        const size_t n = random() % 12;
        switch (random() % 3) {
            case 0: {
                std::vector<uint8_t> block(n);
                // The value advances even when the push is refused, so bytes kept from a refused
                // block would show up as a mismatch later.
                for (uint8_t& b : block) b = next++;
                const size_t stored = buffer.push(block.data(), n);
                // The subtraction cannot go below zero, since the model only grows by blocks that
                // fit in 37.
                if (n != 0 && n <= 37 - model.size()) {
                    ASSERT_EQ(stored, n);
                    model.insert(model.end(), block.begin(), block.end());
                } else {
                    ASSERT_EQ(stored, 0u);
                }
                break;
            }
            case 1: {
                uint8_t b = 0;
                ASSERT_EQ(buffer.pop(b), model.empty() ? 0u : 1u);
                if (!model.empty()) {
                    ASSERT_EQ(b, model.front());
                    model.pop_front();
                }
                break;
            }
            default: {
                std::vector<uint8_t> out(n);
                const bool enough = n <= model.size();
                ASSERT_EQ(buffer.popBlock(out.data(), n), enough ? 1u : 0u);
                // After a refusal the loop is skipped and the model keeps its bytes, as the buffer
                // must.
                for (size_t i = 0; enough && i < n; ++i) {
                    ASSERT_EQ(out[i], model.front());
                    model.pop_front();
                }
            }
        }
        ASSERT_EQ(buffer.available(), model.size());
        ASSERT_EQ(buffer.isFull(), model.size() == 37);
    }
}

}  // namespace
