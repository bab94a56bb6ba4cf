// RTCM 3 frames the board passes on in RX RTCM: D3, six zero bits and a 10-bit payload length,
// the payload (message number in its first 12 bits), CRC-24Q of all that, high byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/prng.h"

namespace sim {

// CRC-24Q, bit by bit: polynomial 0x1864CFB, initial 0; crc24q("123456789") is 0xCDE703.
uint32_t crc24q(const uint8_t* data, size_t size);

// The next frame of the board's RTCM stream: message numbers 1005, 1077, 1087 and 1230 in
// turn (`index` picks), invented content from `prng`, and a frame length that is never a
// multiple of 255, so the RxData reply that ends it is always a short one. `corrupt` sends it
// with a wrong CRC. Returns the frame; its message number in `number`.
std::vector<uint8_t> rtcmFrame(uint64_t index, Prng& prng, bool corrupt, unsigned& number);

}  // namespace sim
