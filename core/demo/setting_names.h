// The texts of the demonstration's choices. The board receives an entry's position in its list,
// never the text, so the order is part of the protocol.
#pragma once

#include <array>

inline constexpr std::array<const char*, 2> kFrameTypeNames = {"Type 0", "Type 1"};
inline constexpr std::array<const char*, 6> kModeNames = {"RX RTCM", "TX RTCM", "TX PRBS",
                                                          "TX NULL", "RX RAW",  "TX RAW"};
inline constexpr std::array<const char*, 2> kBaudNames = {"4800", "9600"};
// Not sorted by frequency.
inline constexpr std::array<const char*, 22> kFrequencyNames = {
    "400.0625 MHz", "435.0125 MHz", "469.975 MHz",  "446.0125 MHz", "446.05625 MHz",
    "462.125 MHz",  "462.375 MHz",  "462.4 MHz",    "464.5 MHz",    "464.55 MHz",
    "464.725 MHz",  "464.75 MHz",   "351.25 MHz",   "353.50 MHz",   "355.95 MHz",
    "361.05 MHz",   "363.50 MHz",   "365.95 MHz",   "350.05 MHz",   "366.50 MHz",
    "383.50 MHz",   "399.55 MHz"};
inline constexpr std::array<const char*, 2> kFilterNames = {"RRC 0.2", "RRC 0.2 + SINC"};
