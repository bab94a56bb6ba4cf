/*
 * Writes three sample files whose content comes from generators with fixed seeds. writeSamples
 * checks its argument, makes the folder and calls one writer per file; the writers share File,
 * which turns a failed open, write or close into an exception. sampleFirmware supplies both the
 * firmware file and, padded by builtInImage, the image the simulated board starts with.
 */
#include "sim/samples.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "sim/prng.h"
#include "sim/protocol.h"

namespace sim {
namespace {

constexpr size_t kFirmwareSize = 3000;
constexpr unsigned kPerLine = 16;

// Owns a stdio stream. close() is the step that reports lost output; the destructor only releases
// the stream when an exception passes by, so a writer must end with close().
class File {
public:
    explicit File(const std::string& path, const char* mode) : path_(path) {
        f_ = std::fopen(path.c_str(), mode);
        if (!f_) fail();
    }
    ~File() {
        if (f_) std::fclose(f_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    FILE* get() { return f_; }
    void close() {
        bool bad = std::ferror(f_) != 0;
        // fclose flushes what is still buffered and can fail where the writes did not, so it runs
        // even when `bad` is already set. f_ is cleared before fail() throws, or the destructor
        // would close the stream twice.
        bad = std::fclose(f_) != 0 || bad;
        f_ = nullptr;
        if (bad) fail();
    }

private:
    [[noreturn]] void fail() {
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    }
    std::string path_;
    FILE* f_ = nullptr;
};

// Words as initialiser lines, `kPerLine` a line.
void writeWords(FILE* f, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        bool lineEnd = (i + 1) % kPerLine == 0 || i + 1 == words.size();
        std::fprintf(f, "%s0x%04X%s", i % kPerLine == 0 ? "    " : "", words[i],
                     i + 1 == words.size() ? "\n" : (lineEnd ? ",\n" : ", "));
    }
}

void writeBlock(FILE* f, int n, uint16_t ptr, const std::vector<uint16_t>& words) {
    // 32 bits hold the largest block: 65535 words of 0xFFFF add up to 0xFFFE0001. A sum of 0x12345
    // is written as HI 0x0001 and LO 0x2345.
    uint32_t sum = 0;
    for (uint16_t w : words) sum += w;
    std::fprintf(f, "#define DB%d_PTR 0x%04X\n", n, ptr);
    std::fprintf(f, "#define DB%d_LEN 0x%04X\n", n, unsigned(words.size()));
    std::fprintf(f, "#define DB%d_CHK_HI 0x%04X\n", n, unsigned(sum >> 16));
    std::fprintf(f, "#define DB%d_CHK_LO 0x%04X\n\n", n, unsigned(sum & 0xFFFF));
    std::fprintf(f, "U16 db%d [DB%d_LEN] = {\n", n, n);
    writeWords(f, words);
    std::fprintf(f, "};\n\n");
}

void writeFunctionImage(const std::string& path, unsigned fiWords) {
    Prng prng(0x7316);
    std::vector<uint16_t> db1(fiWords), db2(fiWords);
    for (uint16_t& w : db1) w = prng.word();
    for (uint16_t& w : db2) w = prng.word();
    File file(path, "w");
    FILE* f = file.get();
    std::fprintf(f,
                 "/* Function Image for the KM7316B: an invented sample for the simulated board. */\n"
                 "/* Each block's checksum is the 32-bit sum of its words, split in two halves. */\n\n"
                 "#define N_DB 0x0002\n\n");
    writeBlock(f, 1, 0x0100, db1);
    writeBlock(f, 2, 0x4000, db2);
    std::fprintf(f, "#define ACTIVATE_PTR 0x0100\n#define ACTIVATE_LEN 0x0001\n");
    file.close();
}

void writeDataFile(const std::string& path, unsigned values) {
    Prng prng(0x9600);
    File file(path, "w");
    FILE* f = file.get();
    for (unsigned i = 0; i < values; ++i) {
        bool lineEnd = (i + 1) % kPerLine == 0 || i + 1 == values;
        std::fprintf(f, "0x%02X%s", prng.byte(), lineEnd ? ",\n" : ", ");
    }
    file.close();
}

void writeBinary(const std::string& path, const std::vector<uint8_t>& bytes) {
    File file(path, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file.get());
    file.close();
}

}  // namespace

std::vector<uint8_t> sampleFirmware() {
    static const char banner[] = "KM7316B ZERAVEL-22 script F03.01.02";
    // sizeof counts the terminating zero, so the image holds it too; the generated bytes follow up
    // to 3000.
    std::vector<uint8_t> bytes(banner, banner + sizeof banner);
    Prng prng(0xF03);
    while (bytes.size() < kFirmwareSize) bytes.push_back(prng.byte());
    return bytes;
}

std::vector<uint8_t> builtInImage() {
    std::vector<uint8_t> image = sampleFirmware();
    // Rounds up to whole blocks: (3000 + 511) / 512 is 6, so 3072 bytes, the last 72 zero.
    image.resize((image.size() + kFlashBlockSize - 1) / kFlashBlockSize * kFlashBlockSize, 0);
    return image;
}

SamplePaths writeSamples(const std::string& dir, unsigned fiWords, unsigned dataValues) {
    // A refused count leaves nothing on the disk, as the folder is made later.
    if (fiWords > kMaxFiWords)
        throw std::runtime_error("a block holds at most " + std::to_string(kMaxFiWords) + " words");
    // Never empty, which back() below relies on.
    std::string base = dir.empty() ? std::string(".") : dir;
    std::error_code error;
    std::filesystem::create_directories(base, error);
    if (error) throw std::runtime_error("cannot create " + base + ": " + error.message());
    if (base.back() != '/') base += '/';
    SamplePaths paths{base + "sample_fi.h", base + "sample_data.txt", base + "km7316b_F03.01.02.bin"};
    writeFunctionImage(paths.functionImage, fiWords);
    writeDataFile(paths.dataFile, dataValues);
    writeBinary(paths.firmware, sampleFirmware());
    return paths;
}

}  // namespace sim
