/*
 * Reads a text file into data bytes and sends them to the board. The reader scans line by line for
 * "0x" and stores one byte per number; count_ is set only when the whole file passed, and the
 * upload takes its length from it. So a successful read must come before an upload, and the bytes
 * passed must be those that count_ describes.
 */
#include "core/transfer/data_file.h"

#include "core/link/command_frame.h"
#include "core/link/exchanges.h"
#include "core/link/io_device.h"
#include "core/transfer/hex_value.h"

DataFile::~DataFile() = default;

uint8_t DataFile::read(uint8_t* destination, size_t capacity) {
    if (path_.empty()) return 1;
    count_ = 0;
    refusal_.clear();
    // The header carries the count in 16 bits.
    if (capacity > 0xFFFF) capacity = 0xFFFF;

    const auto refuse = [this](std::string why) {
        refusal_ = std::move(why);
        return uint8_t(1);
    };
    LineReader reader(path_, kMaxDataFileBytes);
    size_t found = 0;
    while (reader.next()) {
        const std::string& line = reader.line();
        for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
            const HexValue v = parseHexValue(line.c_str() + at + 2);
            if (!v.ok()) return refuse("a value cannot be read");
            // Tested only when a further value turns up, so a file with exactly capacity values
            // passes.
            if (found == capacity || destination == nullptr)
                return refuse("more than " + std::to_string(capacity) + " values");
            // The cast keeps the low 8 bits: "0x1FF" is stored as 0xFF.
            destination[found++] = uint8_t(v.value);
        }
    }
    if (reader.failed()) return refuse(reader.why());
    // A read refused earlier leaves the count at 0, though destination may already hold some
    // values.
    count_ = uint16_t(found);
    return 0;
}

uint8_t DataFile::read() {
    const uint8_t result = read(bytes_.data(), bytes_.size());
    held_ = result == 0;
    return result;
}

uint8_t DataFile::upload(IODevice& device, const uint8_t* bytes) {
    return uploadTracked(device, bytes, TransferHooks()).ok() ? 0 : 1;
}

Outcome DataFile::uploadTracked(IODevice& device, const uint8_t* bytes,
                                const TransferHooks& hooks) const {
    Exchanges x(device, hooks, count_);
    // Null with a count of 0 goes on: the header then announces 0 bytes.
    if (bytes == nullptr && count_ > 0) {
        x.fail(Outcome::Kind::FileFailed);
        return x.outcome();
    }
    return x.run([&] {
        SendDataHdr header;
        header.setByteCount(count_);
        SendDataHdrAck ack;
        if (!x.exchange(Step::SendDataHdr, header, ack)) return;
        SendData chunk;
        sendChunked<msg::SendData, SendDataAck>(x, Step::SendData, chunk, bytes, count_);
    });
}
