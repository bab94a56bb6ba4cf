// What the simulated board does and how it misbehaves. Every field has a command-line option of
// km7316b-sim (named in its comment) and the same default there.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

// Firmware kind and two version bytes, as FirmwareAck reports them ("03.01.02").
struct FirmwareVersion {
    uint8_t kind = 3;
    uint8_t major = 1;
    uint8_t minor = 2;
};

struct Options {
    // --baud N: wire pacing in baud, 10 bits a byte; 0 sends and takes bytes as fast as the pty does.
    unsigned baud = 0;
    // --rx-wire: demo data back to back at the wire rate instead of the over-the-air rate.
    bool rxWire = false;
    // --reply-delay-ms N: every answer held N ms before the host sees it, as a USB adapter
    // holds a short packet until its latency timer runs out.
    unsigned replyDelayMs = 0;
    // --device-kind N: byte 0 of WhoAreYouAck.
    uint8_t deviceKind = 8;
    // --firmware-version KK.MM.NN and --boot-version KK.MM.NN.
    FirmwareVersion script{3, 1, 2};
    FirmwareVersion boot{1, 0, 4};
    // --bootloader: start in the bootloader instead of the script handler.
    bool startInBootloader = false;
    // --firmware-file FILE: the flashed image CrcReq covers; empty means the built-in image.
    std::vector<uint8_t> firmware;
    // --product-code N, --fi-version N: the two values of FIProdCodeAck.
    uint16_t productCode = 0x7316;
    uint16_t fiVersion = 0x0103;
    // --seed N: seeds the received demo data; each StartDemo begins the sequence anew.
    uint64_t seed = 1;
    // --trace FILE: one line per unit on the link; empty for none.
    std::string tracePath;
    // Lines of trace kept in memory for Board::trace(), oldest dropped first.
    size_t traceLinesKept = 20000;

    // Faults. A negative count means off.
    long silentAfter = -1;       // --silent-after N: nothing at all after the Nth request
    int wrongAck = -1;           // --wrong-ack CODE: request CODE is answered with code CODE+2
    unsigned garbage = 0;        // --garbage N: N noise bytes (never 7E) before every frame sent
    unsigned splitMs = 0;        // --split-ms MS: every frame sent in three writes, MS ms apart
    long hangupAfter = -1;       // --hangup-after N: close the pty master after N bytes sent
    bool fiFail = false;         // --fi-fail: FILoadFailed even when the checksums match
    bool dataFail = false;       // --data-fail: DataLoadFailed instead of DataLoaded
    bool badReady = false;       // --bad-ready: the bootloader says 0x11 instead of FlashReady
    long flashSilentAfter = -1;  // --flash-silent-after K: silent after taking K flash blocks
    unsigned stale = 0;          // --stale N: N stale 0x12 bytes, unasked, on entering the bootloader
    bool lateDupAck = false;     // --late-dup-ack: each ack again, after the upload

    // --rtcm: in RX RTCM each radio frame is one RTCM 3 frame instead of invented data.
    bool rtcm = false;
    unsigned corruptEvery = 0;   // --corrupt-every K: with --rtcm, every Kth frame has a wrong CRC
    unsigned dropEvery = 0;      // --drop-every K: in a receive mode every Kth frame never arrives
};

struct Stats {
    uint64_t requests = 0;        // whole frames taken from the host
    uint64_t protocolErrors = 0;  // malformed, unknown, out-of-order or refused frames
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    uint64_t rxPayloadBytes = 0;  // RxData payload bytes written
    // Radio frames of a receive run: written whole (their last RxData reply), and those the
    // board never got (--drop-every). With --rtcm, the RTCM frames written: intact ones by
    // message number, and those with a wrong CRC.
    uint64_t radioFrames = 0;
    uint64_t radioFramesDropped = 0;
    std::map<unsigned, uint64_t> rtcmIntact;
    uint64_t rtcmCorrupt = 0;
    uint64_t flashBlocks = 0;
    uint64_t lagEvents = 0;       // writes that fell behind their schedule
    double maxLagMs = 0;          // the longest of them
    double totalLagMs = 0;        // the sum: the time a real wire would have lost bytes
    bool hungUp = false;
    bool silent = false;
    uint8_t firmwareKind = 3;
    // Nothing left to send, now or later: no answer, timer or demo data waiting, no hang-up
    // under way, no byte from the host still to take (in the pty or not yet handled).
    bool idle = true;
    // Bytes sent that the host has not read yet (its input queue on the pty).
    uint64_t unreadByHost = 0;
};

// What the host has loaded into the board, for tests that compare it with what they sent.
struct LoadedImage {
    uint8_t nDb = 0;
    std::array<uint16_t, 3> ptr{};  // DB1, DB2, activation record
    std::array<uint16_t, 3> len{};
    std::array<std::vector<uint16_t>, 2> words;
    std::array<uint16_t, 4> checksums{};  // DB1_CHK_HI, DB1_CHK_LO, DB2_CHK_HI, DB2_CHK_LO
};

}  // namespace sim
