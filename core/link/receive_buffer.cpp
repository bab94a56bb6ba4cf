/*
 * Keeps bytes in arrival order by moving a write and a read index round one array; count_ tells
 * full from empty, since the indices are equal in both cases.
 */
#include "core/link/receive_buffer.h"

ReceiveBuffer::ReceiveBuffer(size_t capacity)
    : storage_(new uint8_t[capacity > 0 ? capacity : 1]()),
      last_(capacity > 0 ? capacity - 1 : 0),
      capacity_(capacity) {}

// Callers check for room first: on a full ring this would overwrite the oldest byte.
void ReceiveBuffer::store(uint8_t byte) {
    storage_[write_] = byte;
    ++count_;
    // With capacity 4, last_ is 3 and the index runs 0, 1, 2, 3, 0.
    write_ = write_ == last_ ? 0 : write_ + 1;
}

uint8_t ReceiveBuffer::take() {
    const uint8_t byte = storage_[read_];
    --count_;
    read_ = read_ == last_ ? 0 : read_ + 1;
    return byte;
}

size_t ReceiveBuffer::push(const uint8_t* src, size_t n) {
    if (n == 0 || n > freeSpace()) return 0;
    for (size_t i = 0; i < n; ++i) store(src[i]);
    return n;
}

size_t ReceiveBuffer::pushByte(uint8_t byte) {
    if (isFull()) return 0;
    store(byte);
    return 1;
}

size_t ReceiveBuffer::pop(uint8_t& out) {
    if (isEmpty()) return 0;
    out = take();
    return 1;
}

size_t ReceiveBuffer::popBlock(uint8_t* dst, size_t n) {
    if (n > count_) return 0;
    for (size_t i = 0; i < n; ++i) dst[i] = take();
    return 1;
}

void ReceiveBuffer::clear() {
    write_ = 0;
    read_ = 0;
    count_ = 0;
}
