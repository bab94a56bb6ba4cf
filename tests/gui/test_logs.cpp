// The log windows' Clear and Save buttons and the receive log file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <wx/filedlg.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "tests/gui/harness.h"
#include "tests/unit/fake_io_device.h"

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
    ASSERT_TRUE(probe().rxLog().isOpen());
    EXPECT_EQ(readFile(inWorkDir("rx_log.txt")), "");
    ASSERT_TRUE(probe().rxLog().write("0xAB, \n").ok);
    probe().openRxLog();
    ASSERT_TRUE(probe().rxLog().write("0xCD, \n").ok);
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
    EXPECT_FALSE(probe().rxLog().isOpen());

    std::filesystem::remove(inWorkDir("rx_log.txt"));
    probe().openRxLog();
    EXPECT_TRUE(probe().rxLog().isOpen());
    EXPECT_FALSE(probe().rxLog().failed());
}

// A failed write does not make every later open fail.
TEST_F(LogTest, OpenRxLogRecoversFromAFailedWrite) {
    openFrame();
    std::filesystem::create_symlink("/dev/full", inWorkDir("rx_log.txt"));
    probe().openRxLog();
    ASSERT_TRUE(probe().rxLog().isOpen());
    EXPECT_FALSE(probe().rxLog().write("0x01, \n").ok);
    std::filesystem::remove(inWorkDir("rx_log.txt"));
    probe().openRxLog();
    EXPECT_TRUE(probe().rxLog().isOpen());
    EXPECT_FALSE(probe().rxLog().failed());
    EXPECT_TRUE(probe().rxLog().write("0x01, \n").ok);
    EXPECT_EQ(readFile(inWorkDir("rx_log.txt")), "0x01, \n");
}

// Each window keeps at most logBound.most characters: once over, whole lines go from the top
// down to logBound.keep, and one line at the top says so; later trims keep that one line.
// Save writes what the window holds.
TEST_F(LogTest, WindowsKeepTheNewestWholeLinesAndSayOlderOnesWereDropped) {
    openFrame();
    probe().setLogBound(LogBound{400, 200});
    const wxString dropped = "Older lines were dropped from this window.\n";
    struct Writer {
        const char* name;
        size_t page;
        std::function<void(TopFrameProbe, const wxString&)> append;
        int save;
    };
    const Writer writers[] = {
        {"configLog", 0,
         [](TopFrameProbe p, const wxString& text) {
             p.appendConfigLog(text);
             p.flushConfigLog();
         },
         ID_SAVE_CONFIG_LOG},
        {"reflashLog", 2, [](TopFrameProbe p, const wxString& text) { p.appendReflashLog(text); },
         ID_SAVE_REFLASH_LOG},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        wxTextCtrl* log = logWindowOf(frame, w.page);
        // 30 characters a line; 13 lines are 390.
        const auto line = [](int n) {
            return wxString::Format("line %03d of the window's text\n", n);
        };
        wxString all;
        for (int n = 0; n < 13; ++n) {
            w.append(probe(), line(n));
            all += line(n);
        }
        EXPECT_EQ(log->GetValue(), all);

        // Over 400: down to 200 or less, whole lines, the newest kept.
        w.append(probe(), line(13));
        wxString kept = dropped;
        for (int n = 8; n <= 13; ++n) kept += line(n);
        EXPECT_EQ(log->GetValue(), kept);

        // A line without its end yet stays the last; the note is not repeated.
        for (int n = 14; n <= 19; ++n) w.append(probe(), line(n));
        w.append(probe(), "unfinished");
        kept = dropped;
        for (int n = 15; n <= 19; ++n) kept += line(n);
        kept += "unfinished";
        EXPECT_EQ(log->GetValue(), kept);
        EXPECT_LE(log->GetLastPosition(), 400);

        const std::string path = inWorkDir(std::string(w.name) + ".txt");
        wxTEST_DIALOG(clickButton(frame, w.save), ExpectFile(path));
        EXPECT_EQ(readFile(path), std::string(kept.utf8_str()));
    }
}

// At the program's own bound, through the receive path: the window stays within it while
// rx_log.txt keeps every line.
TEST_F(LogTest, ReceivedDataIsBoundedInTheWindowButNotInTheFile) {
    openFrame();
    auto device = std::make_unique<FakeIODevice>();
    FakeIODevice& board = *device;
    probe().useDevice(std::move(device));
    probe().pollTimer().Stop();  // ticks by hand, each showing its frame
    probe().setConfigLogFlush(std::chrono::milliseconds(0));
    probe().openRxLog();
    std::vector<uint8_t> rxData = {0x7E, 0x93, 0xFF};
    for (int i = 0; i < 255; ++i) rxData.push_back(uint8_t(i));
    const int frames = 1000;  // 1,530 characters each: 1.53 million in all
    for (int n = 0; n < frames; ++n) {
        board.queue(rxData);
        probe().tick();
    }
    const long shown = configLog()->GetLastPosition();
    EXPECT_LE(shown, 1000000);
    EXPECT_GE(shown, 500000);
    EXPECT_EQ(configLog()->GetLineText(0), "Older lines were dropped from this window.");
    const wxString last = configLog()->GetLineText(configLog()->GetNumberOfLines() - 2);
    EXPECT_TRUE(last.StartsWith("0x00, 0x01, ")) << last.utf8_string();
    EXPECT_TRUE(last.EndsWith("0xFE, ")) << last.utf8_string();
    const std::string file = readFile(inWorkDir("rx_log.txt"));
    EXPECT_EQ(size_t(std::count(file.begin(), file.end(), '\n')), size_t(frames));
    EXPECT_EQ(file.size(), size_t(frames) * (255 * 6 + 1));
}
