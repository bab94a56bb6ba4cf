// The exception-free hex conversion against the standard one it stands in for:
// same value, and NoDigit / OutOfRange exactly where std::stoi(text, nullptr, 16) throws.
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "core/transfer/hex_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HexValue got = parseHexValue(text.c_str());
    HexValue want;
    try {
        want.value = std::stoi(text, nullptr, 16);
        want.status = HexValue::Ok;
    } catch (const std::invalid_argument&) {
        want.status = HexValue::NoDigit;
    } catch (const std::out_of_range&) {
        want.status = HexValue::OutOfRange;
    }
    FUZZ_CHECK(got.status == want.status);
    if (got.ok()) FUZZ_CHECK(got.value == want.value);
    return 0;
}
