// Small seeded generator: the same seed gives the same bytes on every machine and every run.
#pragma once

#include <cstdint>

namespace sim {

class Prng {
public:
    Prng() = default;
    explicit Prng(uint64_t seed) : state_(seed) {}

    // splitmix64: good enough for invented content, and no library whose sequence may change.
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint8_t byte() { return uint8_t(next() >> 56); }
    uint16_t word() { return uint16_t(next() >> 48); }

private:
    uint64_t state_ = 1;
};

}  // namespace sim
