/*
 * Finds RTCM 3 frames in a byte stream that arrives in arbitrary pieces. feed() appends to a
 * buffer and scan() walks it, taking a whole frame when the checksum matches and otherwise giving
 * up one byte and trying again. An incomplete frame stays buffered for the next feed(), until
 * finish() makes scan() treat it as ordinary bytes.
 */
#include "core/receive/rtcm3.h"

#include <array>

namespace rtcm3 {
namespace {

constexpr uint32_t kPolynomial = 0x1864CFB;

std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            // The polynomial has bit 24 set itself, so the XOR also clears the bit just shifted
            // out.
            if (crc & 0x1000000) crc ^= kPolynomial;
        }
        table[i] = crc & 0xFFFFFF;
    }
    return table;
}

const std::array<uint32_t, 256> kTable = makeTable();

}  // namespace

uint32_t crc24q(const uint8_t* data, size_t size, uint32_t crc) {
    for (size_t i = 0; i < size; ++i)
        crc = ((crc << 8) & 0xFFFFFF) ^ kTable[((crc >> 16) ^ data[i]) & 0xFF];
    return crc;
}

void Scanner::feed(const uint8_t* data, size_t size) {
    if (size == 0) return;
    buffer_.insert(buffer_.end(), data, data + size);
    scan(false);
}

void Scanner::finish() { scan(true); }

void Scanner::scan(bool final) {
    const uint8_t* b = buffer_.data();
    const size_t size = buffer_.size();
    size_t at = 0;
    while (at < size) {
        // A preamble whose next byte (when there) has the reserved bits clear.
        if (b[at] != kPreamble || (at + 1 < size && (b[at + 1] & 0xFC) != 0)) {
            ++otherBytes_;
            ++at;
            continue;
        }
        size_t total = kHeaderBytes;
        // Until the three header bytes are there, total stays 3 and the check below waits for
        // more. Length bytes 0x01 0x02 mean a payload of 258 and a total of 264.
        if (size - at >= kHeaderBytes)
            total += ((size_t(b[at + 1]) & 0x03) << 8 | b[at + 2]) + kCrcBytes;
        if (size - at < total) {
            if (!final) break;
            ++otherBytes_;  // cut off by the end of the stream
            ++at;
            continue;
        }
        const uint8_t* frame = b + at;
        const size_t payload = total - kHeaderBytes - kCrcBytes;
        const uint8_t* end = frame + kHeaderBytes + payload;
        const uint32_t sent = uint32_t(end[0]) << 16 | uint32_t(end[1]) << 8 | end[2];
        if (crc24q(frame, kHeaderBytes + payload) == sent) {
            // Twelve bits across two bytes: 0x3E then 0xD0 gives 0x3ED, which is 1005.
            const unsigned number =
                payload >= 2 ? unsigned(frame[3]) << 4 | unsigned(frame[4]) >> 4 : 0;
            ++byNumber_[number];
            ++goodFrames_;
            goodBytes_ += total;
            at += total;
            continue;
        }
        const uint64_t position = consumed_ + at;
        // Positions count from the start of the stream, so the mark survives buffer trimming. A
        // failure at 100 with total 50 sets it to 150; another at 120 is neither counted nor moves
        // the mark.
        if (position >= failedUntil_) {
            ++crcFailures_;
            failedUntil_ = position + total;
        }
        ++otherBytes_;
        ++at;
    }
    // Erased only after the loop, since b and frame point into this buffer.
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
    consumed_ += at;
}

}  // namespace rtcm3
