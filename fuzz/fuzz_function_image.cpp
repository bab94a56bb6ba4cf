// The Function Image reader on any file: the picker's steps, readHeader then readBlock of both
// blocks into the frame's two 65536-word buffers, held against a plain reading of the file
// rules. Where the reader refuses (result 1) only the refusal is compared.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "core/transfer/function_image.h"

namespace {

constexpr size_t kWords = 65536;

enum Field { NDb, Db1Ptr, Db1Len, Db1ChkHi, Db1ChkLo, Db2Ptr, Db2Len, Db2ChkHi, Db2ChkLo,
             ActivatePtr, ActivateLen, kFields };
const char* const kMarkers[kFields] = {
    "#define N_DB", "#define DB1_PTR", "#define DB1_LEN", "#define DB1_CHK_HI", "#define DB1_CHK_LO",
    "#define DB2_PTR", "#define DB2_LEN", "#define DB2_CHK_HI", "#define DB2_CHK_LO",
    "#define ACTIVATE_PTR", "#define ACTIVATE_LEN"};

struct Header {
    uint16_t field[kFields] = {};
    uint32_t db1Line = 0, db2Line = 0;
};

// False where the reader must refuse the file.
bool expectedHeader(const std::vector<std::string>& lines, Header& h) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (int f = 0; f < kFields; ++f) {
            const size_t at = line.find(kMarkers[f]);
            if (at == std::string::npos) continue;
            // The marker and exactly one character after it are skipped.
            const size_t rest = at + std::strlen(kMarkers[f]) + 1;
            if (rest > line.size()) return false;
            const size_t prefix = line.find("0x", rest);
            int value = 0;
            if (prefix == std::string::npos) continue;
            if (!reference::hexAt(line, prefix + 2, value)) return false;
            h.field[f] = uint16_t(value);
        }
        const uint32_t next = uint32_t(i + 2) & 0xFFFF;
        if (line.find("U16 db1 [DB1_LEN]") != std::string::npos) h.db1Line = next;
        if (line.find("U16 db2 [DB2_LEN]") != std::string::npos) h.db2Line = next;
    }
    return h.db1Line != 0 && h.db2Line != 0;
}

// The block's words, 0 where the file has too few; false where the reader must refuse.
bool expectedWords(const std::vector<std::string>& lines, uint32_t startLine, uint16_t count,
                   std::vector<uint16_t>& words) {
    words.assign(count, 0);
    size_t stored = 0;
    for (size_t i = startLine - 1; i < lines.size() && stored < count; ++i) {
        const std::string& line = lines[i];
        for (size_t at = line.find("0x"); at != std::string::npos && stored < count;
             at = line.find("0x", at + 2)) {
            int value = 0;
            if (!reference::hexAt(line, at + 2, value)) return false;
            words[stored++] = uint16_t(value);
        }
    }
    return true;
}

// True when the block was read.
bool checkBlock(FunctionImage& image, const std::vector<std::string>& lines, uint16_t startLine,
                uint16_t count, std::vector<uint16_t>& buffer) {
    const uint8_t result = image.readBlock(startLine, count, buffer.data());
    std::vector<uint16_t> words;
    const bool readable = expectedWords(lines, startLine, count, words);
    FUZZ_CHECK(result == (readable ? 0 : 1));
    if (readable) FUZZ_CHECK(std::equal(words.begin(), words.end(), buffer.begin()));
    return readable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file("fi");
    // Heap buffers of the exact size, so a word stored past the end is caught.
    static std::vector<uint16_t> data1(kWords), data2(kWords);

    FunctionImage image;
    image.setPath(file.write(data, size));
    const uint8_t header = image.readHeader();

    const std::vector<std::string> lines = reference::lines(data, size);
    FUZZ_CHECK(lines.size() < 65535);  // -max_len keeps inputs below the line limit
    Header want;
    const bool readable = expectedHeader(lines, want);
    FUZZ_CHECK(header == (readable ? 0 : 1));
    if (!readable) return 0;
    const uint16_t got[kFields] = {image.nDb(), image.db1Ptr(), image.db1Len(), image.db1ChkHi(),
                                   image.db1ChkLo(), image.db2Ptr(), image.db2Len(),
                                   image.db2ChkHi(), image.db2ChkLo(), image.activatePtr(),
                                   image.activateLen()};
    FUZZ_CHECK(std::equal(got, got + kFields, want.field));
    FUZZ_CHECK(image.db1Line() == want.db1Line && image.db2Line() == want.db2Line);

    image.setDb1Data(data1.data());
    const bool first = checkBlock(image, lines, image.db1Line(), image.db1Len(), data1);
    image.setDb2Data(data2.data());
    const bool second = checkBlock(image, lines, image.db2Line(), image.db2Len(), data2);
    // Load and Start go by this: an image with an unread block must never be uploaded.
    FUZZ_CHECK(image.readable() == (first && second));
    return 0;
}
