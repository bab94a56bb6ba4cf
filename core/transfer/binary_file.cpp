#include "core/transfer/binary_file.h"

#include <cstdio>
#include <cstring>

#include "core/link/command_frame.h"
#include "core/link/io_device.h"
#include "core/link/serial.h"
#include "core/transfer/file_path.h"

namespace {

// Closes the file on every way out of flash.
struct File {
    explicit File(const std::filesystem::path& path) : handle(openForReading(path)) {}
    ~File() {
        if (handle) std::fclose(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::FILE* handle;
};

// Length of an open file, from the position of its end; false when it cannot be taken.
bool fileLength(std::FILE* f, uint64_t& length) {
#if defined(_WIN32)
    if (_fseeki64(f, 0, SEEK_END) != 0) return false;
    const long long end = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    const long long end = ftello(f);
#endif
    if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    // A folder opens and even has an end, but cannot be read.
    if (std::getc(f) == EOF && std::ferror(f)) return false;
    if (std::fseek(f, 0, SEEK_SET) != 0) return false;
    length = uint64_t(end);
    return true;
}

// One raw handshake byte; true when it arrived and is the expected one.
bool awaitByte(IODevice& device, uint8_t expected) {
    uint8_t answer = 0;
    return device.read(&answer, 1) == 1 && answer == expected;
}

}  // namespace

BinaryFile::~BinaryFile() = default;

bool BinaryFile::measureOpen(std::FILE* f) {
    uint64_t length = 0;
    if (!fileLength(f, length)) return false;
    size_ = length;
    blocks_ = uint16_t((length + msg::kFlashBlockSize - 1) / msg::kFlashBlockSize);
    remainder_ = uint16_t(length % msg::kFlashBlockSize);
    return true;
}

uint8_t BinaryFile::measure() {
    if (path_.empty()) return 1;
    File file(path_);
    return (file.handle && measureOpen(file.handle)) ? 0 : 1;
}

uint8_t BinaryFile::flash(IODevice& device) {
    if (path_.empty()) return 1;
    // Measured again on the open file: a firmware rebuilt since the pick goes out whole.
    File file(path_);
    if (!file.handle || !measureOpen(file.handle) || !sizeAllowed()) return 1;
    try {
        // A late answer waiting at the port must not pass for FlashReady.
        uint8_t block[msg::kFlashBlockSize];
        for (size_t waiting; (waiting = device.available()) > 0;) {
            if (device.read(block, waiting < sizeof block ? waiting : sizeof block) == 0) break;
        }

        ArmCodeFlashReq announce;
        announce.setBlockCount(uint8_t(blocks_));
        if (announce.send(device)) return 1;

        for (uint16_t n = 0; n < blocks_; ++n) {
            if (!awaitByte(device, msg::FlashReady)) return 1;
            const bool last = n + 1 == blocks_;
            const size_t wanted = (last && remainder_ > 0) ? remainder_ : sizeof block;
            std::memset(block, 0, sizeof block);
            // A file cut short since it was measured: stop rather than send a wrong image.
            if (std::fread(block, 1, wanted, file.handle) != wanted) return 1;
            if (device.write(block, sizeof block) != sizeof block) return 1;
        }
        return awaitByte(device, msg::FlashDone) ? 0 : 1;
    } catch (const serial::Error&) {
        return 1;
    }
}
