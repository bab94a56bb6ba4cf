// The Function Image: a C header file whose #define lines describe two data blocks and an
// activation entry, and whose two U16 arrays hold the blocks' 16-bit words.
// Window-free; the picker handler reads it, the LoadFIAck reply row uploads it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/link/outcome.h"

class IODevice;

// Largest Function Image read: two blocks of 65535 words, eight characters each ("0xFFFF, "),
// are about 1 MB; the rest is room for comments, spacing and line ends.
constexpr uint64_t kMaxFunctionImageBytes = uint64_t(16) << 20;

class FunctionImage {
public:
    FunctionImage() = default;
    virtual ~FunctionImage();
    FunctionImage(const FunctionImage&) = delete;
    FunctionImage& operator=(const FunctionImage&) = delete;

    // Header pass over the file at path(). Clears the file's numbers and both start lines
    // first (not the product code / FI version, which the board reports). Returns 0 when both
    // block declarations were found; 1 when the file cannot be opened, a declaration is
    // missing, a value cannot be converted ("0x" without a hex digit, outside signed 32 bits,
    // a #define marker that ends its line), the file has more than 65535 lines, is not a
    // regular file or is larger than kMaxFunctionImageBytes; refusal() then says why.
    virtual uint8_t readHeader();
    // Stores the wordCount words that begin at 1-based line startLine into destination, which
    // must hold wordCount words; words the file does not supply are 0. Returns 0 on success,
    // 1 when the file cannot be opened, a word cannot be converted or destination is null
    // with wordCount > 0.
    virtual uint8_t readBlock(uint16_t startLine, uint16_t wordCount, uint16_t* destination);
    // Stop-and-wait upload of both blocks, the activation header, the checksums and the
    // product-code query; stores the reported product code and FI version. Returns 0 when the
    // board confirmed with FILoaded, 1 on any failure (nothing is sent when no readable
    // image is held). Serial exceptions are caught and give 1.
    virtual uint8_t upload(IODevice& device);
    // The same exchanges with progress (bytes of both blocks acknowledged) and cancel, and
    // the result as an Outcome: FileFailed when no readable image is held (nothing sent);
    // BoardFailed at Step::FILoaded with answer 0x8D when the board refused the image.
    Outcome uploadTracked(IODevice& device, const TransferHooks& hooks);

    virtual uint16_t nDb() const { return nDb_; }
    virtual uint16_t db1Ptr() const { return db1Ptr_; }
    virtual uint16_t db1Len() const { return db1Len_; }
    virtual uint16_t db1ChkHi() const { return db1ChkHi_; }
    virtual uint16_t db1ChkLo() const { return db1ChkLo_; }
    virtual uint16_t db1Line() const { return db1Line_; }
    virtual uint16_t* db1Data() const { return db1Data_; }
    // The buffer is not owned; it must outlive the upload.
    virtual void setDb1Data(uint16_t* words);
    virtual uint16_t db2Ptr() const { return db2Ptr_; }
    virtual uint16_t db2Len() const { return db2Len_; }
    virtual uint16_t db2ChkHi() const { return db2ChkHi_; }
    virtual uint16_t db2ChkLo() const { return db2ChkLo_; }
    virtual uint16_t db2Line() const { return db2Line_; }
    virtual uint16_t* db2Data() const { return db2Data_; }
    virtual void setDb2Data(uint16_t* words);
    virtual uint16_t activatePtr() const { return activatePtr_; }
    virtual uint16_t activateLen() const { return activateLen_; }
    virtual uint16_t productCode() const { return productCode_; }
    virtual uint16_t fiVersion() const { return fiVersion_; }
    virtual void setProductCode(uint16_t code) { productCode_ = code; }
    virtual void setFiVersion(uint16_t version) { fiVersion_ = version; }

    void setPath(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& path() const { return path_; }
    // True after a successful readHeader and successful readBlock calls into both word buffers.
    bool readable() const { return headerRead_ && db1Read_ && db2Read_; }

    // The picker's steps: readHeader, then setDb1Data + readBlock and setDb2Data + readBlock.
    // data1 and data2 hold 65536 words each. Returns 0 when all three succeeded, else 1.
    uint8_t readAll(uint16_t* data1, uint16_t* data2);
    // The same into the image's own buffers, sized to the blocks the header declares. Out of
    // memory is a failed read like any other.
    uint8_t readAll();
    // Why the last read failed, in words ("not a regular file"); empty after a success.
    const std::string& refusal() const { return refusal_; }

private:
    uint8_t refuse(std::string why);
    uint8_t readWords(uint16_t startLine, uint16_t wordCount, uint16_t* destination);

    std::filesystem::path path_;
    uint16_t nDb_ = 0;
    uint16_t db1Ptr_ = 0, db1Len_ = 0, db1ChkHi_ = 0, db1ChkLo_ = 0, db1Line_ = 0;
    uint16_t db2Ptr_ = 0, db2Len_ = 0, db2ChkHi_ = 0, db2ChkLo_ = 0, db2Line_ = 0;
    uint16_t activatePtr_ = 0, activateLen_ = 0;
    uint16_t productCode_ = 0, fiVersion_ = 0;
    uint16_t* db1Data_ = nullptr;
    uint16_t* db2Data_ = nullptr;
    bool headerRead_ = false, db1Read_ = false, db2Read_ = false;
    std::vector<uint16_t> words1_, words2_;
    std::string refusal_;
};
