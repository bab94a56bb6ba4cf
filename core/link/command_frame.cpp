/*
 * Moves frames over the device and splits larger blocks into acknowledged chunks. The frame's
 * total length, not its length byte, decides how many bytes are written or read. sendChunks holds
 * the chunk loop, and transferChunked wraps it with no hooks and inverts its result.
 */
#include "core/link/command_frame.h"

#include "core/link/exchanges.h"
#include "core/link/io_device.h"

uint8_t CommandFrame::setPayload(const uint8_t* src, uint8_t n) {
    // Three bytes are kept for the header: a 131-byte chunk frame has room for 128, a 2-byte frame
    // for none.
    const uint8_t room = capacity_ > 3 ? uint8_t(capacity_ - 3) : 0;
    if (n > room) n = room;
    if (n > 0) std::memcpy(frame_ + 3, src, n);
    return n;
}

bool CommandFrame::send(IODevice& device) const {
    return device.write(frame_, total_) != total_;
}

bool CommandFrame::receive(IODevice& device) {
    Seen ignored;
    return receive(device, ignored);
}

bool CommandFrame::receive(IODevice& device, Seen& seen) {
    seen = Seen{};
    // Longer answers would not fit the local area; none is received this way.
    if (total_ > kMaxReceiveLength) return true;
    uint8_t rx_buffer[kMaxReceiveLength] = {};
    const size_t got = device.read(rx_buffer, total_);
    if (got >= 2) seen.code = rx_buffer[1];
    if (got != total_) return true;
    // Set before the code is compared, so a caller can tell a complete but wrong answer from a
    // short one.
    seen.whole = true;
    // Only the code is checked: the board's start and length bytes are taken on trust.
    if (rx_buffer[1] != frame_[1]) return true;
    if (total_ > 3) std::memcpy(frame_ + 3, rx_buffer + 3, size_t(total_ - 3));
    return false;
}

bool transferChunked(IODevice& device, FrameOf<3 + msg::kChunkSize>& chunk, uint8_t chunkCode,
                     const uint8_t* block, uint32_t size, CommandFrame& ack) {
    const TransferHooks none;
    Exchanges exchanges(device, none, size);
    return !sendChunks(exchanges, Step::None, chunk, chunkCode, block, size, ack);
}

bool sendChunks(Exchanges& exchanges, Step step, FrameOf<3 + msg::kChunkSize>& chunk,
                uint8_t chunkCode, const uint8_t* block, uint32_t size, CommandFrame& ack) {
    chunk.frame_[1] = chunkCode;
    uint32_t remaining = size;
    uint8_t length = msg::kChunkSize;
    while (remaining != 0) {
        // Only the last chunk can be shorter: 300 bytes go out as 128, 128 and 44, the last in a
        // 47-byte frame.
        if (remaining <= length) length = uint8_t(remaining);
        chunk.setTotalLength(uint8_t(length + 3));
        chunk.frame_[2] = length;
        chunk.setPayload(block, length);
        // The block advances only after an acknowledgement; a failure stops here, with the earlier
        // chunks already sent.
        if (!exchanges.exchange(step, chunk, ack, length)) return false;
        block += length;
        remaining -= length;
    }
    return true;
}
