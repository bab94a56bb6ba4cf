// CRC-32 with the zlib polynomial (reflected 0xEDB88320, initial and final value 0xFFFFFFFF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// CRC-32 of `size` bytes at `data`; crc32("123456789") is 0xCBF43926.
uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace sim
