// The log windows' Clear and Save buttons and the receive log file.
#include <filesystem>
#include <fstream>

#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "tests/gui/harness.h"

namespace {

class LogTest : public FrameTest {
protected:
    // The two windows: their page, buttons and where each was last saved.
    struct Window {
        const char* name;
        size_t page;
        wxString (TopFrameProbe::*path)() const;
        int save;
        int clear;
    };
    static constexpr Window kWindows[] = {
        {"configLog", 0, &TopFrameProbe::configLogPath, ID_SAVE_CONFIG_LOG, ID_CLEAR_CONFIG_LOG},
        {"reflashLog", 2, &TopFrameProbe::reflashLogPath, ID_SAVE_REFLASH_LOG,
         ID_CLEAR_REFLASH_LOG},
    };
    wxTextCtrl* log(const Window& w) const { return logWindowOf(frame, w.page); }
    wxString savedPath(const Window& w) const { return (probe().*w.path)(); }
};

const wxString kText = "Rx started\n0x01, 0xFF, \nKM7316B ZERAVEL-22: F03.01.02\nno line end";

}  // namespace

TEST_F(LogTest, SaveWritesExactlyTheWindowsText) {
    openFrame();
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.name);
        log(w)->AppendText(kText);
        const std::string path = inWorkDir(std::string(w.name) + ".txt");
        // A file that exists already is replaced (the overwrite question is the dialog's).
        std::ofstream(path) << "older and longer content that must not survive the save\n";

        SeenFileDialog seen;
        wxTEST_DIALOG(clickButton(frame, w.save), ExpectFile(path, &seen));
        EXPECT_EQ(seen.message, "Save");
        EXPECT_EQ(seen.wildcard, "*.txt");
        EXPECT_EQ(seen.directory, "");
        EXPECT_EQ(seen.filename, "");
        EXPECT_TRUE(seen.style & wxFD_SAVE);
        EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);

        EXPECT_EQ(readFile(path), std::string(kText.utf8_str()));
        EXPECT_EQ(savedPath(w), path);
        EXPECT_EQ(statusText(*frame), "Saved log messages to: " + path);
    }
}

TEST_F(LogTest, CancelledSaveChangesNothing) {
    openFrame();
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.name);
        log(w)->AppendText(kText);
        frame->SetStatusText("before");
        wxTEST_DIALOG(clickButton(frame, w.save), ExpectFile(inWorkDir("never.txt"), nullptr, wxID_CANCEL));
        EXPECT_EQ(statusText(*frame), "before");
        EXPECT_TRUE(savedPath(w).empty());
        EXPECT_FALSE(std::filesystem::exists(inWorkDir("never.txt")));
        EXPECT_EQ(log(w)->GetValue(), kText);
    }
}

// Not "Saved log messages to: " for a file that was never written.
TEST_F(LogTest, SaveToAnUnwritablePathIsReported) {
    openFrame();
    configLog()->AppendText(kText);
    // A folder where the file should go: not writable, even for root.
    const std::string path = inWorkDir("taken.txt");
    std::filesystem::create_directory(path);
    SeenMessage box;
    wxTEST_DIALOG(clickButton(frame, ID_SAVE_CONFIG_LOG), ExpectFile(path), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.message, "Could not save the log to: " + path);
    EXPECT_EQ(statusText(*frame), "Could not save the log to: " + path);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(configLog()->GetValue(), kText);
}

TEST_F(LogTest, ClearEmptiesOnlyItsOwnWindow) {
    openFrame();
    for (const Window& w : kWindows) {
        SCOPED_TRACE(w.name);
        configLog()->ChangeValue("config text\n");
        reflashLog()->ChangeValue("reflash text\n");
        clickButton(frame, w.clear);
        EXPECT_TRUE(log(w)->IsEmpty());
        const Window& other = &w == &kWindows[0] ? kWindows[1] : kWindows[0];
        EXPECT_FALSE(log(other)->IsEmpty());
        EXPECT_EQ(statusText(*frame), "Message window cleared");
    }
}

// Each receive run starts the file afresh.
TEST_F(LogTest, OpenRxLogStartsTheFileAfresh) {
    openFrame();
    std::ofstream(inWorkDir("rx_log.txt")) << "0x01, 0x02, \n";
    probe().openRxLog();
    ASSERT_TRUE(probe().rxLog().is_open());
    EXPECT_EQ(readFile(inWorkDir("rx_log.txt")), "");
    probe().rxLog() << "0xAB, \n" << std::flush;
    probe().openRxLog();
    probe().rxLog() << "0xCD, \n" << std::flush;
    EXPECT_EQ(readFile(inWorkDir("rx_log.txt")), "0xCD, \n");
}

TEST_F(LogTest, OpenRxLogReportsAFailureAndRecoversLater) {
    openFrame();
    // A folder in the way makes the open fail, even for root.
    std::filesystem::create_directory(inWorkDir("rx_log.txt"));
    SeenMessage box;
    wxTEST_DIALOG(probe().openRxLog(), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Log File Not Opened.");
    EXPECT_EQ(box.message, "Log File Not Opened.");
    EXPECT_FALSE(probe().rxLog().is_open());

    std::filesystem::remove(inWorkDir("rx_log.txt"));
    probe().openRxLog();
    EXPECT_TRUE(probe().rxLog().is_open());
    EXPECT_TRUE(probe().rxLog().good());
}

// A failed write on an open stream does not make every later open fail.
TEST_F(LogTest, OpenRxLogRecoversFromAFailedWrite) {
    openFrame();
    probe().openRxLog();
    ASSERT_TRUE(probe().rxLog().is_open());
    probe().rxLog().setstate(std::ios::badbit);
    probe().openRxLog();
    EXPECT_TRUE(probe().rxLog().is_open());
    EXPECT_TRUE(probe().rxLog().good());
    probe().rxLog() << "0x01, \n" << std::flush;
    EXPECT_EQ(readFile(inWorkDir("rx_log.txt")), "0x01, \n");
}
