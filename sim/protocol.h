// The board's side of the link, with codes of its own: nothing here is
// shared with the application, so a framing fault on either side shows up instead of cancelling out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint8_t kFrameStart = 0x7E;

// Requests the board takes.
constexpr uint8_t kWhoAreYou = 0x0F;  // no length byte, either way
constexpr uint8_t kArmCodeFlashReq = 0x39;  // byte 2 is a block count, not a length
constexpr uint8_t kReFlash = 0x40;
constexpr uint8_t kFirmwareReq = 0x41;
constexpr uint8_t kCrcReq = 0x43;
constexpr uint8_t kLoadFIReq = 0x80;
constexpr uint8_t kSendNdb = 0x82;
constexpr uint8_t kSendDbHdr = 0x84;
constexpr uint8_t kSendDbData = 0x86;
constexpr uint8_t kFICheckSum = 0x88;  // length byte 4, yet 8 payload bytes follow
constexpr uint8_t kFIProdCode = 0x8A;
constexpr uint8_t kStartDemo = 0x8E;  // then 16 raw settings bytes the length byte does not count
constexpr uint8_t kStopDemo = 0x8F;
constexpr uint8_t kLoadDataReq = 0x94;
constexpr uint8_t kSendDataHdr = 0x96;
constexpr uint8_t kSendData = 0x9A;

// Reports the board sends on its own.
constexpr uint8_t kFirmwareAck = 0x42;
constexpr uint8_t kCrcAck = 0x44;
constexpr uint8_t kFIProdCodeAck = 0x8B;
constexpr uint8_t kFILoaded = 0x8C;
constexpr uint8_t kFILoadFailed = 0x8D;
constexpr uint8_t kTxPrbsStarted = 0x90;
constexpr uint8_t kTxNullStarted = 0x91;
constexpr uint8_t kRxData = 0x93;
constexpr uint8_t kDataLoaded = 0x98;
constexpr uint8_t kDataLoadFailed = 0x99;
constexpr uint8_t kBoardText = 0x50;  // any code the host does not know is shown as text

// Raw handshakes of the bootloader.
constexpr uint8_t kFlashReady = 0x12;
constexpr uint8_t kFlashDone = 0x10;
constexpr uint8_t kFlashNotReady = 0x11;  // what a confused bootloader says instead of FlashReady

// Guards the switch to the bootloader against a stray frame; big-endian on the wire.
constexpr uint32_t kReflashGuardWord = 0xB007F1A5;

constexpr size_t kFlashBlockSize = 512;
constexpr size_t kSettingsSize = 16;
constexpr size_t kWhoAreYouPayload = 14;
constexpr size_t kFICheckSumPayload = 8;
constexpr size_t kMaxChunk = 128;  // largest data chunk the host may send
constexpr size_t kMaxRxPayload = 255;

constexpr uint8_t kDeviceKindKm7316b = 8;
constexpr uint8_t kKindBootloader = 1;
constexpr uint8_t kKindScript = 3;

}  // namespace sim
