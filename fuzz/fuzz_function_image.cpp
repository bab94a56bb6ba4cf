// The Function Image reader on any file: the picker's steps, readHeader then readBlock of both
// blocks into the frame's two 65536-word buffers.
#include <vector>

#include "fuzz_support.h"
#include "transfer/function_image.h"

namespace {
constexpr size_t kWords = 65536;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("fi");
    // Heap buffers of the exact size, so a word stored past the end is caught.
    static std::vector<uint16_t> data1(kWords), data2(kWords);

    FunctionImage image;
    image.setPath(file.write(data, size));
    const uint8_t header = image.readHeader();
    FUZZ_CHECK(header <= 1);
    if (header != 0) return 0;
    FUZZ_CHECK(image.db1Line() != 0 && image.db2Line() != 0);
    image.setDb1Data(data1.data());
    FUZZ_CHECK(image.readBlock(image.db1Line(), image.db1Len(), data1.data()) <= 1);
    image.setDb2Data(data2.data());
    FUZZ_CHECK(image.readBlock(image.db2Line(), image.db2Len(), data2.data()) <= 1);
    return 0;
}
