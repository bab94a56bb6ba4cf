// RTCM 3 transport frames in a byte stream: preamble 0xD3, 6 reserved bits (zero), a 10-bit
// payload length, the payload (its first 12 bits the message number), then a CRC-24Q over all
// that, most significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace rtcm3 {

inline constexpr uint8_t kPreamble = 0xD3;
inline constexpr size_t kHeaderBytes = 3;
inline constexpr size_t kCrcBytes = 3;
inline constexpr size_t kMaxPayload = 1023;
inline constexpr size_t kMaxFrame = kHeaderBytes + kMaxPayload + kCrcBytes;

// CRC-24Q (polynomial 0x1864CFB, initial 0, no reflection, no final XOR) of `size` bytes,
// continuing from `crc`. Returns the 24-bit value.
uint32_t crc24q(const uint8_t* data, size_t size, uint32_t crc = 0);

// Finds the frames in bytes that come in pieces of any size, a frame split over as many pieces
// as it likes. A frame counts as good when its CRC matches; a frame-shaped run whose CRC does
// not match is one CRC failure, and scanning goes on at its second byte (a false preamble in
// noise must not hide the frame right behind it). Frame-shaped runs that start inside a failed
// one are not counted as failures again. Every byte fed ends up in a good frame, among the
// other bytes, or (until more bytes or finish()) pending.
class Scanner {
public:
    void feed(const uint8_t* data, size_t size);
    // No more bytes will come: a frame still waiting for its end is not a frame, and what is
    // behind its preamble is scanned again.
    void finish();

    uint64_t goodFrames() const { return goodFrames_; }
    // Good frames by message number (a payload shorter than two bytes counts as number 0).
    const std::map<unsigned, uint64_t>& byNumber() const { return byNumber_; }
    uint64_t crcFailures() const { return crcFailures_; }
    uint64_t goodBytes() const { return goodBytes_; }
    // Bytes in no good frame: noise, and the bytes of frames whose CRC failed.
    uint64_t otherBytes() const { return otherBytes_; }
    size_t pendingBytes() const { return buffer_.size(); }

private:
    void scan(bool final);

    std::vector<uint8_t> buffer_;  // at most one unfinished frame's bytes between calls
    uint64_t consumed_ = 0;        // stream position of buffer_[0]
    uint64_t failedUntil_ = 0;     // stream position where the last failed frame ends
    uint64_t goodFrames_ = 0, crcFailures_ = 0, goodBytes_ = 0, otherBytes_ = 0;
    std::map<unsigned, uint64_t> byNumber_;
};

}  // namespace rtcm3
