// The Device choice following the bench: boards plugged in after start, pulled and put back,
// seen through a folder of links (ZERAVEL_PORTS_DIR) that the simulated boards make and remove.

#include <filesystem>
#include <memory>
#include <string>

#include <wx/choice.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"

namespace {

const wxString kVersionLine = "KM7316B ZERAVEL-22: F03.01.02\n";

size_t count(const wxString& text, const wxString& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != wxString::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PortsFollowTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        folder = inWorkDir("by-id");
        std::filesystem::create_directory(folder);
    }
    void TearDown() override {
        closeFrame();
        boards[0].reset();
        boards[1].reset();
        FrameTest::TearDown();
    }

    sim::Board& startBoard(int i) {
        boards[i] = std::make_unique<sim::Board>();
        boards[i]->start();
        return *boards[i];
    }
    std::string link(const char* name) const { return folder + "/" + name; }
    wxChoice* devices() const { return findControl<wxChoice>(frame, ID_DEVICE); }
    bool offered(unsigned index, const wxString& text) const {
        return pumpUntil([&] {
            return devices()->GetCount() > index && devices()->GetString(index) == text;
        });
    }

    std::string folder;
    std::unique_ptr<sim::Board> boards[2];
};

// The whole bench story on one board: plugged after start, picked and asked, pulled, put back
// on another pty under the same name.
TEST_F(PortsFollowTest, BoardPluggedPulledAndBackIsFollowed) {
    const char* name = "usb-Zeravel_KM7316B_A0001-if00-port0";
    sim::Board& board = startBoard(0);
    openFrameOnFolder(folder);
    EXPECT_EQ(devices()->GetCount(), 0u);
    EXPECT_EQ(statusText(*frame), "No KM7316B devices found!");

    board.plug(link(name));
    ASSERT_TRUE(offered(0, name));
    // Appearing picks nothing by itself.
    EXPECT_EQ(devices()->GetSelection(), wxNOT_FOUND);
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().portOpen());
    EXPECT_TRUE(devices()->GetToolTipText().Contains(wxString(board.path())));
    // The pick asks VERSION once by itself; the button asks again.
    ASSERT_TRUE(pumpUntil([&] { return reflashLog()->GetValue() == kVersionLine; }));
    clickButton(frame, ID_FIRMWARE_INFO);
    ASSERT_TRUE(pumpUntil([&] { return reflashLog()->GetValue() == kVersionLine + kVersionLine; }));

    const sim::SamplePaths samples = sim::writeSamples(workDir());
    pickFile(frame, ID_FI_PICKER, samples.functionImage);
    probe().setLoaded(true, true);
    const std::string firstPty = board.path();

    board.pull();
    ASSERT_TRUE(pumpUntil([&] { return configShown().Contains("is gone"); }));
    EXPECT_FALSE(probe().portOpen());
    EXPECT_TRUE(statusText(*frame).Contains("is gone"));
    ASSERT_TRUE(offered(0, wxString(name) + " (gone)"));
    EXPECT_EQ(devices()->GetSelection(), 0);
    EXPECT_EQ(reflashLog()->GetValue(), kVersionLine + kVersionLine);  // what was received stays

    board.plug(link(name));
    ASSERT_NE(board.path(), firstPty);
    ASSERT_TRUE(pumpUntil([&] { return configShown().Contains("is back"); }));
    EXPECT_TRUE(probe().portOpen());
    EXPECT_TRUE(offered(0, name));
    EXPECT_EQ(devices()->GetSelection(), 0);
    EXPECT_FALSE(probe().fiLoaded());
    EXPECT_FALSE(probe().dataLoaded());
    // Said once over all the looks while it was away.
    EXPECT_EQ(count(configShown(), "is gone"), 1u);

    clickButton(frame, ID_FIRMWARE_INFO);
    EXPECT_TRUE(pumpUntil(
        [&] { return reflashLog()->GetValue() == kVersionLine + kVersionLine + kVersionLine; }));
    SeenMessage box;
    wxTEST_DIALOG(clickButton(frame, ID_START), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "No Function Image loaded!");
}

// Other boards come and go beside the picked one: offered, marked gone, never taken, and the
// pick stays where the operator put it.
TEST_F(PortsFollowTest, OtherBoardsAreOfferedButNeverTaken) {
    const char* first = "usb-Zeravel_KM7316B_A0001-if00-port0";
    const char* other = "usb-Zeravel_KM7316B_B0002-if00-port0";
    sim::Board& a = startBoard(0);
    sim::Board& b = startBoard(1);
    a.plug(link(first));
    openFrameOnFolder(folder);
    ASSERT_TRUE(offered(0, first));
    EXPECT_EQ(devices()->GetSelection(), 0);
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().portOpen());

    // Plugged and pulled while another is in use: listed, then marked, nothing said.
    b.plug(link(other));
    ASSERT_TRUE(offered(1, other));
    b.pull();
    ASSERT_TRUE(offered(1, wxString(other) + " (gone)"));
    EXPECT_TRUE(probe().portOpen());
    EXPECT_EQ(devices()->GetSelection(), 0);
    EXPECT_FALSE(configShown().Contains("gone"));

    // The picked board pulled and another back in its place: the other is not opened.
    a.pull();
    ASSERT_TRUE(pumpUntil([&] { return configShown().Contains("is gone"); }));
    b.plug(link(other));
    ASSERT_TRUE(offered(1, other));
    EXPECT_FALSE(probe().portOpen());
    EXPECT_EQ(devices()->GetSelection(), 0);
    EXPECT_EQ(probe().portName(), link(first));
    EXPECT_FALSE(configShown().Contains("is back"));
}

}  // namespace
