// RTCM 3 scanner: bytes fed in pieces of random size, then finish(), held against a reference
// written here from the frame rules, over the whole stream at once and with a bitwise CRC.
// Half the inputs are read as a recipe (good frames, frames with a bad CRC, noise), so the
// fuzzer reaches good frames without guessing 24-bit CRCs.
#include <algorithm>
#include <map>
#include <vector>

#include "core/receive/rtcm3.h"
#include "fuzz_support.h"

namespace {

uint32_t bitwiseCrc24q(const uint8_t* data, size_t size) {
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

struct Expected {
    std::map<unsigned, uint64_t> good;
    uint64_t failures = 0, other = 0, goodBytes = 0;
};

// A frame at `at` is D3, a byte whose top six bits are 0, a length byte, the payload and three
// CRC bytes, all inside the stream. Where one is whole and its CRC right it is taken; where
// its CRC is wrong it is a failure (unless it starts inside the last failure) and the next
// byte is looked at; a byte that begins no whole frame is another byte.
Expected scanWhole(const std::vector<uint8_t>& s) {
    Expected e;
    size_t failedEnd = 0;
    size_t at = 0;
    while (at < s.size()) {
        size_t left = s.size() - at;
        if (s[at] == 0xD3 && left >= 6 && s[at + 1] < 4) {
            size_t length = size_t(s[at + 1]) * 256 + s[at + 2];
            if (left >= length + 6) {
                uint32_t crc = bitwiseCrc24q(&s[at], length + 3);
                uint32_t sent = (uint32_t(s[at + length + 3]) << 16) +
                                (uint32_t(s[at + length + 4]) << 8) + s[at + length + 5];
                if (crc == sent) {
                    unsigned number = length >= 2 ? s[at + 3] * 16u + s[at + 4] / 16u : 0u;
                    e.good[number] += 1;
                    e.goodBytes += length + 6;
                    at += length + 6;
                    continue;
                }
                if (at >= failedEnd) {
                    e.failures += 1;
                    failedEnd = at + length + 6;
                }
            }
        }
        e.other += 1;
        at += 1;
    }
    return e;
}

// Recipe: each step's first byte picks a good frame, a frame with a bad CRC, or noise; its
// next bytes give the length and the content.
std::vector<uint8_t> fromRecipe(const uint8_t* data, size_t size) {
    std::vector<uint8_t> s;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t kind = data[at] % 3;
        const size_t length = data[at + 1] % 64 + (data[at] & 0x80 ? 256 : 0);
        at += 2;
        const size_t take = std::min(length, size - at);
        if (kind == 2) {
            s.insert(s.end(), data + at, data + at + take);
        } else {
            std::vector<uint8_t> f = {0xD3, uint8_t(take >> 8), uint8_t(take & 0xFF)};
            f.insert(f.end(), data + at, data + at + take);
            uint32_t crc = bitwiseCrc24q(f.data(), f.size()) ^ (kind == 1 ? 0x000100u : 0u);
            f.push_back(uint8_t(crc >> 16));
            f.push_back(uint8_t(crc >> 8));
            f.push_back(uint8_t(crc));
            s.insert(s.end(), f.begin(), f.end());
        }
        at += take;
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> stream =
        data[0] & 1 ? fromRecipe(data + 1, size - 1) : std::vector<uint8_t>(data + 1, data + size);
    const Expected expected = scanWhole(stream);

    Choices choose(uint32_t(size) * 2654435761u ^ data[0]);
    rtcm3::Scanner scanner;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>(choose.next(300), stream.size() - at);
        scanner.feed(stream.data() + at, n);
        at += n;
        FUZZ_CHECK(scanner.goodBytes() + scanner.otherBytes() + scanner.pendingBytes() == at);
        FUZZ_CHECK(scanner.pendingBytes() <= rtcm3::kMaxFrame);
    }
    scanner.finish();
    FUZZ_CHECK(scanner.pendingBytes() == 0);
    FUZZ_CHECK(scanner.byNumber() == expected.good);
    FUZZ_CHECK(scanner.crcFailures() == expected.failures);
    FUZZ_CHECK(scanner.otherBytes() == expected.other);
    FUZZ_CHECK(scanner.goodBytes() == expected.goodBytes);
    return 0;
}
