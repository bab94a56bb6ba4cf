/*
 * Builds RTCM 3 frames with their CRC-24Q. rtcmFrame takes the message kind from the index and
 * draws length and content from the caller's generator, so the same generator state gives the same
 * frame. The sum from crc24q covers header and payload and goes on the end.
 */
#include "sim/rtcm.h"

#include "sim/protocol.h"

namespace sim {
namespace {

struct Message {
    unsigned number;
    size_t shortest, longest;  // payload bytes
};

// A station's position, two observation messages (long enough to span several RxData
// replies now and then) and the code-phase biases.
constexpr Message kMessages[] = {{1005, 19, 19}, {1077, 120, 700}, {1087, 60, 400}, {1230, 6, 12}};

}  // namespace

uint32_t crc24q(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

std::vector<uint8_t> rtcmFrame(uint64_t index, Prng& prng, bool corrupt, unsigned& number) {
    const Message& m = kMessages[index % (sizeof kMessages / sizeof kMessages[0])];
    number = m.number;
    size_t length = m.shortest + size_t(prng.next() % (m.longest - m.shortest + 1));
    // The whole frame is length + 6 bytes: 3 of header, 3 of CRC. A length of 249 would make 255,
    // so it becomes 250 and the frame 256.
    if ((length + 6) % kMaxRxPayload == 0) ++length;
    std::vector<uint8_t> f = {0xD3, uint8_t(length >> 8), uint8_t(length & 0xFF)};
    f.push_back(uint8_t(m.number >> 4));
    f.push_back(uint8_t((m.number & 0x0F) << 4 | (prng.byte() & 0x0F)));
    while (f.size() < 3 + length) f.push_back(prng.byte());
    uint32_t crc = crc24q(f.data(), f.size());
    if (corrupt) crc ^= 0x000001;
    f.push_back(uint8_t(crc >> 16));
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    return f;
}

}  // namespace sim
