/*
 * Loads a firmware file into memory and sends it to the board's bootloader block by block. read()
 * measures the file, checks the size and fills bytes_, setting held_ only when all of that worked;
 * flashHeld() refuses to run without it. The transfer drains old input, announces the block count,
 * then sends each block only after the board's answer to the step before. Failures before the
 * transfer leave their reason in refusal_, while the transfer itself reports through Outcome.
 */
#include "core/transfer/binary_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/link/command_frame.h"
#include "core/link/exchanges.h"
#include "core/link/io_device.h"
#include "core/link/serial.h"
#include "core/transfer/file_path.h"

namespace {

// Closes the file on every way out of flash.
struct File {
    File(const std::filesystem::path& path, std::string& why)
        : handle(openForReading(path, UINT64_MAX, &why)) {}
    ~File() {
        if (handle) std::fclose(handle);
    }
    // Not copyable, since two owners would close the same handle twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    std::FILE* handle;
};

// Length of an open file, from the position of its end; false when it cannot be taken.
bool fileLength(std::FILE* f, uint64_t& length) {
#if defined(_WIN32)
    // The 64-bit calls are needed because long has 32 bits on Windows.
    if (_fseeki64(f, 0, SEEK_END) != 0) return false;
    const long long end = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    const long long end = ftello(f);
#endif
    // Back to the start before the trial read below, which at the end of the file would prove
    // nothing. An empty file passes that read, because getc then reports EOF without an error.
    if (end < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    // A folder opens and even has an end, but cannot be read.
    if (std::getc(f) == EOF && std::ferror(f)) return false;
    // Puts back the byte the trial read consumed, so read() gets the file from its first byte.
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
    // Rounds up: a length one byte over a block gives two blocks and a remainder of 1, and an
    // exact multiple gives a remainder of 0.
    blocks_ = uint16_t((length + msg::kFlashBlockSize - 1) / msg::kFlashBlockSize);
    remainder_ = uint16_t(length % msg::kFlashBlockSize);
    return true;
}

uint8_t BinaryFile::measure() {
    if (path_.empty()) return 1;
    refusal_.clear();
    File file(path_, refusal_);
    if (!file.handle) return 1;
    if (measureOpen(file.handle)) return 0;
    refusal_ = "its length cannot be taken";
    return 1;
}

uint8_t BinaryFile::read() {
    // Cleared before anything can fail, so a failed read never leaves the previous file's bytes
    // ready to be flashed.
    held_ = false;
    bytes_.clear();
    if (path_.empty()) return 1;
    refusal_.clear();
    File file(path_, refusal_);
    if (!file.handle) return 1;
    if (!measureOpen(file.handle)) {
        refusal_ = "its length cannot be taken";
        return 1;
    }
    // Checked before the buffer is allocated, so the allocation follows a size already accepted.
    if (!sizeAllowed()) {
        refusal_ = size_ == 0 ? "empty" : "larger than " + std::to_string(kMaxFirmwareBytes) + " bytes";
        return 1;
    }
    try {
        // One byte more than measured: a file that grew since is caught, not cut.
        bytes_.resize(size_t(size_) + 1);
    } catch (const std::bad_alloc&) {
        refusal_ = "not enough memory to read it";
        return 1;
    }
    const size_t got = std::fread(bytes_.data(), 1, bytes_.size(), file.handle);
    // For a measured 1000 bytes, 1001 are requested: a file that grew yields 1001, one that shrank
    // yields fewer, and only exactly 1000 is accepted.
    if (got != size_) {
        bytes_.clear();
        refusal_ = "it changed while it was read";
        return 1;
    }
    bytes_.resize(got);
    held_ = true;
    return 0;
}

uint8_t BinaryFile::flash(IODevice& device) {
    return flashTracked(device, TransferHooks()).ok() ? 0 : 1;
}

// Reads the file afresh on each call, replacing whatever was held; flashHeld() sends the held
// bytes without touching the disk.
Outcome BinaryFile::flashTracked(IODevice& device, const TransferHooks& hooks) {
    if (read() != 0) return fileFailed();
    return flashHeld(device, hooks);
}

Outcome BinaryFile::flashHeld(IODevice& device, const TransferHooks& hooks) const {
    if (!held_ || bytes_.empty()) return fileFailed();
    Exchanges x(device, hooks, blocks_);
    return x.run([&] {
        // A late answer waiting at the port must not pass for FlashReady.
        x.at(Step::Drain);
        // Serves twice: as a bin for drained input here, and as the outgoing block in the loop
        // below.
        uint8_t block[msg::kFlashBlockSize];
        size_t drained = 0;
        for (size_t waiting; (waiting = device.available()) > 0;) {
            // Still talking: not a bootloader waiting for a download.
            if (drained >= kMaxFlashDrainBytes) {
                x.fail(Outcome::Kind::BoardFailed);
                return;
            }
            const size_t got = device.read(block, waiting < sizeof block ? waiting : sizeof block);
            // Without this, a device that reports waiting bytes but delivers none would keep the
            // loop running forever, as drained would not grow.
            if (got == 0) break;
            drained += got;
        }

        ArmCodeFlashReq announce;
        announce.setBlockCount(uint8_t(blocks_));
        if (!x.proceed(Step::ArmCodeFlash) || !x.send(announce)) return;
        // The first block may go out only after this answer; each later one waits for the answer
        // to the block before it.
        if (!x.awaitByte(msg::FlashReady)) return;
        x.finished(0);

        for (uint16_t n = 0; n < blocks_; ++n) {
            // Between two exchanges: the board has asked for this block and waits.
            if (!x.proceed(Step::FlashBlock)) return;
            const size_t at = size_t(n) * sizeof block;
            // At least 1 for every n, because blocks_ was rounded up from the same length. The
            // last block may be partly filled, and the memset leaves zeros after its data.
            const size_t left = bytes_.size() - at;
            std::memset(block, 0, sizeof block);
            std::memcpy(block, bytes_.data() + at, left < sizeof block ? left : sizeof block);
            if (!x.write(block, sizeof block)) return;
            // With three blocks, the first two are answered by FlashReady and the third by
            // FlashDone; waiting for the wrong one would fail a good transfer at its end.
            const bool last = n + 1 == blocks_;
            if (!x.awaitByte(last ? msg::FlashDone : msg::FlashReady)) return;
            x.finished(1);
        }
    });
}
