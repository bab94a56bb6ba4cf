// Invented sample files for the demo and the tests: a Function Image header, a data file and a
// firmware file. They are ours, made up from a fixed seed, and the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct SamplePaths {
    std::string functionImage;  // <dir>/sample_fi.h
    std::string dataFile;       // <dir>/sample_data.txt
    std::string firmware;       // <dir>/km7316b_F03.01.02.bin
};

constexpr unsigned kDefaultFiWords = 300;
constexpr unsigned kDefaultDataValues = 300;
constexpr unsigned kMaxFiWords = 65535;

// Writes the three files into `dir`, made first (parents too) when missing: two blocks of
// `fiWords` words each with their right checksums, `dataValues` data bytes. Throws
// std::runtime_error naming the folder that could not be made or the file that could not be
// written.
SamplePaths writeSamples(const std::string& dir, unsigned fiWords = kDefaultFiWords,
                         unsigned dataValues = kDefaultDataValues);

// Content of the sample firmware file (3,000 bytes).
std::vector<uint8_t> sampleFirmware();
// The image the board starts with: the sample firmware as the bootloader keeps it, padded with
// zeros to whole 512-byte blocks.
std::vector<uint8_t> builtInImage();

}  // namespace sim
