// Numeric settings rule, the 16-byte settings block and the mode table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/demo/demo_settings.h"
#include "core/demo/numeric_settings.h"

namespace {

// One row feeds text to normalizeNumeric under one pair of limits. The expected column is the
// value after clamping, so it lies within those limits whatever the text says.
struct NumericCase {
    const char* text;
    NumericLimits limits;
    uint32_t expected;
};

TEST(NumericSettings, Normalise) {
    // Text without leading digits counts as 0 and is then raised to the lower limit, which is why
    // "" gives 5 under the header limits but 0 under the data limits. A negative number ends at
    // the lower limit in the same way.
    const NumericCase cases[] = {
        {"0", kHeaderLengthLimits, 5},
        {"4", kHeaderLengthLimits, 5},
        {"", kHeaderLengthLimits, 5},
        {"5", kHeaderLengthLimits, 5},
        {"254", kHeaderLengthLimits, 254},
        {"255", kHeaderLengthLimits, 254},
        {"999", kHeaderLengthLimits, 254},
        {"256", kDataLengthLimits, 256},
        {"9000", kDataLengthLimits, 8191},
        {"", kDataLengthLimits, 0},
        {"0007", kDataLengthLimits, 7},
        {"70000", kFrameCountLimits, 65535},
        {"65535", kFrameCountLimits, 65535},
        {"5000", kVctcxoLimits, 1023},
        {"", kVctcxoLimits, 0},
        {"451", kVctcxoLimits, 451},
        {"5000", kDeviationLimits, 4095},
        {"2944", kDeviationLimits, 2944},
        // Too long for any integer: the upper limit of the row.
        {"99999999999999999999999999", kHeaderLengthLimits, 254},
        {"99999999999999999999999999", kFrameCountLimits, 65535},
        // Past 32 bits must not wrap to a small number.
        {"4294967297", kFrameCountLimits, 65535},
        // As the C conversion reads it: blanks, a sign, then the leading digits.
        {"  12", kDataLengthLimits, 12},
        {"+12", kDataLengthLimits, 12},
        {"12abc", kDataLengthLimits, 12},
        {"abc", kDataLengthLimits, 0},
        {"abc", kHeaderLengthLimits, 5},
        {"-5", kDataLengthLimits, 0},
        {"-5", kHeaderLengthLimits, 5},
        {"-99999999999999999999999999", kVctcxoLimits, 0},
    };
    // The rows share one EXPECT, so the message carries the text and limits that identify the
    // failing row.
    for (const NumericCase& c : cases)
        EXPECT_EQ(normalizeNumeric(c.text, c.limits), c.expected)
            << '"' << c.text << "\" limits " << c.limits.lower << ".." << c.limits.upper;
}

// Copies the array into a vector so that EXPECT_EQ compares contents and length; comparing two
// plain arrays would compare their addresses.
std::vector<uint8_t> bytesOf(const DemoSettings& s) {
    return std::vector<uint8_t>(s.bytes, s.bytes + sizeof s.bytes);
}

TEST(DemoSettingsBlock, Defaults) {
    // Multi-byte defaults read high byte first: 01 00 is a data length of 256, 00 0A is 10 frames,
    // 01 C3 is a vctcxo of 451 and 0B 80 a deviation of 2944.
    const std::vector<uint8_t> expected = {0x05, 0x01, 0x00, 0x00, 0x0A, 0x01, 0x00, 0x00,
                                           0x04, 0x01, 0x01, 0x01, 0xC3, 0x0B, 0x80, 0x00};
    EXPECT_EQ(bytesOf(buildDemoSettings(DemoSettingsInput{})), expected);
}

TEST(DemoSettingsBlock, FieldsLandBigEndianAndInPlace) {
    DemoSettingsInput in;
    // Two-byte fields get different high and low bytes, so a swapped pair or a field shifted by
    // one place changes the expected block.
    in.headerLength = 254;
    in.dataLength = 4660;    // 0x1234
    in.frameCount = 43981;   // 0xABCD
    in.frameType = 0;
    in.mode = 5;
    in.baud = 1;
    in.frequency = 21;
    in.scrambler = false;
    in.filter = 0;
    in.vctcxo = 1023;        // 0x03FF
    in.deviation = 4094;     // 0x0FFE
    in.useDataFile = true;
    const std::vector<uint8_t> expected = {0xFE, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0x05, 0x01,
                                           0x15, 0x00, 0x00, 0x03, 0xFF, 0x0F, 0xFE, 0x01};
    EXPECT_EQ(bytesOf(buildDemoSettings(in)), expected);
}

TEST(DemoSettingsBlock, SelectionIndexKeepsItsLowByte) {
    DemoSettingsInput in;
    // 0x115 does not fit the single byte at offset 8, so 0x15 remains; -1 likewise becomes 0xFF at
    // offset 6.
    in.frequency = 0x115;
    in.mode = -1;  // nothing selected
    const DemoSettings s = buildDemoSettings(in);
    EXPECT_EQ(s.bytes[8], 0x15);
    EXPECT_EQ(s.bytes[6], 0xFF);
}

// Pairs a mode index with the controls expected to be enabled for it; indexes outside 0 to 5 are
// valid input and enable everything.
struct ModeCase {
    int mode;
    ModeControls on;
};

TEST(ModeTable, EnabledControls) {
    const ModeCase cases[] = {
        //      header data   frames frameType scramble
        {0, {false, false, true, true, true}},      // RX RTCM
        {1, {true, true, true, true, true}},         // TX RTCM
        {2, {false, false, false, false, false}},   // TX PRBS
        {3, {false, false, false, false, false}},   // TX NULL
        {4, {false, true, true, false, false}},     // RX RAW
        {5, {false, true, true, false, false}},     // TX RAW
        {6, {true, true, true, true, true}},         // unknown acts as TX RTCM
        {-1, {true, true, true, true, true}},
    };
    for (const ModeCase& c : cases) {
        const ModeControls got = controlsForMode(c.mode);
        // One check per control, so a failure names the wrong control as well as the mode.
        EXPECT_EQ(got.header, c.on.header) << "mode " << c.mode;
        EXPECT_EQ(got.data, c.on.data) << "mode " << c.mode;
        EXPECT_EQ(got.frames, c.on.frames) << "mode " << c.mode;
        EXPECT_EQ(got.frameType, c.on.frameType) << "mode " << c.mode;
        EXPECT_EQ(got.scramble, c.on.scramble) << "mode " << c.mode;
    }
}

}  // namespace
