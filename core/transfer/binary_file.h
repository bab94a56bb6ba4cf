// The firmware file (*.bin) and its raw download into the board's bootloader: an
// ArmCodeFlashReq announcing the 512-byte block count, then each block released by FlashReady,
// and FlashDone after the last. Window-free.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

class IODevice;

// 255 blocks of 512 bytes: the block count travels in one byte.
constexpr uint64_t kMaxFirmwareBytes = 130560;

class BinaryFile {
public:
    BinaryFile() = default;
    virtual ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    void setPath(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& path() const { return path_; }

    // Takes size, blocks and remainder of the file at path(). Returns 0 on success, 1 when the
    // path is empty or the file cannot be opened (the figures then stay as they were).
    uint8_t measure();
    uint64_t size() const { return size_; }
    // 512-byte blocks, rounded up (low 16 bits; only meaningful when sizeAllowed()).
    uint16_t blocks() const { return blocks_; }
    // File bytes in a last block that is not full; 0 when the last block is full.
    uint16_t remainder() const { return remainder_; }
    // 1 to kMaxFirmwareBytes bytes, judged on the full 64-bit size.
    bool sizeAllowed() const { return size_ >= 1 && size_ <= kMaxFirmwareBytes; }

    // Measures the file again, drains stale input, then writes the file block by block, the
    // last block padded with zeros. Returns 0 only when the bootloader answered FlashDone
    // after the last block; 1 when the file cannot be read or its size is not allowed
    // (nothing sent), on a missing or wrong handshake byte, a short write, a short file read,
    // or a serial exception (caught).
    uint8_t flash(IODevice& device);

private:
    // Takes the figures from an open file; false when its length cannot be taken.
    bool measureOpen(std::FILE* file);

    std::filesystem::path path_;
    uint64_t size_ = 0;
    uint16_t blocks_ = 0;
    uint16_t remainder_ = 0;
};
