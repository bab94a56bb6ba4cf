/*
 * Parses a C header into block addresses, lengths, checksums and two word arrays, then sends them
 * to the board in a fixed sequence. The header pass finds the numbers and the line where each
 * array starts; the block pass uses those lines to fill the word buffers. Three flags record which
 * passes succeeded for the current buffers, and the upload sends nothing unless all three are set.
 * Word buffers are only pointed at, so they must stay alive and unchanged until the upload ends.
 */
#include "core/transfer/function_image.h"

#include <cstring>
#include <new>

#include "core/link/command_frame.h"
#include "core/link/exchanges.h"
#include "core/link/io_device.h"
#include "core/transfer/hex_value.h"

// Words go out as they lie in memory, low byte first.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#error "SendDbData sends the word buffers as they lie in memory: little-endian hosts only"
#endif

namespace {

// Line numbers are 16-bit, and 0 means "no declaration seen".
constexpr uint32_t kMaxLines = 65535;

const char kTooManyLines[] = "more than 65535 lines";
const char kBadValue[] = "a value cannot be read";

const char kDb1Declaration[] = "U16 db1 [DB1_LEN]";
const char kDb2Declaration[] = "U16 db2 [DB2_LEN]";

// Applies one #define marker to its field. Returns false on a value that cannot be read.
bool applyDefine(const std::string& line, const char* marker, uint16_t& field) {
    // The marker is matched as exact text anywhere in the line, including its single space.
    const size_t at = line.find(marker);
    if (at == std::string::npos) return true;
    // Skip the marker and the one character after it; the marker must not end the line.
    const size_t rest = at + std::strlen(marker);
    if (rest >= line.size()) return false;
    // For "#define N_DB 0x0002" the marker ends at index 12, the search starts at 13 and finds
    // "0x" there, and the digits are read from 15.
    const size_t prefix = line.find("0x", rest + 1);
    if (prefix == std::string::npos) return true;  // no hex value: keep the previous one
    const HexValue v = parseHexValue(line.c_str() + prefix + 2);
    if (!v.ok()) return false;
    field = uint16_t(v.value);
    return true;
}

}  // namespace

FunctionImage::~FunctionImage() = default;

void FunctionImage::setDb1Data(uint16_t* words) {
    // A different buffer has not been filled yet, so the block counts as unread until readBlock()
    // succeeds on it. Setting the same pointer again keeps the flag.
    if (words != db1Data_) db1Read_ = false;
    db1Data_ = words;
}

void FunctionImage::setDb2Data(uint16_t* words) {
    if (words != db2Data_) db2Read_ = false;
    db2Data_ = words;
}

uint8_t FunctionImage::readHeader() {
    // Cleared before the file is touched, so a failed pass cannot leave an earlier image readable.
    headerRead_ = db1Read_ = db2Read_ = false;
    nDb_ = 0;
    db1Ptr_ = db1Len_ = db1ChkHi_ = db1ChkLo_ = db1Line_ = 0;
    db2Ptr_ = db2Len_ = db2ChkHi_ = db2ChkLo_ = db2Line_ = 0;
    activatePtr_ = activateLen_ = 0;

    const struct {
        const char* marker;
        uint16_t* field;
    } defines[] = {
        {"#define N_DB", &nDb_},
        {"#define DB1_PTR", &db1Ptr_},
        {"#define DB1_LEN", &db1Len_},
        {"#define DB1_CHK_HI", &db1ChkHi_},
        {"#define DB1_CHK_LO", &db1ChkLo_},
        {"#define DB2_PTR", &db2Ptr_},
        {"#define DB2_LEN", &db2Len_},
        {"#define DB2_CHK_HI", &db2ChkHi_},
        {"#define DB2_CHK_LO", &db2ChkLo_},
        {"#define ACTIVATE_PTR", &activatePtr_},
        {"#define ACTIVATE_LEN", &activateLen_},
    };

    refusal_.clear();
    LineReader reader(path_, kMaxFunctionImageBytes);
    uint32_t lineNumber = 0;
    while (reader.next()) {
        if (++lineNumber > kMaxLines) return refuse(kTooManyLines);
        const std::string& line = reader.line();
        // Every marker is tried on every line, so a later define of the same name replaces the
        // earlier value.
        for (const auto& d : defines) {
            if (!applyDefine(line, d.marker, *d.field)) return refuse(kBadValue);
        }
        // Words begin on the line after the declaration; 16-bit, so the last line gives 0.
        if (line.find(kDb1Declaration) != std::string::npos) db1Line_ = uint16_t(lineNumber + 1);
        if (line.find(kDb2Declaration) != std::string::npos) db2Line_ = uint16_t(lineNumber + 1);
    }
    if (reader.failed()) return refuse(reader.why());
    if (db1Line_ == 0 || db2Line_ == 0) return refuse("a block declaration is missing");
    headerRead_ = true;
    return 0;
}

uint8_t FunctionImage::readBlock(uint16_t startLine, uint16_t wordCount, uint16_t* destination) {
    const uint8_t result = readWords(startLine, wordCount, destination);
    const bool ok = result == 0;
    // The flag follows the buffer, not the start line: reading into any other destination leaves
    // both flags alone.
    if (destination != nullptr && destination == db1Data_) db1Read_ = ok;
    if (destination != nullptr && destination == db2Data_) db2Read_ = ok;
    return result;
}

uint8_t FunctionImage::readWords(uint16_t startLine, uint16_t wordCount, uint16_t* destination) {
    // A block of 0 words succeeds without opening the file, even with a null destination.
    if (wordCount == 0) return 0;
    if (destination == nullptr) return 1;
    // Zeroed first, so words missing from a short file are 0 and not leftovers of an earlier
    // image.
    std::memset(destination, 0, size_t(wordCount) * sizeof(uint16_t));

    LineReader reader(path_, kMaxFunctionImageBytes);
    uint32_t lineNumber = 0;
    uint32_t stored = 0;
    while (reader.next()) {
        if (++lineNumber > kMaxLines) return refuse(kTooManyLines);
        if (lineNumber < startLine) continue;
        const std::string& line = reader.line();
        for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
            const HexValue v = parseHexValue(line.c_str() + at + 2);
            if (!v.ok()) return refuse(kBadValue);
            destination[stored] = uint16_t(v.value);
            // The word count alone ends the block; a closing brace is not looked for. Stopping
            // here keeps text after the last word from being read or refused.
            if (++stored == wordCount) return 0;
        }
    }
    // Reaching the end of the file with fewer words than asked is still a success.
    return reader.failed() ? refuse(reader.why()) : 0;
}

uint8_t FunctionImage::readAll(uint16_t* data1, uint16_t* data2) {
    if (readHeader() != 0) return 1;
    // The pointer must be set before readBlock(), which marks a block as read only when the
    // destination is the current buffer.
    setDb1Data(data1);
    const uint8_t first = readBlock(db1Line_, db1Len_, data1);
    setDb2Data(data2);
    const uint8_t second = readBlock(db2Line_, db2Len_, data2);
    return (first != 0 || second != 0) ? 1 : 0;
}

uint8_t FunctionImage::readAll() {
    try {
        if (readHeader() != 0) return 1;
        // Never empty, so a block of 0 words still has a buffer to point at.
        words1_.assign(size_t(db1Len_) + 1, 0);
        words2_.assign(size_t(db2Len_) + 1, 0);
        // The assigns may have freed the storage the data pointers still name. readHeader() has
        // cleared the flags, so readable() stays false until this call sets the new pointers and
        // fills them.
        return readAll(words1_.data(), words2_.data());
    } catch (const std::bad_alloc&) {
        // The header may have been read before memory ran out, so its flag has to be taken back
        // too.
        headerRead_ = db1Read_ = db2Read_ = false;
        return refuse("not enough memory to read it");
    }
}

uint8_t FunctionImage::refuse(std::string why) {
    refusal_ = std::move(why);
    return 1;
}

namespace {

bool sendHeader(Exchanges& x, uint16_t start, uint16_t words) {
    SendDbHdr header;
    header.setStartAddress(start);
    header.setWordLength(words);
    SendDbHdrAck ack;
    return x.exchange(Step::SendDbHdr, header, ack);
}

// Header, then the words in acknowledged chunks. True when every exchange went through.
bool sendBlock(Exchanges& x, SendDbData& chunk, uint16_t start, uint16_t words,
               const uint16_t* data) {
    if (!sendHeader(x, start, words)) return false;
    // 32 bits are needed: 65535 words make 131070 bytes.
    const uint32_t bytes = uint32_t(words) * 2;
    return sendChunked<msg::SendDbData, SendDbDataAck>(
        x, Step::SendDbData, chunk, reinterpret_cast<const uint8_t*>(data), bytes);
}

void putLittleEndian(uint8_t* at, uint16_t word) {
    // 0x1234 is written as 0x34, then 0x12.
    at[0] = uint8_t(word);
    at[1] = uint8_t(word >> 8);
}

}  // namespace

uint8_t FunctionImage::upload(IODevice& device) {
    return uploadTracked(device, TransferHooks()).ok() ? 0 : 1;
}

Outcome FunctionImage::uploadTracked(IODevice& device, const TransferHooks& hooks) {
    // The progress total is in bytes and covers the two blocks only: 100 and 28 words give 256.
    Exchanges x(device, hooks, 2 * (uint32_t(db1Len_) + db2Len_));
    // A stray LoadFIAck, or an image whose read failed: nothing to send.
    if (!readable() || db1Data_ == nullptr || db2Data_ == nullptr) {
        x.fail(Outcome::Kind::FileFailed);
        return x.outcome();
    }
    return x.run([&] {
        SendNdb ndb;
        // The count travels in one byte, so only the low 8 bits of nDb_ are sent.
        ndb.setBlockCount(uint8_t(nDb_));
        SendNdbAck ndbAck;
        if (!x.exchange(Step::SendNdb, ndb, ndbAck)) return;

        SendDbData chunk;
        if (!sendBlock(x, chunk, db1Ptr_, db1Len_, db1Data_)) return;
        if (!sendBlock(x, chunk, db2Ptr_, db2Len_, db2Data_)) return;
        // The activation entry is a header alone, with no data chunks after it.
        if (!sendHeader(x, activatePtr_, activateLen_)) return;

        // Four 16-bit checksums, block 1 before block 2 and high word before low word, each with
        // its low byte first.
        uint8_t sums[8];
        putLittleEndian(sums + 0, db1ChkHi_);
        putLittleEndian(sums + 2, db1ChkLo_);
        putLittleEndian(sums + 4, db2ChkHi_);
        putLittleEndian(sums + 6, db2ChkLo_);
        FICheckSum checkSum;
        checkSum.setPayload(sums, sizeof sums);
        FICheckSumAck checkSumAck;
        if (!x.exchange(Step::FICheckSum, checkSum, checkSumAck)) return;

        FIProdCode query;
        FIProdCodeAck answer;
        if (!x.exchange(Step::FIProdCode, query, answer)) return;
        // Stored before the verdict is read, so both values are updated even when the board then
        // refuses the image.
        setProductCode(answer.productCode());
        setFiVersion(answer.fiVersion());

        // The board's verdict follows the answer unasked: read it, whatever the cancel flag says.
        x.at(Step::FILoaded);
        FILoaded loaded;
        x.receive(loaded);
    });
}
