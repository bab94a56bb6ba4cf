// What the window keeps between runs, against the simulated board: a second start takes the
// remembered board (not the port listed first), files, settings, page and working folder; a
// board found in its bootloader is shown the way out, and one Load flashes the remembered
// firmware, checked against the file's name; a damaged file gives the defaults and stays.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "core/remember/remembered_file.h"
#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"

namespace {

class RememberedTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        config = inWorkDir("config/zeravel-demo.conf");
        useConfig(config);
        samples = sim::writeSamples(inWorkDir("samples"));
    }
    void TearDown() override {
        closeFrame();
        board.reset();
        FrameTest::TearDown();
    }
    void startBoard(sim::Options options = {}) {
        board = std::make_unique<sim::Board>(options);
        board->start();
    }
    template <typename T>
    T* control(int id) const {
        return dynamic_cast<T*>(frame->FindWindow(id));
    }
    wxString pickerPath(int id) const { return control<wxFilePickerCtrl>(id)->GetPath(); }
    bool saved(const char* key, const wxString& value) const {
        return pumpUntil([&] {
            const RememberedRead read = readRemembered(config);
            const auto found = read.values.find(key);
            return found != read.values.end() && found->second == value;
        });
    }

    std::string config;
    sim::SamplePaths samples;
    std::unique_ptr<sim::Board> board;
};

std::string canonical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

TEST_F(RememberedTest, ASecondStartTakesTheRememberedBoardFilesAndSettings) {
    startBoard();
    Pty silent;  // listed first; nothing answers there
    const std::string ports = silent.path() + ":" + board->path();
    openFrame(ports);
    ASSERT_EQ(probe().portName(), silent.path());

    chooseEntry(frame, ID_DEVICE, 1);
    // The operator's pick asks VERSION once; its answer is read before the window goes.
    ASSERT_TRUE(pumpUntil([&] { return statusText(*frame) == "KM7316B ZERAVEL-22: F03.01.02"; }));
    // The firmware from another folder first, so the last pick leaves the working folder in
    // samples/ and a restore that followed the picks would end elsewhere.
    std::filesystem::create_directories(inWorkDir("fw"));
    const std::string firmware = inWorkDir("fw/km7316b_F03.01.02.bin");
    std::filesystem::copy_file(samples.firmware, firmware);
    pickFile(frame, ID_FIRMWARE_PICKER, firmware);
    pickFile(frame, ID_DATA_PICKER, samples.dataFile);
    pickFile(frame, ID_FI_PICKER, samples.functionImage);
    chooseEntry(frame, ID_MODE, 2);
    chooseEntry(frame, ID_FILTER, 0);
    enterText(frame, ID_DATA_LENGTH, "300");
    setCheckBox(frame, ID_SCRAMBLE, false);
    notebookOf(frame)->SetSelection(1);
    // Written as it changes, before the window goes.
    EXPECT_TRUE(saved("port", wxString(board->path())));
    EXPECT_TRUE(saved("page", "1"));
    EXPECT_TRUE(saved("dataLength", "300"));
    closeFrame();
    std::filesystem::current_path(workDir());

    openFrame(ports);
    EXPECT_EQ(probe().portName(), board->path());
    EXPECT_EQ(control<wxChoice>(ID_DEVICE)->GetSelection(), 1);
    EXPECT_EQ(canonical(pickerPath(ID_FI_PICKER).utf8_string()), canonical(samples.functionImage));
    EXPECT_EQ(canonical(pickerPath(ID_DATA_PICKER).utf8_string()), canonical(samples.dataFile));
    EXPECT_EQ(canonical(pickerPath(ID_FIRMWARE_PICKER).utf8_string()), canonical(firmware));
    EXPECT_EQ(control<wxChoice>(ID_MODE)->GetSelection(), 2);
    EXPECT_EQ(control<wxChoice>(ID_FILTER)->GetSelection(), 0);
    EXPECT_EQ(control<wxTextCtrl>(ID_DATA_LENGTH)->GetValue(), "300");
    EXPECT_FALSE(control<wxCheckBox>(ID_SCRAMBLE)->GetValue());
    EXPECT_EQ(notebookOf(frame)->GetSelection(), 1);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(inWorkDir("samples")));
    // The Function Image was read again as a pick reads it: Start would send it.
    EXPECT_EQ(probe().functionImageWord(1, 0) != 0 || probe().functionImageWord(2, 0) != 0, true);
    // The remembered board was asked VERSION once, quietly; the answer is on the status line.
    EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "KM7316B ZERAVEL-22: F03.01.02"; }));
    // After the lines the firmware's pick writes, as the operator's pick writes them.
    EXPECT_EQ(reflashLog()->GetValue(),
              "\nSelected Firmware: \nKM7316B Script ZERAVEL-22\nMajor Version: 01\n"
              "Minor Version: 02\nKM7316B ZERAVEL-22: F03.01.02\n");
}

TEST_F(RememberedTest, ARememberedBoardNotListedIsNotReplacedAndAGoneFileIsLeftOut) {
    startBoard();
    wxString error;
    ASSERT_TRUE(writeRemembered(config,
                                {{"port", "/dev/no-such-board"},
                                 {"functionImage", wxString(inWorkDir("gone_fi.h"))},
                                 {"dataFile", wxString(samples.dataFile)}},
                                error));
    openFrame(board->path());
    EXPECT_FALSE(probe().portOpen());
    EXPECT_EQ(statusText(*frame), "Remembered file not found, left out: " + inWorkDir("gone_fi.h"));
    EXPECT_TRUE(pickerPath(ID_FI_PICKER).empty());
    EXPECT_EQ(pickerPath(ID_DATA_PICKER), wxString(samples.dataFile));
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(board->trace().empty());  // never asked: it is merely first in the list
}

TEST_F(RememberedTest, ABoardInItsBootloaderIsShownTheWayOutAndOneLoadFlashesIt) {
    sim::Options options;
    options.startInBootloader = true;
    startBoard(options);
    wxString error;
    ASSERT_TRUE(writeRemembered(
        config,
        {{"port", wxString(board->path())},
         {"firmware", wxString(samples.firmware)},
         {"functionImage", wxString(samples.functionImage)}},
        error));
    openFrame(board->path());
    ASSERT_TRUE(pumpUntil([&] { return notebookOf(frame)->GetSelection() == 2; }));
    EXPECT_EQ(reflashLog()->GetValue(),
              "\nSelected Firmware: \nKM7316B Script ZERAVEL-22\nMajor Version: 01\n"
              "Minor Version: 02\nKM7316B Bootloader: F01.00.04\nThe board on " + board->path() +
                  " is in its bootloader (KM7316B Bootloader: F01.00.04): Load flashes " +
                  samples.firmware + "\n");
    EXPECT_EQ(statusText(*frame), "The board is in its bootloader: Load flashes a firmware file");

    // Start says why it cannot.
    SeenMessage box;
    wxTEST_DIALOG(clickButton(frame, ID_START), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Board in its bootloader");
    // A Load the bootloader leaves unanswered says where the board is.
    SeenMessage loadBox;
    wxTEST_DIALOG(
        {
            clickButton(frame, ID_LOAD_FI);
            ASSERT_TRUE(transferEnds());
            pumpUntil([&] { return loadBox.count > 0; });
        },
        ExpectMessage(&loadBox));
    EXPECT_EQ(loadBox.message, "Failed to load the Function Image!\n\nThe board is in its "
                               "bootloader: flash a firmware file on the Reflash Device page.");

    reflashLog()->Clear();
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds(std::chrono::seconds(20)));
    EXPECT_EQ(reflashLog()->GetValue(),
              "File loaded into flash memory.\nKM7316B ZERAVEL-22: F03.01.02\n"
              "The board runs the version the file's name announces.\n");
    EXPECT_EQ(board->firmware().size(), 3072u);
}

// A file whose name announces another version than the board then runs: a box says so.
TEST_F(RememberedTest, AFlashNotRunningTheAnnouncedVersionIsABox) {
    sim::Options options;
    options.startInBootloader = true;
    startBoard(options);
    openFrame(board->path());
    const std::string other = inWorkDir("km7316b_F03.02.07.bin");
    std::filesystem::copy_file(samples.firmware, other);
    pickFile(frame, ID_FIRMWARE_PICKER, other);
    reflashLog()->Clear();
    SeenMessage box;
    wxTEST_DIALOG(
        {
            clickButton(frame, ID_LOAD_FIRMWARE);
            ASSERT_TRUE(transferEnds(std::chrono::seconds(20)));
        },
        ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Flash not confirmed");
    EXPECT_EQ(reflashLog()->GetValue(),
              "File loaded into flash memory.\nKM7316B ZERAVEL-22: F03.01.02\n"
              "The board does not run the version the file's name announces.\n");
}

TEST_F(RememberedTest, ADamagedFileGivesTheDefaultsAndIsKeptUntilTheNextSave) {
    const std::string cases[] = {
        "mode=2\nthis line has no equals sign\n",
        std::string("mode=2\n\xff\xfe\x00\x01", 11),
        "[unclosed\nmode=2\n",
    };
    std::filesystem::create_directories(inWorkDir("config"));
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        std::ofstream(config, std::ios::binary) << text;
        openFrame();
        EXPECT_TRUE(statusText(*frame).StartsWith("Remembered settings " + config + " is damaged"));
        EXPECT_TRUE(statusText(*frame).EndsWith(": started with the defaults"));
        EXPECT_EQ(control<wxChoice>(ID_MODE)->GetSelection(), 0);
        pumpFor(std::chrono::milliseconds(200));
        EXPECT_EQ(readFile(config), text);
        // The next change is the next save.
        chooseEntry(frame, ID_MODE, 1);
        EXPECT_TRUE(saved("mode", "1"));
        closeFrame();
    }
}

}  // namespace
