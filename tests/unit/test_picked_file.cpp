// Which texts of a file picker's field are picks: existing regular files only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/transfer/picked_file.h"
#include "tests/unit/transfer_test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs in the temporary folder, so relative texts resolve there.
class PickedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = fs::current_path();
        fs::current_path(dir.path(""));
        dir.write("fi.h", "#define N_DB 0x0002\n");
        fs::create_directory(dir.path("sub"));
        dir.write("sub/data.txt", "0x01\n");
        fs::create_symlink(dir.path("fi.h"), dir.path("link.h"));
        fs::create_symlink(dir.path("gone.h"), dir.path("dangling.h"));
        ASSERT_EQ(mkfifo(dir.path("pipe").c_str(), 0600), 0);
    }
    void TearDown() override { fs::current_path(before_); }

    transfer_test::TempDir dir;

private:
    fs::path before_;
};

}  // namespace

TEST_F(PickedFileTest, OnlyExistingRegularFilesArePicks) {
    const std::string top = fs::current_path().string();
    struct Case {
        std::string text;
        std::optional<PickedFile> expected;
    };
    const Case cases[] = {
        {dir.path("fi.h"), PickedFile{top + "/fi.h", top}},
        {dir.path("sub/data.txt"), PickedFile{top + "/sub/data.txt", top + "/sub"}},
        // Relative to the working folder, given back whole.
        {"fi.h", PickedFile{top + "/fi.h", top}},
        {"sub/data.txt", PickedFile{top + "/sub/data.txt", top + "/sub"}},
        // A link to a file is that file for reading; its own folder is where it was picked.
        {dir.path("link.h"), PickedFile{top + "/link.h", top}},
        // Typing in progress: no pick yet, whatever the text names so far.
        {"", std::nullopt},
        {"/", std::nullopt},
        {top, std::nullopt},
        {top + "/", std::nullopt},
        {top + "/f", std::nullopt},
        {top + "/fi", std::nullopt},
        {top + "/fi.h/", std::nullopt},
        {top + "/sub", std::nullopt},
        {top + "/sub/data.txt/x", std::nullopt},
        // Existing, but not a regular file.
        {dir.path("dangling.h"), std::nullopt},
        {dir.path("pipe"), std::nullopt},
        {"/dev/null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const std::optional<PickedFile> got = pickedFile(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->path, c.expected->path);
        EXPECT_EQ(got->folder, c.expected->folder);
    }
}
