/*
 * Packs the demonstration's settings into fixed byte positions, filling all 16, and maps a mode to
 * the controls it uses. Neither function checks ranges; the caller supplies values already within
 * their limits.
 */
#include "core/demo/demo_settings.h"

namespace {

// Writes byte by byte, so the result depends neither on the host's byte order nor on alignment:
// 451 (0x01C3) becomes 01 C3.
void putU16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v >> 8);
    at[1] = uint8_t(v);
}

}  // namespace

DemoSettings buildDemoSettings(const DemoSettingsInput& in) {
    DemoSettings s;
    uint8_t* b = s.bytes;
    b[0] = in.headerLength;
    putU16(b + 1, in.dataLength);
    putU16(b + 3, in.frameCount);
    b[5] = uint8_t(in.frameType);
    b[6] = uint8_t(in.mode);
    b[7] = uint8_t(in.baud);
    b[8] = uint8_t(in.frequency);
    b[9] = in.scrambler ? 1 : 0;
    b[10] = uint8_t(in.filter);
    putU16(b + 11, in.vctcxo);
    putU16(b + 13, in.deviation);
    b[15] = in.useDataFile ? 1 : 0;
    return s;
}

ModeControls controlsForMode(int mode) {
    //                 header data   frames frameType scramble
    switch (mode) {
    // Mode 1 has no case of its own and takes the default.
    case 0: return {false, false, true, true, true};     // RX RTCM
    case 2:                                              // TX PRBS
    case 3: return {false, false, false, false, false};  // TX NULL
    case 4:                                              // RX RAW
    case 5: return {false, true, true, false, false};    // TX RAW
    default: return {true, true, true, true, true};      // TX RTCM, and anything unknown
    }
}
