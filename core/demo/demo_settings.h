// The 16-byte settings block sent behind StartDemo, and the mode rule for the page's controls.
#pragma once

#include <cstdint>

// The 16-byte settings block written raw right after StartDemo.
struct DemoSettings {
    uint8_t bytes[16] = {};
};

// Values collected from both pages at Start (selection indices as the choices report them).
struct DemoSettingsInput {
    uint8_t headerLength = 5;
    uint16_t dataLength = 256;
    uint16_t frameCount = 10;
    int frameType = 1;
    int mode = 0;
    int baud = 0;
    int frequency = 4;
    bool scrambler = true;
    int filter = 1;
    uint16_t vctcxo = 451;
    uint16_t deviation = 2944;
    bool useDataFile = false;
};

// Lays the values out as the board expects them: 16-bit fields big-endian, indices as their low byte.
DemoSettings buildDemoSettings(const DemoSettingsInput& in);

// Which mode-dependent controls are enabled in a mode (0..5; any other value acts as 1).
struct ModeControls {
    bool header;
    bool data;
    bool frames;
    bool frameType;
    bool scramble;
};
ModeControls controlsForMode(int mode);

// RX RTCM and RX RAW receive; the others transmit.
inline bool isReceiveMode(int mode) { return mode == 0 || mode == 4; }
