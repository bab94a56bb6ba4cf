// The remembered settings file: values come back as written, whatever they hold; a missing
// file is no problem; ZERAVEL_NO_CONFIG and ZERAVEL_CONFIG choose where it lives.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/remember/remembered_file.h"

namespace {

// The path joins the run's random seed and the running test's name, so two tests of one run get
// different folders. Leftovers are removed but the folder is not created, so the caller starts
// from a path that does not exist. current_test_info() is null outside a running test, so call
// this only from a test body.
std::filesystem::path tempFolder() {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("zeravel-remember-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    return dir;
}

TEST(RememberedFile, ValuesComeBackAsWritten) {
    const std::filesystem::path dir = tempFolder();
    // Neither the folder nor "sub" exists yet, so the write below can succeed only if
    // writeRemembered makes the missing parents.
    const wxString path = wxString((dir / "sub" / "z.conf").string());
    const RememberedValues values = {
        {"plain", "/dev/ttyUSB0"},
        {"spaces", "  /home/a b/fi.h  "},
        {"windows", "C:\\Users\\x\\fw_F03.01.02.bin"},
        {"quotes", "say \"hi\"; #not a comment"},
        {"dollar", "$HOME/${USER}"},
        {"utf8", wxString::FromUTF8("/tmp/\xce\xb1\xce\xb2/\xe6\x97\xa5.bin")},
        {"empty", ""},
    };
    wxString error;
    ASSERT_TRUE(writeRemembered(path, values, error)) << error;
    const RememberedRead read = readRemembered(path);
    EXPECT_TRUE(read.problem.empty()) << read.problem;
    // The whole set is compared, so a lost, added or altered entry fails, as do trimmed spaces.
    EXPECT_EQ(read.values, values);
    std::filesystem::remove_all(dir);
}

TEST(RememberedFile, AMissingFileIsNoProblem) {
    const RememberedRead read = readRemembered(wxString((tempFolder() / "none.conf").string()));
    EXPECT_TRUE(read.problem.empty());
    EXPECT_TRUE(read.values.empty());
}

TEST(RememberedFile, TheEnvironmentChoosesTheFile) {
    setenv("ZERAVEL_CONFIG", "/tmp/elsewhere.conf", 1);
    setenv("ZERAVEL_NO_CONFIG", "1", 1);
    EXPECT_FALSE(rememberedFilePath("zeravel-demo"));
    // The value counts, not just the presence: "0" leaves the file in use, where "1" above gave no
    // path at all.
    setenv("ZERAVEL_NO_CONFIG", "0", 1);
    EXPECT_EQ(rememberedFilePath("zeravel-demo"), wxString("/tmp/elsewhere.conf"));
    // With ZERAVEL_CONFIG gone, the path is built from XDG_CONFIG_HOME, the given name and
    // ".conf".
    unsetenv("ZERAVEL_CONFIG");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-here", 1);
    EXPECT_EQ(rememberedFilePath("zeravel-demo"), wxString("/tmp/xdg-here/zeravel-demo.conf"));
    unsetenv("ZERAVEL_NO_CONFIG");
}

}  // namespace
