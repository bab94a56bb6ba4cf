// The data file: every "0x" number in a text file is one data byte (its low 8 bits).
// Window-free; read at each data Load, uploaded when the board answers LoadDataAck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/link/outcome.h"

class IODevice;

// Bytes of the frame's data buffer: the most values a data file may hold.
constexpr size_t kDataBufferSize = 8448;
// Largest data file read: 8448 values of six characters ("0xFF, ") are about 50 KB; the rest
// is room for comments, spacing and line ends.
constexpr uint64_t kMaxDataFileBytes = uint64_t(1) << 20;

class DataFile {
public:
    DataFile() = default;
    virtual ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    void setPath(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& path() const { return path_; }

    // Reads the file's values into destination (room for capacity bytes; never written past).
    // Returns 0 and sets count() on success. Returns 1 with count() 0 when the file cannot be
    // opened, is not a regular file, is larger than kMaxDataFileBytes, a value cannot be
    // converted ("0x" without a hex digit, outside signed 32 bits), the file holds more than
    // capacity values or memory runs out; refusal() then says why. Empty path: 1, nothing
    // changed.
    uint8_t read(uint8_t* destination, size_t capacity);
    // The same into the file's own buffer of kDataBufferSize bytes, which bytes() then holds.
    uint8_t read();
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // True when the last read() succeeded: bytes() holds the file's values.
    bool held() const { return held_; }
    // Values found by the last read.
    uint16_t count() const { return count_; }
    // Why the last read failed, in words ("not a regular file"); empty after a success.
    const std::string& refusal() const { return refusal_; }

    // SendDataHdr with count(), then the first count() bytes of bytes in acknowledged chunks
    // of at most 128. Returns 0 on success, 1 on a failed send, a missing or wrong answer, a
    // serial exception (caught) or a null bytes pointer with count() > 0.
    uint8_t upload(IODevice& device, const uint8_t* bytes);
    // The same exchanges with progress (bytes acknowledged of count()) and cancel, and the
    // result as an Outcome (FileFailed: null bytes with count() > 0, nothing sent).
    Outcome uploadTracked(IODevice& device, const uint8_t* bytes,
                          const TransferHooks& hooks) const;
    // The same with the bytes the last read() took.
    Outcome uploadTracked(IODevice& device, const TransferHooks& hooks) const {
        return uploadTracked(device, bytes_.data(), hooks);
    }

private:
    std::filesystem::path path_;
    uint16_t count_ = 0;
    bool held_ = false;
    std::string refusal_;
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kDataBufferSize);
};
