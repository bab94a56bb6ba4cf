// Paths from the window's strings to the readers: a folder named with characters that no
// single-byte code page holds. The fixture files are written through wx's own file calls, so
// only the path the readers get is made by the code under test. Runs on Linux and under Wine.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/string.h>

#include "core/transfer/binary_file.h"
#include "core/transfer/data_file.h"
#include "core/transfer/file_path_wx.h"
#include "core/transfer/function_image.h"
#include "tests/unit/transfer_test_support.h"

namespace {

using transfer_test::TempDir;

// Greek, Cyrillic and Japanese: outside Windows-1252 and every other ANSI code page at once.
const char kFolderUtf8[] = "Messung \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
                           "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0 \xE8\xA9\xA6\xE9\xA8\x93";

const char kImage[] =
    "#define N_DB 0x0102\n#define DB1_PTR 0x0100\n#define DB1_LEN 0x0002\n"
    "#define DB1_CHK_HI 0x0000\n#define DB1_CHK_LO 0x0003\n"
    "#define DB2_PTR 0x0200\n#define DB2_LEN 0x0001\n"
    "#define DB2_CHK_HI 0x0000\n#define DB2_CHK_LO 0x0004\n"
    "#define ACTIVATE_PTR 0x0300\n#define ACTIVATE_LEN 0x0001\n"
    "U16 db1 [DB1_LEN] = {\n0x0001, 0x0002 };\nU16 db2 [DB2_LEN] = {\n0x0004 };\n";

class NonAsciiFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = wxString::FromUTF8(dir.path("").c_str()) + wxString::FromUTF8(kFolderUtf8);
        ASSERT_TRUE(wxFileName::Mkdir(folder)) << folder.utf8_string();
    }
    // The file's path as the window would hand it over.
    wxString write(const char* name, const std::string& content) {
        const wxString path = folder + wxFileName::GetPathSeparator() + name;
        wxFFile file(path, "wb");
        EXPECT_TRUE(file.IsOpened());
        EXPECT_EQ(file.Write(content.data(), content.size()), content.size());
        return path;
    }

    // A failing wx call reports in a box that would wait for a person; the checks report here.
    wxLogNull quiet;
    TempDir dir;
    wxString folder;
};

TEST_F(NonAsciiFolder, EachReaderOpensItsFile) {
    FunctionImage image;
    image.setPath(filePath(write("image.h", kImage)));
    std::vector<uint16_t> data1(65536), data2(65536);
    ASSERT_EQ(image.readAll(data1.data(), data2.data()), 0);
    EXPECT_EQ(image.db1Len(), 2);
    EXPECT_EQ(data1[1], 0x0002);
    EXPECT_EQ(data2[0], 0x0004);

    DataFile data;
    data.setPath(filePath(write("data.txt", "0x11, 0x22, 0x33\n")));
    std::array<uint8_t, 8> bytes{};
    ASSERT_EQ(data.read(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(data.count(), 3);
    EXPECT_EQ(bytes[2], 0x33);

    BinaryFile firmware;
    firmware.setPath(filePath(write("km7316b_F03.01.02.bin", std::string(700, '\x5A'))));
    ASSERT_EQ(firmware.measure(), 0);
    EXPECT_EQ(firmware.size(), 700u);
    EXPECT_EQ(firmware.blocks(), 2);
}

}  // namespace
