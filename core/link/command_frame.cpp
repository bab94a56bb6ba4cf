#include "core/link/command_frame.h"

#include "core/link/io_device.h"

uint8_t CommandFrame::setPayload(const uint8_t* src, uint8_t n) {
    const uint8_t room = capacity_ > 3 ? uint8_t(capacity_ - 3) : 0;
    if (n > room) n = room;
    if (n > 0) std::memcpy(frame_ + 3, src, n);
    return n;
}

bool CommandFrame::send(IODevice& device) const {
    return device.write(frame_, total_) != total_;
}

bool CommandFrame::receive(IODevice& device) {
    // Longer answers would not fit the local area; none is received this way.
    if (total_ > kMaxReceiveLength) return true;
    uint8_t rx_buffer[kMaxReceiveLength] = {};
    if (device.read(rx_buffer, total_) != total_) return true;
    // Only the code is checked: the board's start and length bytes are taken on trust.
    if (rx_buffer[1] != frame_[1]) return true;
    if (total_ > 3) std::memcpy(frame_ + 3, rx_buffer + 3, size_t(total_ - 3));
    return false;
}

bool transferChunked(IODevice& device, FrameOf<3 + msg::kChunkSize>& chunk, uint8_t chunkCode,
                     const uint8_t* block, uint32_t size, CommandFrame& ack) {
    chunk.frame_[1] = chunkCode;
    uint32_t remaining = size;
    uint8_t step = msg::kChunkSize;
    while (remaining != 0) {
        if (remaining <= step) step = uint8_t(remaining);
        chunk.setTotalLength(uint8_t(step + 3));
        chunk.frame_[2] = step;
        chunk.setPayload(block, step);
        if (chunk.send(device)) return true;
        if (ack.receive(device)) return true;
        block += step;
        remaining -= step;
    }
    return false;
}
