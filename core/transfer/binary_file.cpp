#include "core/transfer/binary_file.h"

#include <cstdio>
#include <cstring>

#include "core/link/command_frame.h"
#include "core/link/exchanges.h"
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

Outcome fileFailed() {
    Outcome o;
    o.kind = Outcome::Kind::FileFailed;
    return o;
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
    return flashTracked(device, TransferHooks()).ok() ? 0 : 1;
}

Outcome BinaryFile::flashTracked(IODevice& device, const TransferHooks& hooks) {
    if (path_.empty()) return fileFailed();
    // Measured again on the open file: a firmware rebuilt since the pick goes out whole.
    File file(path_);
    if (!file.handle || !measureOpen(file.handle) || !sizeAllowed()) return fileFailed();
    Exchanges x(device, hooks, blocks_);
    return x.run([&] {
        // A late answer waiting at the port must not pass for FlashReady.
        x.at(Step::Drain);
        uint8_t block[msg::kFlashBlockSize];
        size_t drained = 0;
        for (size_t waiting; (waiting = device.available()) > 0;) {
            // Still talking: not a bootloader waiting for a download.
            if (drained >= kMaxFlashDrainBytes) {
                x.fail(Outcome::Kind::BoardFailed);
                return;
            }
            const size_t got = device.read(block, waiting < sizeof block ? waiting : sizeof block);
            if (got == 0) break;
            drained += got;
        }

        ArmCodeFlashReq announce;
        announce.setBlockCount(uint8_t(blocks_));
        if (!x.proceed(Step::ArmCodeFlash) || !x.send(announce)) return;
        if (!x.awaitByte(msg::FlashReady)) return;
        x.finished(0);

        for (uint16_t n = 0; n < blocks_; ++n) {
            // Between two exchanges: the board has asked for this block and waits.
            if (!x.proceed(Step::FlashBlock)) return;
            const bool last = n + 1 == blocks_;
            const size_t wanted = (last && remainder_ > 0) ? remainder_ : sizeof block;
            std::memset(block, 0, sizeof block);
            // A file cut short since it was measured: stop rather than send a wrong image.
            if (std::fread(block, 1, wanted, file.handle) != wanted) {
                x.fail(Outcome::Kind::FileFailed);
                return;
            }
            if (!x.write(block, sizeof block)) return;
            if (!x.awaitByte(last ? msg::FlashDone : msg::FlashReady)) return;
            x.finished(1);
        }
    });
}
