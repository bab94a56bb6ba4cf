// Frames on the serial link: 7E, code, length byte, payload. No checksum, no escaping.
// Every message is its own small value type with an inline buffer; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/link/outcome.h"

class IODevice;
class CommandFrame;
class Exchanges;

namespace msg {
// Message codes, named as in the message tables.
constexpr uint8_t kStart = 0x7E;
constexpr uint8_t WhoAreYou = 0x0F;
constexpr uint8_t ArmCodeFlash = 0x39;
constexpr uint8_t ReFlash = 0x40;
constexpr uint8_t FirmwareReq = 0x41;
constexpr uint8_t FirmwareAck = 0x42;
constexpr uint8_t CrcReq = 0x43;
constexpr uint8_t CrcAck = 0x44;
constexpr uint8_t LoadFIReq = 0x80;
constexpr uint8_t LoadFIAck = 0x81;
constexpr uint8_t SendNdb = 0x82;
constexpr uint8_t SendNdbAck = 0x83;
constexpr uint8_t SendDbHdr = 0x84;
constexpr uint8_t SendDbHdrAck = 0x85;
constexpr uint8_t SendDbData = 0x86;
constexpr uint8_t SendDbDataAck = 0x87;
constexpr uint8_t FICheckSum = 0x88;
constexpr uint8_t FICheckSumAck = 0x89;
constexpr uint8_t FIProdCode = 0x8A;
constexpr uint8_t FIProdCodeAck = 0x8B;
constexpr uint8_t FILoaded = 0x8C;
constexpr uint8_t FILoadFailed = 0x8D;
constexpr uint8_t StartDemo = 0x8E;
constexpr uint8_t StopDemo = 0x8F;
constexpr uint8_t TxPrbsStarted = 0x90;
constexpr uint8_t TxNullStarted = 0x91;
constexpr uint8_t RxData = 0x93;
constexpr uint8_t LoadDataReq = 0x94;
constexpr uint8_t LoadDataAck = 0x95;
constexpr uint8_t SendDataHdr = 0x96;
constexpr uint8_t SendDataHdrAck = 0x97;
constexpr uint8_t DataLoaded = 0x98;
constexpr uint8_t DataLoadFailed = 0x99;
constexpr uint8_t SendData = 0x9A;
constexpr uint8_t SendDataAck = 0x9B;
// Raw single-byte handshakes of the flash download.
constexpr uint8_t FlashReady = 0x12;
constexpr uint8_t FlashDone = 0x10;
// Checked by the board's firmware before it switches to its bootloader; sent big-endian.
// A protocol constant against stray frames, not a secret.
constexpr uint32_t kReFlashGuardWord = 0xB007F1A5u;
// Bytes of one raw flash block.
constexpr size_t kFlashBlockSize = 512;
// Largest payload the host puts in one data chunk.
constexpr uint8_t kChunkSize = 128;
}  // namespace msg

template <size_t Capacity>
class FrameOf;

// Sends `size` bytes of `block` as chunks of at most 128 bytes, each acknowledged by `ack`
// before the next is sent. Returns true on failure (a short send, a missing or wrong answer).
// Serial exceptions pass through. A block of 0 bytes sends nothing and succeeds.
bool transferChunked(IODevice& device, FrameOf<3 + msg::kChunkSize>& chunk, uint8_t chunkCode,
                     const uint8_t* block, uint32_t size, CommandFrame& ack);
// The same bytes as one exchange of `exchanges` per chunk, at `step`: the cancel flag is read
// before each chunk, progress counts each acknowledged chunk's bytes. Returns true when every
// chunk was acknowledged (the opposite sense of transferChunked: Exchanges' steps all say
// "may go on"); false with the reason in exchanges' outcome.
bool sendChunks(Exchanges& exchanges, Step step, FrameOf<3 + msg::kChunkSize>& chunk,
                uint8_t chunkCode, const uint8_t* block, uint32_t size, CommandFrame& ack);

// The frame bytes live in the derived type's inline buffer; frame_ always points there.
class CommandFrame {
public:
    const uint8_t* data() const { return frame_; }
    uint8_t totalLength() const { return total_; }
    uint8_t code() const { return frame_[1]; }
    // Copies n bytes to frame bytes 3 onward; changes neither the length byte nor the total.
    // Returns the count copied: n, or less when the frame has no room for n.
    uint8_t setPayload(const uint8_t* src, uint8_t n);
    // One IODevice::write of totalLength bytes. Returns true on failure (short write).
    // Serial exceptions pass through.
    bool send(IODevice& device) const;
    // One IODevice::read of totalLength bytes (at most 8); fails (true) on a short read or a
    // code byte other than this frame's; on success copies bytes 3.. into this payload.
    // A frame longer than 8 bytes cannot be received this way and fails without reading.
    bool receive(IODevice& device);
    // The same, telling what came: whether all totalLength bytes arrived, and the code byte.
    struct Seen {
        bool whole = false;
        uint8_t code = 0;
    };
    bool receive(IODevice& device, Seen& seen);

    static constexpr uint8_t kMaxReceiveLength = 8;

protected:
    CommandFrame(uint8_t* buffer, uint8_t code, uint8_t lengthByte, uint8_t total, size_t capacity)
        : frame_(buffer), total_(total), capacity_(uint8_t(capacity)) {
        std::memset(buffer, 0, capacity);
        buffer[0] = msg::kStart;
        buffer[1] = code;
        if (total > 2) buffer[2] = lengthByte;
    }
    CommandFrame(const CommandFrame&) = delete;
    CommandFrame& operator=(const CommandFrame&) = delete;
    ~CommandFrame() = default;
    // Never beyond the inline buffer.
    void setTotalLength(uint8_t total) { total_ = total <= capacity_ ? total : capacity_; }
    uint8_t* frame_;
    uint8_t total_;
    uint8_t capacity_;

    friend bool sendChunks(Exchanges&, Step, FrameOf<3 + msg::kChunkSize>&, uint8_t,
                           const uint8_t*, uint32_t, CommandFrame&);
};

// The inline buffer is a base placed before CommandFrame, so it exists before the
// CommandFrame constructor fills it.
template <size_t Capacity>
struct FrameStorage {
    static_assert(Capacity >= 2 && Capacity <= 255, "a frame is 2 to 255 bytes");
    uint8_t buf_[Capacity];
};

// A message with an inline buffer of Capacity bytes. Copies re-point at their own buffer.
template <size_t Capacity>
class FrameOf : protected FrameStorage<Capacity>, public CommandFrame {
public:
    FrameOf(const FrameOf& other)
        : FrameStorage<Capacity>(), CommandFrame(this->buf_, other.code(), 0, other.total_, Capacity) {
        std::memcpy(this->buf_, other.buf_, Capacity);
    }
    FrameOf& operator=(const FrameOf& other) {
        std::memcpy(this->buf_, other.buf_, Capacity);
        total_ = other.total_;
        return *this;
    }

protected:
    FrameOf(uint8_t code, uint8_t lengthByte, uint8_t total)
        : FrameStorage<Capacity>(), CommandFrame(this->buf_, code, lengthByte, total, Capacity) {}
    using FrameStorage<Capacity>::buf_;
};

// An empty 3-byte message: 7E code 00.
template <uint8_t Code>
class EmptyFrame : public FrameOf<3> {
public:
    EmptyFrame() : FrameOf<3>(Code, 0, 3) {}
};

using LoadFIReq = EmptyFrame<msg::LoadFIReq>;
using LoadFIAck = EmptyFrame<msg::LoadFIAck>;
using SendNdbAck = EmptyFrame<msg::SendNdbAck>;
using SendDbHdrAck = EmptyFrame<msg::SendDbHdrAck>;
using SendDbDataAck = EmptyFrame<msg::SendDbDataAck>;
using FICheckSumAck = EmptyFrame<msg::FICheckSumAck>;
using FIProdCode = EmptyFrame<msg::FIProdCode>;
using FILoaded = EmptyFrame<msg::FILoaded>;
using FILoadFailed = EmptyFrame<msg::FILoadFailed>;
using StartDemo = EmptyFrame<msg::StartDemo>;
using StopDemo = EmptyFrame<msg::StopDemo>;
using LoadDataReq = EmptyFrame<msg::LoadDataReq>;
using LoadDataAck = EmptyFrame<msg::LoadDataAck>;
using SendDataHdrAck = EmptyFrame<msg::SendDataHdrAck>;
using DataLoaded = EmptyFrame<msg::DataLoaded>;
using DataLoadFailed = EmptyFrame<msg::DataLoadFailed>;
using SendDataAck = EmptyFrame<msg::SendDataAck>;
using FirmwareReq = EmptyFrame<msg::FirmwareReq>;
using CrcReq = EmptyFrame<msg::CrcReq>;

// 7E 0F: no length byte.
class WhoAreYouReq : public FrameOf<2> {
public:
    WhoAreYouReq() : FrameOf<2>(msg::WhoAreYou, 0, 2) {}
};

// 7E 39 B: byte 2 is the number of 512-byte blocks, not a length.
class ArmCodeFlashReq : public FrameOf<3> {
public:
    ArmCodeFlashReq() : FrameOf<3>(msg::ArmCodeFlash, 0, 3) {}
    void setBlockCount(uint8_t blocks) { buf_[2] = blocks; }
};

class SendNdb : public FrameOf<4> {
public:
    SendNdb() : FrameOf<4>(msg::SendNdb, 1, 4) {}
    void setBlockCount(uint8_t n) { buf_[3] = n; }
};

class SendDbHdr : public FrameOf<7> {
public:
    SendDbHdr() : FrameOf<7>(msg::SendDbHdr, 4, 7) {}
    void setStartAddress(uint16_t a) { buf_[3] = uint8_t(a >> 8); buf_[4] = uint8_t(a); }
    void setWordLength(uint16_t n) { buf_[5] = uint8_t(n >> 8); buf_[6] = uint8_t(n); }
};

class SendDataHdr : public FrameOf<5> {
public:
    SendDataHdr() : FrameOf<5>(msg::SendDataHdr, 2, 5) {}
    void setByteCount(uint16_t n) { buf_[3] = uint8_t(n >> 8); buf_[4] = uint8_t(n); }
};

class ReFlash : public FrameOf<7> {
public:
    ReFlash() : FrameOf<7>(msg::ReFlash, 4, 7) {}
    void setGuardWord(uint32_t w) {
        buf_[3] = uint8_t(w >> 24); buf_[4] = uint8_t(w >> 16);
        buf_[5] = uint8_t(w >> 8); buf_[6] = uint8_t(w);
    }
};

// 11 bytes on the wire although the length byte says 4.
class FICheckSum : public FrameOf<11> {
public:
    FICheckSum() : FrameOf<11>(msg::FICheckSum, 4, 11) {}
};

class FIProdCodeAck : public FrameOf<7> {
public:
    FIProdCodeAck() : FrameOf<7>(msg::FIProdCodeAck, 4, 7) {}
    uint16_t productCode() const { return uint16_t(buf_[3] | (buf_[4] << 8)); }
    uint16_t fiVersion() const { return uint16_t(buf_[5] | (buf_[6] << 8)); }
};

// Data chunk messages: room for 128 payload bytes; lengths are set per chunk.
template <uint8_t Code>
class ChunkFrame : public FrameOf<3 + msg::kChunkSize> {
public:
    ChunkFrame() : FrameOf<3 + msg::kChunkSize>(Code, 0, 3) {}
    void setTotalLength(uint8_t total) { CommandFrame::setTotalLength(total); }
    void setLengthByte(uint8_t n) { this->buf_[2] = n; }
};
using SendDbData = ChunkFrame<msg::SendDbData>;
using SendData = ChunkFrame<msg::SendData>;

// One chunked transfer with the answer type Ack (SendDbDataAck or SendDataAck).
template <uint8_t Code, typename Ack>
bool transferBlock(IODevice& device, ChunkFrame<Code>& chunk, const uint8_t* block, uint32_t size) {
    Ack ack;
    return transferChunked(device, chunk, Code, block, size, ack);
}

// One chunked transfer as exchanges (see sendChunks).
template <uint8_t Code, typename Ack>
bool sendChunked(Exchanges& exchanges, Step step, ChunkFrame<Code>& chunk, const uint8_t* block,
                 uint32_t size) {
    Ack ack;
    return sendChunks(exchanges, step, chunk, Code, block, size, ack);
}
