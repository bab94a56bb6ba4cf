// Kind and version announced from a picked firmware file's path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/transfer/firmware_name.h"

namespace {

// An empty list of lines means that the path announces nothing.
struct NameCase {
    const char* path;
    std::vector<std::string> lines;
};

// Major and minor are text, not numbers: they appear exactly as spelled in the path, so "0b" keeps
// its zero and its lower case.
std::vector<std::string> announced(const char* kind, const char* major, const char* minor) {
    return {"\nSelected Firmware: \n", std::string(kind) + "\n",
            std::string("Major Version: ") + major + "\n",
            std::string("Minor Version: ") + minor + "\n"};
}

TEST(FirmwareName, Table) {
    // The kind is read as decimal, so F0A is kind 0 and F11 is kind 11, both unknown. A path
    // announces nothing when it lacks the F marker, has only two parts, or holds a character such
    // as g that is no hex digit.
    const NameCase cases[] = {
        {"/home/op/fw/km_F01.02.03.bin", announced("KM7316B Bootloader", "02", "03")},
        {"/home/op/fw/sh_F02.10.20.bin", announced("KM7316B Script Handler", "10", "20")},
        {"C:\\fw\\zr_F03.1A.0b.bin", announced("KM7316B Script ZERAVEL-22", "1A", "0b")},
        {"/fw/x_F0A.01.02.bin", announced("Unknown Firmware", "01", "02")},
        {"/fw/x_F11.01.02.bin", announced("Unknown Firmware", "01", "02")},
        {"/fw/x_F04.01.02.bin", announced("Unknown Firmware", "01", "02")},
        // Only the leading decimal digits count: 1A is kind 1, not 26.
        {"/fw/x_F1A.02.03.bin", announced("KM7316B Bootloader", "02", "03")},
        {"/fw/x_f01.02.03.bin", announced("KM7316B Bootloader", "02", "03")},
        // The first xx.yy.zz of the whole path wins, even in a folder name.
        {"/fw/03.04.05/x_F01.02.03.bin", announced("KM7316B Script ZERAVEL-22", "04", "05")},
        {"/fw/firmware.bin", {}},
        {"/fw/01.02.03.bin", {}},
        {"/fw/x_F01.02.bin", {}},
        {"/fw/x_F01.0g.03.bin", {}},
        {"", {}},
    };
    for (const NameCase& c : cases) {
        std::vector<std::string> got;
        for (const wxString& line : firmwareNameLines(wxString::FromUTF8(c.path)))
            got.push_back(line.utf8_string());
        EXPECT_EQ(got, c.lines) << c.path;
    }
}

TEST(FirmwareName, PathWithNonAsciiFolder) {
    // The two escaped bytes are one UTF-8 character. The second escape ends by itself because the
    // r after it is no hex digit.
    const auto lines = firmwareNameLines(wxString::FromUTF8("/home/j\xC3\xBCrgen/x_F02.01.00.bin"));
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "KM7316B Script Handler\n");
}

// The fields a verification compares with the board's VERSION: the same rule as the lines.
TEST(FirmwareName, Fields) {
    struct FieldCase {
        const char* path;
        bool found;
        long kind;
        const char* major;
        const char* minor;
    };
    // The expected kind is a number, 0 for F0A and 1 for F1A, while major and minor stay text.
    // Rows with found set to false leave the other columns unused.
    const FieldCase cases[] = {
        {"/fw/board_F03.01.02.bin", true, 3, "01", "02"},
        {"C:\\fw\\zr_F03.1A.0b.bin", true, 3, "1A", "0b"},
        {"/fw/x_F1A.02.03.bin", true, 1, "02", "03"},
        {"/fw/x_F0A.01.02.bin", true, 0, "01", "02"},
        {"/fw/03.04.05/x_F01.02.03.bin", true, 3, "04", "05"},
        {"/fw/firmware.bin", false, 0, "", ""},
        {"/fw/01.02.03.bin", false, 0, "", ""},
    };
    for (const FieldCase& c : cases) {
        const auto fields = firmwareNameFields(wxString::FromUTF8(c.path));
        ASSERT_EQ(fields.has_value(), c.found) << c.path;
        // An empty optional must not be dereferenced, so the rows that announce nothing end here.
        if (!fields) continue;
        EXPECT_EQ(fields->kind, c.kind) << c.path;
        EXPECT_EQ(fields->major, c.major) << c.path;
        EXPECT_EQ(fields->minor, c.minor) << c.path;
    }
}

}  // namespace
