// The data file reader on any file, into the frame's 8448-byte data buffer, held against a
// plain reading of the file rule: every "0x" begins one value, its low 8 bits are one byte;
// an unreadable value or more values than the buffer holds refuse the file (count 0).
#include <vector>

#include "fuzz_support.h"
#include "core/transfer/data_file.h"

namespace {

// The bytes the file should give; false when it should be refused.
bool expectedBytes(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    for (const std::string& line : reference::lines(data, size)) {
        for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
            int value = 0;
            if (!reference::hexAt(line, at + 2, value) || out.size() == kDataBufferSize) return false;
            out.push_back(uint8_t(value));
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("data");
    // Heap buffer of the exact size, so a byte stored past the end is caught.
    static std::vector<uint8_t> buffer(kDataBufferSize);

    DataFile dataFile;
    dataFile.setPath(file.write(data, size));
    const uint8_t result = dataFile.read(buffer.data(), buffer.size());

    std::vector<uint8_t> expected;
    const bool readable = expectedBytes(data, size, expected);
    FUZZ_CHECK(result == (readable ? 0 : 1));
    if (!readable) {
        FUZZ_CHECK(dataFile.count() == 0);
        return 0;
    }
    FUZZ_CHECK(dataFile.count() == expected.size());
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), buffer.begin()));
    return 0;
}
