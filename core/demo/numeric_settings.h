// The one rule that turns a typed digit string into a bounded setting.
#pragma once

#include <cstdint>
#include <string>

struct NumericLimits {
    uint32_t lower;
    uint32_t upper;
};

// Limits of the five numeric settings.
constexpr NumericLimits kHeaderLengthLimits{5, 254};
constexpr NumericLimits kDataLengthLimits{0, 8191};
constexpr NumericLimits kFrameCountLimits{0, 65535};
constexpr NumericLimits kVctcxoLimits{0, 1023};
constexpr NumericLimits kDeviationLimits{0, 4095};

// Reads the text as the C library's string-to-integer conversion does (leading digits; empty
// gives 0; too large for the integer type gives the largest integer) and clamps it to the limits.
uint32_t normalizeNumeric(const std::string& text, NumericLimits limits);
