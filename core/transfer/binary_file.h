// The firmware file (*.bin) and its raw download into the board's bootloader: an
// ArmCodeFlashReq announcing the 512-byte block count, then each block released by FlashReady,
// and FlashDone after the last. Window-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/link/outcome.h"

class IODevice;

// 255 blocks of 512 bytes: the block count travels in one byte.
constexpr uint64_t kMaxFirmwareBytes = 130560;
// Most stale input drained before a flash: twice a tty's input buffer, under a second even at
// the wire rate. A board still talking past it is not a bootloader waiting for a download.
constexpr size_t kMaxFlashDrainBytes = 8192;

class BinaryFile {
public:
    BinaryFile() = default;
    virtual ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Forgets the bytes a read() took.
    void setPath(std::filesystem::path path) {
        path_ = std::move(path);
        held_ = false;
        bytes_.clear();
    }
    const std::filesystem::path& path() const { return path_; }

    // Takes size, blocks and remainder of the file at path(). Returns 0 on success, 1 when the
    // path is empty or the file cannot be opened or is not a regular file (the figures then
    // stay as they were; refusal() says why).
    uint8_t measure();
    // Measures the file and, when its size is allowed, reads it whole into the file's own
    // copy, which every later flash sends: a file rewritten during a flash, or between the
    // boards of a parallel flash, changes nothing. Returns 0 on success; 1 when measure()
    // fails, the size is not allowed (refusal() "empty" or "larger than 130560 bytes"), the read
    // comes out shorter or longer than measured, or memory runs out. Nothing held then.
    uint8_t read();
    // True when the last read() succeeded.
    bool held() const { return held_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Why the last measure() or read() failed, in words; empty after a success.
    const std::string& refusal() const { return refusal_; }
    uint64_t size() const { return size_; }
    // 512-byte blocks, rounded up (low 16 bits; only meaningful when sizeAllowed()).
    uint16_t blocks() const { return blocks_; }
    // File bytes in a last block that is not full; 0 when the last block is full.
    uint16_t remainder() const { return remainder_; }
    // 1 to kMaxFirmwareBytes bytes, judged on the full 64-bit size.
    bool sizeAllowed() const { return size_ >= 1 && size_ <= kMaxFirmwareBytes; }

    // read(), then flashHeld(). Returns 0 only when the bootloader answered FlashDone after
    // the last block; 1 when the file cannot be read or its size is not allowed or input is
    // still waiting after kMaxFlashDrainBytes were drained (nothing sent), on a missing or
    // wrong handshake byte, a short write, or a serial exception (caught).
    uint8_t flash(IODevice& device);
    // read(), then flashHeld().
    Outcome flashTracked(IODevice& device, const TransferHooks& hooks);
    // Drains stale input, then writes the bytes the last read() took block by block, the last
    // block padded with zeros, with progress (blocks the board took of blocks()) and cancel.
    // Cancel is read after a FlashReady, before the block it asks for. FileFailed when nothing
    // is held (nothing sent). BoardFailed: a handshake byte (awaited 0x12 FlashReady or 0x10
    // FlashDone) missing or wrong, or, at Step::Drain with nothing sent, input still waiting
    // after kMaxFlashDrainBytes were drained. Only reads the file's copy: several threads may
    // flash the same BinaryFile at once.
    Outcome flashHeld(IODevice& device, const TransferHooks& hooks) const;

private:
    // Takes the figures from an open file; false when its length cannot be taken.
    bool measureOpen(std::FILE* file);

    std::filesystem::path path_;
    uint64_t size_ = 0;
    uint16_t blocks_ = 0;
    uint16_t remainder_ = 0;
    bool held_ = false;
    std::vector<uint8_t> bytes_;
    std::string refusal_;
};
