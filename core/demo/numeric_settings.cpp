#include "core/demo/numeric_settings.h"

#include <cstdlib>

uint32_t normalizeNumeric(const std::string& text, NumericLimits limits) {
    // strtol gives 0 for no digits and LONG_MAX / LONG_MIN when out of range.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 0 || static_cast<unsigned long>(value) < limits.lower) return limits.lower;
    if (static_cast<unsigned long>(value) > limits.upper) return limits.upper;
    return static_cast<uint32_t>(value);
}
