// What the host sends for the sample files (km7316b-sim --write-samples), as literal trace lines
// from the message tables; shared by the window's tests on Linux and under Wine.
#pragma once

#include <string>
#include <vector>

namespace sample_requests {

// The Function Image upload in order; data chunks by their first line bytes only
// ("H>B 7E 86 LL"), the words of block 1 below.
inline const std::vector<std::string> kImage = {
    "H>B 7E 80 00",
    "H>B 7E 82 01 02",
    "H>B 7E 84 04 01 00 01 2C",
    "H>B 7E 86 80", "H>B 7E 86 80", "H>B 7E 86 80", "H>B 7E 86 80", "H>B 7E 86 58",
    "H>B 7E 84 04 40 00 01 2C",
    "H>B 7E 86 80", "H>B 7E 86 80", "H>B 7E 86 80", "H>B 7E 86 80", "H>B 7E 86 58",
    "H>B 7E 84 04 01 00 00 01",
    "H>B 7E 88 04 99 00 BC 38 95 00 4C 58",
    "H>B 7E 8A 00",
};
// Words low byte first: how the first chunk of block 1 begins and its last chunk ends.
const char* const kImageFirstChunkStart = "H>B 7E 86 80 DE EF 1F 9A 4C DF 1A FD";
const char* const kImageBlock1End = "9C 6F DB 0B 6C C2";

// The data file upload: each line's start.
inline const std::vector<std::string> kData = {"H>B 7E 94 00", "H>B 7E 96 02 01 2C",
                                               "H>B 7E 9A 80 C5 8B 36 64", "H>B 7E 9A 80",
                                               "H>B 7E 9A 2C"};

}  // namespace sample_requests
