// The long transfers on their worker thread, through the real frame against the simulated
// board paced like a 115200-baud wire (so a transfer lasts long enough to act during it), its
// trace held as literal hex: progress reaching the window; a cancel in each transfer with
// nothing sent after the exchange in flight and the port usable afterwards; every action that
// would use the port refused while a transfer runs; the close asked first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/regex.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "gui/top_frame_probe.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"

namespace {

using Lines = std::vector<std::string>;

bool startsWith(const std::string& text, const std::string& lead) {
    return text.compare(0, lead.size(), lead) == 0;
}

// A firmware image of n bytes; the pattern shows a misplaced block.
std::string writeFirmware(const std::string& path, size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char(i * 7 + i / 512 + 3);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Threads of this process with the given name (/proc/self/task/*/comm).
int threadsNamed(const std::string& name) {
    int found = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        found += line == name ? 1 : 0;
    }
    closedir(tasks);
    return found;
}

const char* const kFiBusy = "Function Image upload running: wait for it to end or cancel it";
const char* const kBootloaderStays =
    ": the board stays in its bootloader; flash a whole file before using it";

class ThreadTest : public FrameTest {
protected:
    void TearDown() override {
        FrameTest::TearDown();
        board.reset();
    }

    // The board paced at the wire rate; samples with an image of `fiWords` words a block and a
    // data file of `dataValues` values.
    void startBoard(unsigned fiWords, unsigned dataValues = 300, bool bootloader = false) {
        sim::Options options;
        options.baud = 115200;
        options.startInBootloader = bootloader;
        board = std::make_unique<sim::Board>(options);
        board->start();
        samples = sim::writeSamples(workDir(), fiWords, dataValues);
        openFrame(board->path());
    }

    Lines hostLines() const {
        Lines out;
        for (const std::string& line : board->trace())
            if (startsWith(line, "H>B ")) out.push_back(line);
        return out;
    }
    size_t countStarting(const std::string& lead) const {
        const Lines lines = board->trace();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return startsWith(l, lead); }));
    }
    // Host lines of raw 512-byte flash blocks (every other host line is a short frame).
    size_t flashBlocksSent() const {
        const Lines lines = hostLines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.size() > 1000; }));
    }
    wxString loadLabel(int id) const { return findControl<wxButton>(frame, id)->GetLabel(); }

    // Load pressed; true once the transfer runs (its Load button reads "Cancel").
    bool loadAndWaitForTransfer(int pickerId, const std::string& file, int loadId) {
        pickFile(frame, pickerId, file);
        clickButton(frame, loadId);
        return pumpUntil([&] { return probe().transferRunning(); }) &&
               loadLabel(loadId) == "Cancel";
    }

    std::unique_ptr<sim::Board> board;
    sim::SamplePaths samples;
};

}  // namespace

// A long upload shows its progress as it goes: the gauge rises within 50..75 and the status
// line gives the amount, the rate and the time left; the end is as it always was.
TEST_F(ThreadTest, ProgressReachesTheWindowDuringALongUpload) {
    startBoard(10000);  // two blocks of 20,000 bytes: about 3.6 s on the wire
    ASSERT_TRUE(loadAndWaitForTransfer(ID_FI_PICKER, samples.functionImage, ID_LOAD_FI));
    std::vector<int> gauge;
    std::set<wxString> statuses;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (probe().transferRunning() && std::chrono::steady_clock::now() < limit) {
        if (gauge.empty() || gauge.back() != fiGauge()->GetValue())
            gauge.push_back(fiGauge()->GetValue());
        statuses.insert(statusText(*frame));
        pumpFor(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(pumpUntil([&] { return statusText(*frame) == "Function Image loaded"; }));
    EXPECT_EQ(fiGauge()->GetValue(), 100);
    EXPECT_EQ(loadLabel(ID_LOAD_FI), "Load");

    // Rising, and inside the upload's range until its end.
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
    const size_t inside = size_t(std::count_if(gauge.begin(), gauge.end(),
                                               [](int v) { return v > 50 && v < 75; }));
    EXPECT_GE(inside, 3u) << "gauge values seen: " << gauge.size();
    wxRegEx line("^Function Image upload: [0-9]+ of 40000 bytes, [0-9]+\\.[0-9] kB/s, "
                 "[0-9]+ s left$");
    ASSERT_TRUE(line.IsValid());
    int withRate = 0;
    for (const wxString& s : statuses) withRate += line.Matches(s) ? 1 : 0;
    EXPECT_GE(withRate, 3) << "status lines seen: " << statuses.size();
}

// Cancel in each transfer, by its Load button (reading "Cancel") or by Escape: the exchange in
// flight ends, nothing is sent after it, the window says what state the board is in, the gauge
// drops to 0, and the port goes on being usable.
TEST_F(ThreadTest, CancelStopsBetweenExchangesAndLeavesThePortUsable) {
    struct Case {
        const char* name;
        int picker, load;
        int gaugePage, gaugeId;
        bool escape;
        // The request of the phase to cancel in, and its acknowledgement.
        const char* request;
        const char* answer;
    };
    const Case cases[] = {
        {"Function Image", ID_FI_PICKER, ID_LOAD_FI, 0, ID_GAUGE, false, "H>B 7E 86 80",
         "B>H 7E 87 00"},
        {"data file", ID_DATA_PICKER, ID_LOAD_DATA, 1, ID_GAUGE, true, "H>B 7E 9A 80",
         "B>H 7E 9B 00"},
        {"flash", ID_FIRMWARE_PICKER, ID_LOAD_FIRMWARE, 2, ID_FLASH_GAUGE, false, "", "B>H 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool flash = c.load == ID_LOAD_FIRMWARE;
        startBoard(3000, 8448, flash);
        const std::string file = flash ? writeFirmware(inWorkDir("fw.bin"), 120 * 512)
                                 : c.load == ID_LOAD_FI ? samples.functionImage
                                                        : samples.dataFile;
        wxGauge* gauge = findOnPage<wxGauge>(frame, size_t(c.gaugePage), c.gaugeId);
        ASSERT_TRUE(loadAndWaitForTransfer(c.picker, file, c.load));
        // Well inside the phase: five of its exchanges done, and the gauge has moved on from
        // where the phase starts.
        const int start = flash ? 0 : c.load == ID_LOAD_FI ? 50 : 25;
        ASSERT_TRUE(pumpUntil([&] {
            return (flash ? flashBlocksSent() : countStarting(c.request)) >= 5 &&
                   gauge->GetValue() > start;
        }));
        const size_t sentAtCancel = hostLines().size();
        if (c.escape) {
            wxKeyEvent escape(wxEVT_CHAR_HOOK);
            escape.m_keyCode = WXK_ESCAPE;
            frame->GetEventHandler()->ProcessEvent(escape);
        } else {
            clickButton(frame, c.load);
        }
        EXPECT_TRUE(statusText(*frame).EndsWith(": cancelling after the exchange in flight"));
        ASSERT_TRUE(transferEnds());
        pumpFor(std::chrono::milliseconds(100));  // anything sent late would show by now

        // At most the exchange in flight went on, and its answer was the last word.
        const Lines sent = hostLines();
        EXPECT_LE(sent.size(), sentAtCancel + 1);
        EXPECT_EQ(board->trace().back(), c.answer);
        if (!flash) {
            EXPECT_TRUE(startsWith(sent.back(), c.request)) << sent.back();
        }

        wxString text;
        if (flash)
            text = "Flash cancelled after block " + std::to_string(flashBlocksSent()) +
                   " of 120" + kBootloaderStays;
        else if (c.load == ID_LOAD_FI)
            text = "Function Image upload cancelled: load it again before Start";
        else
            text = "Data upload cancelled: load the data file again before Start";
        EXPECT_EQ(statusText(*frame), text);
        EXPECT_EQ(gauge->GetValue(), 0);
        EXPECT_EQ(loadLabel(c.load), "Load");
        const wxString log = flash ? reflashLog()->GetValue() : configShown();
        EXPECT_TRUE(log.EndsWith(text + "\n")) << log.utf8_string();
        EXPECT_TRUE(probe().portOpen());

        // The port is usable, and the board as the text says.
        if (c.load == ID_LOAD_FI) {
            SeenMessage box;
            wxTEST_DIALOG(clickButton(frame, ID_START), ExpectMessage(&box));
            EXPECT_EQ(box.caption, "No Function Image loaded!");
            clickButton(frame, ID_LOAD_FI);
            EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "Function Image loaded"; },
                                  std::chrono::seconds(10)));
            EXPECT_EQ(board->loadedImage().words[1].size(), 3000u);
        } else if (flash) {
            // The bootloader drops a block it waited 2 s for; then a whole file goes in.
            pumpFor(std::chrono::milliseconds(2100));
            const std::string small = writeFirmware(inWorkDir("small.bin"), 1000);
            pickFile(frame, ID_FIRMWARE_PICKER, small);
            clickButton(frame, ID_LOAD_FIRMWARE);
            ASSERT_TRUE(transferEnds());
            EXPECT_EQ(statusText(*frame), "Flash Loaded");
            EXPECT_EQ(board->firmware().size(), 1024u);
        } else {
            reflashLog()->Clear();
            clickButton(frame, ID_DEVICE_ID);
            EXPECT_TRUE(
                pumpUntil([&] { return reflashLog()->GetValue() == "Device is KM7316B \n"; }));
        }
        closeFrame();
        board.reset();
    }
}

// While the Function Image uploads, every action that would use the port, and a new pick of
// the image being sent, is refused: the status line names the upload, no box, nothing on the
// wire. Picks of other files go on. The upload itself ends as always.
TEST_F(ThreadTest, ActionsThatWouldUseThePortAreRefusedDuringATransfer) {
    startBoard(10000);
    const std::string firmware = writeFirmware(inWorkDir("fw.bin"), 1000);
    ASSERT_TRUE(loadAndWaitForTransfer(ID_FI_PICKER, samples.functionImage, ID_LOAD_FI));
    const uint16_t firstWord = probe().functionImageWord(1, 0);
    struct Action {
        const char* name;
        std::function<void()> act;
    };
    const Action refused[] = {
        {"data Load", [&] { clickButton(frame, ID_LOAD_DATA); }},
        {"flash Load", [&] { clickButton(frame, ID_LOAD_FIRMWARE); }},
        {"Start", [&] { clickButton(frame, ID_START); }},
        {"Stop", [&] { clickButton(frame, ID_STOP); }},
        {"ID", [&] { clickButton(frame, ID_DEVICE_ID); }},
        {"VERSION", [&] { clickButton(frame, ID_FIRMWARE_INFO); }},
        {"CRC", [&] { clickButton(frame, ID_FIRMWARE_CRC); }},
        {"RE-FLASH", [&] { clickButton(frame, ID_REFLASH); }},
        {"device pick", [&] { chooseEntry(frame, ID_DEVICE, 0); }},
        {"image pick", [&] { pickFile(frame, ID_FI_PICKER, samples.dataFile); }},
    };
    pickFile(frame, ID_FIRMWARE_PICKER, firmware);  // so the flash Load has a file
    for (const Action& a : refused) {
        SCOPED_TRACE(a.name);
        frame->SetStatusText("before");
        a.act();
        EXPECT_EQ(statusText(*frame), kFiBusy);
        EXPECT_TRUE(probe().transferRunning());
    }
    EXPECT_EQ(probe().functionImageWord(1, 0), firstWord);
    pickFile(frame, ID_DATA_PICKER, samples.dataFile);
    EXPECT_EQ(statusText(*frame), "Data File Selected: " + samples.dataFile);

    ASSERT_TRUE(transferEnds());
    EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "Function Image loaded"; }));
    // Only the upload's own requests reached the board.
    const std::set<std::string> upload = {"H>B 7E 80", "H>B 7E 82", "H>B 7E 84", "H>B 7E 86",
                                          "H>B 7E 88", "H>B 7E 8A"};
    for (const std::string& line : hostLines())
        EXPECT_EQ(upload.count(line.substr(0, 9)), 1u) << line.substr(0, 40);
    EXPECT_EQ(board->loadedImage().words[0].size(), 10000u);
}

// Closing while a transfer runs asks first. No: the transfer goes on to its end. Yes (here
// during a flash, whose question warns about the firmware): it is cancelled after the exchange
// in flight, the port is let go, the window closes and no worker thread is left.
TEST_F(ThreadTest, CloseDuringATransferAsksFirst) {
    startBoard(3000);
    ASSERT_TRUE(loadAndWaitForTransfer(ID_FI_PICKER, samples.functionImage, ID_LOAD_FI));
    SeenMessage box;
    wxTEST_DIALOG(EXPECT_FALSE(frame->Close()), ExpectMessage(&box, wxID_NO));
    EXPECT_EQ(box.caption, "Transfer running");
    EXPECT_EQ(box.message,
              "The Function Image upload is still running.\n\nClose anyway? The upload is "
              "cancelled, and the Function Image has to be loaded again.");
    EXPECT_TRUE(frame->IsShown());
    ASSERT_TRUE(transferEnds());
    EXPECT_TRUE(pumpUntil([&] { return statusText(*frame) == "Function Image loaded"; }));
    closeFrame();
    board.reset();

    startBoard(300, 300, true);
    const std::string firmware = writeFirmware(inWorkDir("fw.bin"), 120 * 512);
    ASSERT_TRUE(loadAndWaitForTransfer(ID_FIRMWARE_PICKER, firmware, ID_LOAD_FIRMWARE));
    ASSERT_TRUE(pumpUntil([&] { return flashBlocksSent() >= 3; }));
    EXPECT_EQ(threadsNamed("transfer"), 1);
    wxTEST_DIALOG(EXPECT_TRUE(frame->Close()), ExpectMessage(&box, wxID_YES));
    EXPECT_EQ(box.message,
              "The flash is still running.\n\nClose anyway? It is cancelled after the block in "
              "flight: the board stays in its bootloader and may be left without working "
              "firmware until a whole file is flashed.");
    frame = nullptr;  // it destroys itself
    ASSERT_TRUE(pumpUntil([] { return wxTopLevelWindows.IsEmpty(); }));
    EXPECT_EQ(threadsNamed("transfer"), 0);
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(board->trace().back(), "B>H 12");
    // The port is free: another program may take it.
    const int other = open(board->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}
