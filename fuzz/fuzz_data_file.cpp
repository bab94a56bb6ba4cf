// The data file reader on any file, into the frame's 8448-byte data buffer.
#include <vector>

#include "fuzz_support.h"
#include "transfer/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("data");
    // Heap buffer of the exact size, so a byte stored past the end is caught.
    static std::vector<uint8_t> buffer(kDataBufferSize);

    DataFile dataFile;
    dataFile.setPath(file.write(data, size));
    const uint8_t result = dataFile.read(buffer.data(), buffer.size());
    FUZZ_CHECK(result <= 1);
    if (result != 0) FUZZ_CHECK(dataFile.count() == 0);
    FUZZ_CHECK(dataFile.count() <= kDataBufferSize);
    return 0;
}
