// A fixed-capacity byte ring between the serial port and the reply parser.
// Storage is allocated once by the constructor; no operation allocates or throws afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class ReceiveBuffer {
public:
    explicit ReceiveBuffer(size_t capacity);
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // Stores all n bytes and returns n, or stores nothing and returns 0 when fewer than n
    // bytes are free. A push of 0 bytes returns 0.
    size_t push(const uint8_t* src, size_t n);
    // 1 and the oldest byte in `out`; 0 when empty (out untouched).
    size_t pop(uint8_t& out);
    size_t available() const { return count_; }
    // 1 when stored, 0 when full.
    size_t pushByte(uint8_t byte);
    // 1 when n bytes were moved to dst; 0 when fewer than n are held (nothing moved).
    size_t popBlock(uint8_t* dst, size_t n);
    size_t freeSpace() const { return capacity_ - count_; }
    bool isFull() const { return count_ == capacity_; }
    bool isEmpty() const { return count_ == 0; }
    // Discards the bytes; the next byte is stored at the start of the storage.
    void clear();
    size_t capacity() const { return capacity_; }

private:
    void store(uint8_t byte);
    uint8_t take();

    std::unique_ptr<uint8_t[]> storage_;
    size_t write_ = 0;  // index of the next byte to store
    size_t read_ = 0;   // index of the next byte to take
    size_t last_;       // index of the last byte of the storage
    size_t capacity_;
    size_t count_ = 0;
};
