// The demonstration end to end: the real frame against the simulated board on its pty, held
// to the board's trace as literal hex from the message tables. Function Image pick and
// Load, Start and Stop, the data file Load, and the failures of board, port and files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/link_view.h"
#include "gui/top_frame.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"
#include "tests/gui/sample_requests.h"
#include "tests/unit/fake_io_device.h"
#include "core/transfer/data_file.h"
#include "core/transfer/function_image.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kLoadedLog =
    "Function Image loading started...\nLoaded FI\nProduct Code: 7316\nFI Version:   0103\n";

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The payload bytes of a trace line "B>H 7E cc LL b1 b2 ...".
std::vector<uint8_t> payloadOf(const std::string& line) {
    std::vector<uint8_t> bytes;
    for (size_t at = 13; at + 2 <= line.size(); at += 3)
        bytes.push_back(uint8_t(std::stoul(line.substr(at, 2), nullptr, 16)));
    return bytes;
}

// What the board's RxData frames in the trace amount to as lines of "0x%02X, " entries.
std::string rxLinesOf(const Lines& trace) {
    std::string text;
    for (const std::string& line : trace) {
        if (!startsWith(line, "B>H 7E 93 ")) continue;
        char entry[8];
        for (uint8_t b : payloadOf(line)) {
            std::snprintf(entry, sizeof entry, "0x%02X, ", b);
            text += entry;
        }
        text += '\n';
    }
    return text;
}

class BoardTest : public FrameTest {
protected:
    void startBoard(const sim::Options& options = sim::Options()) {
        board = std::make_unique<sim::Board>(options);
        board->start();
        samples = sim::writeSamples(workDir());
        openFrame(board->path());
    }
    void TearDown() override {
        FrameTest::TearDown();
        board.reset();
    }

    wxString shown() {
        return configShown();
    }
    Lines trace() const { return board->trace(); }
    // The host's lines of the trace, cut to `width` characters (0: whole).
    Lines hostLines(size_t width = 0) const {
        Lines out;
        for (const std::string& line : trace())
            if (startsWith(line, "H>B ")) out.push_back(width ? line.substr(0, width) : line);
        return out;
    }
    bool traceHas(const std::string& prefix) const {
        for (const std::string& line : trace())
            if (startsWith(line, prefix)) return true;
        return false;
    }

    void loadImage() {
        pickFile(frame, ID_FI_PICKER, samples.functionImage);
        clickButton(frame, ID_LOAD_FI);
        ASSERT_TRUE(pumpUntil([&] { return probe().fiLoaded(); }));
        // The board's second FILoaded, for the poll, comes shortly after.
        ASSERT_TRUE(pumpUntil([&] { return shown().EndsWith("FI loaded\n"); }));
    }
    // Start in `mode` with `dataLength` bytes a radio frame and `frames` frames.
    void start(int mode, int dataLength, int frames) {
        chooseEntry(frame, ID_MODE, mode);
        typeText(frame, ID_DATA_LENGTH, wxString::Format("%d", dataLength));
        typeText(frame, ID_FRAMES, wxString::Format("%d", frames));
        clickButton(frame, ID_START);
    }

    std::unique_ptr<sim::Board> board;
    sim::SamplePaths samples;
};

}  // namespace

TEST_F(BoardTest, FunctionImageLoadsThroughTheBoard) {
    startBoard();
    pickFile(frame, ID_FI_PICKER, samples.functionImage);
    EXPECT_EQ(statusText(*frame), "FI Selected: " + samples.functionImage);
    // The first and last words of block 1 of the sample file.
    EXPECT_EQ(probe().functionImageWord(1, 0), 0xEFDE);
    EXPECT_EQ(probe().functionImageWord(1, 299), 0xC26C);
    clickButton(frame, ID_LOAD_FI);
    EXPECT_TRUE(probe().portOpen());  // opened on demand
    EXPECT_EQ(statusText(*frame), "Send message... ");
    ASSERT_TRUE(pumpUntil([&] { return probe().fiLoaded(); }));
    EXPECT_TRUE(pumpUntil([&] { return shown() == wxString(kLoadedLog) + "FI loaded\n"; }))
        << shown().utf8_string();
    EXPECT_EQ(statusText(*frame), "Function Image loaded");
    EXPECT_EQ(fiGauge()->GetValue(), 100);

    // Requests in order; data chunks by their length byte only.
    const Lines& expected = sample_requests::kImage;
    Lines got = hostLines();
    for (std::string& line : got)
        if (startsWith(line, "H>B 7E 86 ")) line.resize(12);
    EXPECT_EQ(got, expected);
    // Words low byte first: the first and last words of block 1 as the sample file has them.
    const Lines all = hostLines();
    ASSERT_GE(all.size(), 8u);
    EXPECT_TRUE(startsWith(all[3], sample_requests::kImageFirstChunkStart)) << all[3];
    EXPECT_EQ(all[7].substr(all[7].size() - 17), sample_requests::kImageBlock1End);
    EXPECT_TRUE(traceHas("B>H 7E 8B 04 16 73 03 01"));
}

TEST_F(BoardTest, ReceiveRunLogsExactlyWhatTheBoardSent) {
    sim::Options options;
    options.rxWire = true;
    startBoard(options);
    loadImage();
    clickButton(frame, ID_CLEAR_CONFIG_LOG);
    start(0, 300, 3);
    EXPECT_EQ(statusText(*frame), "Demonstration started");
    EXPECT_TRUE(pumpUntil([&] { return traceHas("H>B 7E 8E 00"); }));
    EXPECT_TRUE(traceHas("H>B 7E 8E 00 05 01 2C 00 03 01 00 00 04 01 01 01 C3 0B 80 00"));

    // Three radio frames of 300 bytes: RxData of 255 and 45 bytes each, a text before each.
    const std::string lines = [&] {
        pumpUntil([&] { return board->stats().rxPayloadBytes == 900; });
        return rxLinesOf(trace());
    }();
    ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6);
    std::string expectedLog = "Rx started\n";
    {
        size_t at = 0;
        for (int f = 1; f <= 3; ++f) {
            expectedLog += "Frame " + std::to_string(f) + " of 3\n";
            for (int part = 0; part < 2; ++part) {
                const size_t end = lines.find('\n', at) + 1;
                expectedLog += lines.substr(at, end - at);
                at = end;
            }
        }
    }
    // All three frames set have come: the run's figures follow as one line.
    EXPECT_TRUE(pumpUntil([&] {
        return shown().StartsWith(expectedLog + "3 of 3 frames (100.0%), 900 bytes in ");
    })) << shown().utf8_string();
    EXPECT_EQ(readFile("rx_log.txt"), lines);

    clickButton(frame, ID_STOP);
    EXPECT_EQ(statusText(*frame), "Demonstration stopped");
    EXPECT_TRUE(pumpUntil([&] { return shown().EndsWith("Rx stopped\n"); }));
    EXPECT_TRUE(traceHas("H>B 7E 8F 00"));
}

// RX RTCM against a board that corrupts one RTCM frame in 20 and loses one radio frame in 7:
// the strip says what the board says it sent, the plot draws, the run's figures go to the log
// at Stop, and rx_log.txt holds exactly the RxData bytes while the log shows them time-stamped.
TEST_F(BoardTest, RtcmRunShowsWhatTheBoardSent) {
    sim::Options options;
    options.rxWire = true;
    options.rtcm = true;
    options.corruptEvery = 20;
    options.dropEvery = 7;
    startBoard(options);
    loadImage();
    clickButton(frame, ID_CLEAR_CONFIG_LOG);
    setCheckBox(frame, ID_TIME_STAMPS, true);
    start(0, 256, 60);
    EXPECT_EQ(statusText(*frame), "Demonstration started");
    ASSERT_TRUE(pumpUntil([&] {
        const sim::Stats st = board->stats();
        return st.radioFrames + st.radioFramesDropped == 60 && st.idle && st.unreadByHost == 0;
    }, std::chrono::seconds(20)));
    const sim::Stats st = board->stats();
    ASSERT_GT(st.radioFramesDropped, 0u);
    ASSERT_GT(st.rtcmCorrupt, 0u);
    const auto field = [&](int id) { return findControl<wxTextCtrl>(frame, id)->GetValue(); };
    const wxString frames = wxString::Format("%llu of 60", (unsigned long long)st.radioFrames);
    EXPECT_TRUE(pumpUntil([&] { return field(ID_LINK_FRAMES) == frames; }))
        << field(ID_LINK_FRAMES);
    clickButton(frame, ID_STOP);
    EXPECT_TRUE(pumpUntil([&] { return shown().EndsWith("Rx stopped\n"); }));

    EXPECT_EQ(field(ID_LINK_FRAMES), frames) << "kept after Stop";
    EXPECT_EQ(field(ID_LINK_DELIVERY), wxString::Format("%.1f%%", 100.0 * st.radioFrames / 60));
    std::string byNumber;
    for (const auto& [number, count] : st.rtcmIntact)
        byNumber += (byNumber.empty() ? "" : ", ") + std::to_string(number) + " x" +
                    std::to_string(count);
    EXPECT_EQ(field(ID_LINK_RTCM), byNumber);
    EXPECT_EQ(field(ID_LINK_CRC_FAILURES), std::to_string(st.rtcmCorrupt));
    EXPECT_EQ(field(ID_LINK_BYTES), std::to_string(st.rxPayloadBytes));
    for (int id : {ID_LINK_RATE, ID_LINK_FRAME_RATE, ID_LINK_LONGEST_GAP, ID_LINK_LAST_FRAME,
                   ID_LINK_RUN_TIME})
        EXPECT_FALSE(field(id).empty()) << id;

    auto* plot = findControl<RatePlot>(frame, ID_LINK_PLOT);
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return plot->drawnPoints() > 0; }));

    // The log: each received line with its time in front, and the run's figures once.
    const std::string rxLines = rxLinesOf(trace());
    EXPECT_EQ(readFile("rx_log.txt"), rxLines);
    const std::string log = shown().utf8_string();
    std::string unstamped;
    size_t summaries = 0;
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (startsWith(line, frames.utf8_string() + " frames (")) {
            ++summaries;
            EXPECT_NE(line.find("; RTCM 3: " + byNumber + "; " + std::to_string(st.rtcmCorrupt) +
                                " CRC failure"),
                      std::string::npos)
                << line;
        }
        if (line.find("0x") == std::string::npos) continue;
        // "hh:mm:ss.mmm " and the line as received
        ASSERT_GT(line.size(), 13u) << line;
        EXPECT_TRUE(line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ')
            << line;
        unstamped += line.substr(13) + "\n";
    }
    EXPECT_EQ(summaries, 1u) << log;
    EXPECT_EQ(unstamped, rxLines);
}

// RX RAW: no RTCM figures; the run ends by itself once every frame set has come, and the next
// Start counts from nothing.
TEST_F(BoardTest, RawRunEndsWithItsLastFrame) {
    sim::Options options;
    options.rxWire = true;
    startBoard(options);
    loadImage();
    start(4, 300, 2);
    const auto field = [&](int id) { return findControl<wxTextCtrl>(frame, id); };
    ASSERT_TRUE(pumpUntil([&] { return shown().Contains("2 of 2 frames (100.0%), 600 bytes in "); }))
        << shown().utf8_string();
    EXPECT_EQ(field(ID_LINK_FRAMES)->GetValue(), "2 of 2");
    EXPECT_EQ(field(ID_LINK_DELIVERY)->GetValue(), "100.0%");
    EXPECT_EQ(field(ID_LINK_BYTES)->GetValue(), "600");
    for (int id : {ID_LINK_RTCM, ID_LINK_CRC_FAILURES}) {
        EXPECT_EQ(field(id)->GetValue(), "") << id;
        EXPECT_FALSE(field(id)->IsEnabled()) << id;
    }
    const wxString runTime = field(ID_LINK_RUN_TIME)->GetValue();
    pumpFor(LinkView::kShowEvery * 3);
    EXPECT_EQ(field(ID_LINK_RUN_TIME)->GetValue(), runTime) << "the ended run's figures stay";
    // Stop after the run ended by itself adds no second summary.
    clickButton(frame, ID_STOP);
    EXPECT_TRUE(pumpUntil([&] { return shown().EndsWith("Rx stopped\n"); }));
    EXPECT_EQ(shown().Freq('%'), 1u) << shown().utf8_string();

    start(4, 300, 2);  // counted from Start on; replies come only with a later tick
    EXPECT_EQ(field(ID_LINK_FRAMES)->GetValue(), "0 of 2");
    EXPECT_EQ(field(ID_LINK_BYTES)->GetValue(), "0");
    clickButton(frame, ID_STOP);
}

TEST_F(BoardTest, TransmitModeStartsAndStops) {
    startBoard();
    loadImage();
    std::ofstream("rx_log.txt") << "earlier run\n";
    clickButton(frame, ID_CLEAR_CONFIG_LOG);
    start(2, 256, 10);  // TX PRBS
    EXPECT_EQ(statusText(*frame), "Demonstration started");
    EXPECT_TRUE(pumpUntil([&] { return shown() == "Tx started\nTx PRBS started\n"; }))
        << shown().utf8_string();
    EXPECT_TRUE(traceHas("H>B 7E 8E 00 05 01 00 00 0A 01 02 00 04 01 01 01 C3 0B 80 00"));
    EXPECT_EQ(readFile("rx_log.txt"), "earlier run\n");  // a transmit run leaves it alone
    clickButton(frame, ID_STOP);
    EXPECT_TRUE(pumpUntil([&] { return shown().EndsWith("Tx stopped\n"); }));
}

TEST_F(BoardTest, DataFileGoesOutInChunks) {
    startBoard();
    dataGauge()->SetValue(0);
    pickFile(frame, ID_DATA_PICKER, samples.dataFile);
    clickButton(frame, ID_LOAD_DATA);
    EXPECT_TRUE(probe().portOpen());
    ASSERT_TRUE(pumpUntil([&] { return probe().dataLoaded(); }));
    EXPECT_EQ(shown(), "300 bytes to load\nData file loading started...\nData file loaded\n");
    EXPECT_EQ(statusText(*frame), "Data file loaded");
    EXPECT_EQ(dataGauge()->GetValue(), 100);
    const Lines& expected = sample_requests::kData;
    Lines got = hostLines();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(startsWith(got[i], expected[i])) << got[i];
    EXPECT_EQ(board->loadedData().size(), 300u);
}

// Answers held 16 ms, as a USB adapter's default latency timer holds them: right after each
// Load's own last line, one line says what it cost and how to fix it. (The prompt board of the
// tests above gets none: their logs are compared whole.)
TEST_F(BoardTest, LoadsOverASlowLinkSayWhatItCostAfterTheirOwnLines) {
    sim::Options options;
    options.baud = 115200;
    options.replyDelayMs = 16;
    startBoard(options);
    struct Case {
        int picker, button;
        std::string file;
        std::function<bool()> loaded;
        const char* ownLastLine;
    };
    // The data first: the board repeats FILoaded a while after the image, unasked.
    const Case cases[] = {
        {ID_DATA_PICKER, ID_LOAD_DATA, samples.dataFile, [&] { return probe().dataLoaded(); },
         "Data file loaded\n"},
        {ID_FI_PICKER, ID_LOAD_FI, samples.functionImage, [&] { return probe().fiLoaded(); },
         "FI Version:   0103\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownLastLine);
        pickFile(frame, c.picker, c.file);
        clickButton(frame, c.button);
        ASSERT_TRUE(pumpUntil([&] { return c.loaded(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(transferEnds());
        const std::string log = shown().ToStdString();
        const size_t at = log.find(std::string(c.ownLastLine) + "The board's answers came ");
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at + std::strlen(c.ownLastLine));
        EXPECT_NE(line.find("Low latency could not be set on this port"), std::string::npos) << line;
        EXPECT_NE(line.find("latency_timer to 1"), std::string::npos) << line;
        configLog()->Clear();
    }
}

// Board faults during an upload or a receive run are rows of the fault matrix.

// A data file that cannot be read is refused, not sent as an empty one.
TEST_F(BoardTest, UnreadableDataFileIsNotSent) {
    startBoard();
    std::ofstream("bad_value.txt") << "0x41, 0xZZ, 0x43\n";
    {
        std::ofstream many("too_many.txt");
        for (size_t i = 0; i <= kDataBufferSize; ++i) many << "0x01,";
    }
    std::ofstream("gone.txt") << "0x41\n";
    for (const char* file : {"bad_value.txt", "too_many.txt", "gone.txt"}) {
        SCOPED_TRACE(file);
        pickFile(frame, ID_DATA_PICKER, inWorkDir(file));
        ASSERT_EQ(probe().dataFile().path(), inWorkDir(file));
        if (std::string(file) == "gone.txt") std::filesystem::remove(file);  // after its pick
        probe().setLoaded(false, true);
        SeenMessage box;
        wxTEST_DIALOG(clickButton(frame, ID_LOAD_DATA), ExpectMessage(&box));
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.message, "Could not read the data file!");
        EXPECT_EQ(statusText(*frame), "Could not read the data file!");
        EXPECT_EQ(dataGauge()->GetValue(), 0);
        EXPECT_FALSE(probe().dataLoaded());
        EXPECT_EQ(probe().dataFile().count(), 0);
    }
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(hostLines().empty());
}

// An image that cannot be read is forgotten: Load and Start refuse it like no image at all.
TEST_F(BoardTest, UnreadableFunctionImageIsNotLoaded) {
    startBoard();
    loadImage();
    std::ofstream("no_blocks.h") << "#define N_DB 0x0002\n";
    frame->SetStatusText("before");
    SeenMessage box;
    wxTEST_DIALOG(pickFile(frame, ID_FI_PICKER, inWorkDir("no_blocks.h")), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.message, "Could not read the Function Image!");
    EXPECT_EQ(statusText(*frame), "before");
    EXPECT_FALSE(probe().fiLoaded());

    wxTEST_DIALOG(clickButton(frame, ID_LOAD_FI), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "No Funciton Image selected!");
    wxTEST_DIALOG(clickButton(frame, ID_START), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "No Function Image selected!");
    const size_t requests = hostLines().size();
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(hostLines().size(), requests);
}

// Both Loads pressed at once: the second waits its turn instead of hanging on "Cancel".
TEST_F(BoardTest, ASecondLoadWhileOneRunsIsRefusedAndWorksAfterIt) {
    startBoard();
    pickFile(frame, ID_FI_PICKER, samples.functionImage);
    pickFile(frame, ID_DATA_PICKER, samples.dataFile);
    clickButton(frame, ID_LOAD_FI);
    clickButton(frame, ID_LOAD_DATA);
    EXPECT_EQ(statusText(*frame), "Function Image upload running: wait for it to end or cancel it");
    EXPECT_EQ(frame->FindWindow(ID_LOAD_DATA)->GetLabel(), "Load");
    ASSERT_TRUE(pumpUntil([&] { return probe().fiLoaded(); }));
    EXPECT_EQ(frame->FindWindow(ID_LOAD_FI)->GetLabel(), "Load");
    EXPECT_FALSE(traceHas("H>B 7E 94 00"));

    clickButton(frame, ID_LOAD_DATA);
    ASSERT_TRUE(pumpUntil([&] { return probe().dataLoaded(); }));
    EXPECT_EQ(board->loadedData().size(), 300u);
    EXPECT_EQ(frame->FindWindow(ID_LOAD_DATA)->GetLabel(), "Load");
}

// A reload that fails leaves no image counted as loaded: Start asks for one again.
TEST_F(BoardTest, AFailedReloadForgetsTheLoadedImage) {
    struct Case {
        const char* what;
        std::function<void(sim::Options&)> fault;
    };
    const Case cases[] = {
        {"refused by the board", [](sim::Options& o) { o.fiFail = true; }},
        {"board silent", [](sim::Options& o) { o.silentAfter = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startBoard();
        loadImage();
        sim::Options options = board->options();
        c.fault(options);
        board->setOptions(options);
        SeenMessage box;
        wxTEST_DIALOG(
            {
                clickButton(frame, ID_LOAD_FI);
                pumpUntil([&] { return box.count == 1; }, std::chrono::seconds(10));
            },
            ExpectMessage(&box));
        EXPECT_EQ(box.message, "Failed to load the Function Image!\n");
        EXPECT_FALSE(probe().fiLoaded());
        wxTEST_DIALOG(clickButton(frame, ID_START), ExpectMessage(&box));
        EXPECT_EQ(box.caption, "No Function Image loaded!");
        EXPECT_FALSE(traceHas("H>B 7E 8E 00"));
        closeFrame();
        board.reset();
    }
}

namespace {

// The handlers' refusals: nothing is sent, the box and the status say why.
class RefusalTest : public FrameTest {};

}  // namespace

TEST_F(RefusalTest, HandlersRefuseWithTheirBoxAndStatus) {
    Pty pty;
    const std::string image = inWorkDir("image.h");
    sim::writeSamples(workDir());
    struct Case {
        const char* what;
        std::string ports;
        std::function<void(TopFrame&)> setUp;
        int button;
        const char* caption;
        const char* message;
        const char* status;  // nullptr: unchanged
    };
    const std::string sample = inWorkDir("sample_fi.h");
    const std::string data = inWorkDir("sample_data.txt");
    const auto pickImage = [&](TopFrame& f) { pickFile(&f, ID_FI_PICKER, sample); };
    const auto pickData = [&](TopFrame& f) { pickFile(&f, ID_DATA_PICKER, data); };
    const Case cases[] = {
        {"Load without an image", pty.path(), [](TopFrame&) {}, ID_LOAD_FI,
         "No Funciton Image selected!", "Please select a Function Image.",
         "No Funciton Image selected!"},
        {"Load without a port", "", pickImage, ID_LOAD_FI, "No KM7316B devices found!",
         "Can not load the Function Image.\n\nConnect a KM7316B to this PC.",
         "No KM7316B devices found!"},
        {"Start without an image", pty.path(), [](TopFrame&) {}, ID_START,
         "No Function Image selected!", "Select a Function Image file.", "Select a Function Image"},
        {"Start before the image is loaded", pty.path(), pickImage, ID_START,
         "No Function Image loaded!", "Load a Function Image to continue.",
         "Load the Function Image"},
        {"Stop with the port closed", pty.path(), [](TopFrame&) {}, ID_STOP, "Warning!",
         "No device opened!\nTry to load a Function Image", nullptr},
        {"data Load without a file", pty.path(), [](TopFrame&) {}, ID_LOAD_DATA,
         "No data file selected!", "Please select a data file.", "No data file selected!"},
        {"data Load without a port", "", pickData, ID_LOAD_DATA, "No KM7316B devices found!",
         "Can not load the data file.\n\nConnect a KM7316B to this PC.",
         "No KM7316B devices found!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openFrame(c.ports);
        c.setUp(*frame);
        frame->SetStatusText("before");
        SeenMessage box;
        wxTEST_DIALOG(clickButton(frame, c.button), ExpectMessage(&box));
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.message, c.message);
        EXPECT_EQ(statusText(*frame), c.status ? c.status : "before");
        EXPECT_FALSE(probe().portOpen());
        closeFrame();
    }
}

namespace {

// A port that fails under a handler: the program goes on, the port is closed, the failure shown.
class PortFailureTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        sim::writeSamples(workDir());
    }
    // The image picked and taken as loaded, so Start goes as far as the port.
    void readyToStart() {
        pickFile(frame, ID_FI_PICKER, inWorkDir("sample_fi.h"));
        pickFile(frame, ID_DATA_PICKER, inWorkDir("sample_data.txt"));
        probe().setLoaded(true, false);
    }
};

const int kPortButtons[] = {ID_LOAD_FI, ID_START, ID_LOAD_DATA};

}  // namespace

// Another program holds the port: each handler that opens it shows why it could not.
TEST_F(PortFailureTest, PortInUseIsShownNotFatal) {
    Pty held;
    ASSERT_TRUE(held.hold());
    for (int button : kPortButtons) {
        SCOPED_TRACE(button);
        openFrame(held.path());
        readyToStart();
        SeenMessage box;
        wxTEST_DIALOG(clickButton(frame, button), ExpectMessage(&box));
        EXPECT_EQ(box.caption, "Error opening port");
        EXPECT_TRUE(box.message.StartsWith("Check the port is available\n\n"));
        EXPECT_GT(box.message.length(), wxString("Check the port is available\n\n").length());
        EXPECT_EQ(statusText(*frame), "Error opening port ");
        EXPECT_FALSE(probe().portOpen());
        EXPECT_EQ(fiGauge()->GetValue(), 0);
        closeFrame();
    }
}

// The device goes away while the port is open: the write fails under the handler.
TEST_F(PortFailureTest, WriteToAVanishedDeviceIsShownNotFatal) {
    for (int button : {ID_LOAD_FI, ID_START, ID_STOP, ID_LOAD_DATA}) {
        SCOPED_TRACE(button);
        auto pty = std::make_unique<Pty>();
        openFrame(pty->path());
        readyToStart();
        chooseEntry(frame, ID_DEVICE, 0);
        ASSERT_TRUE(probe().portOpen());
        probe().pollTimer().Stop();  // the handler, not the poll, meets the hang-up
        pty.reset();
        SeenMessage box;
        // A Load meets it on its worker; its box comes when the operation ends.
        wxTEST_DIALOG(
            {
                clickButton(frame, button);
                pumpUntil([&] { return box.count == 1; });
            },
            ExpectMessage(&box));
        EXPECT_EQ(box.caption, "Port error");
        EXPECT_TRUE(box.message.StartsWith("Check the port is available\n\n"));
        EXPECT_EQ(statusText(*frame), "Port error");
        EXPECT_FALSE(probe().portOpen());
        EXPECT_FALSE(std::filesystem::exists("rx_log.txt"));
        closeFrame();
    }
}

// A write that comes back short: Start and Stop say so instead of their success.
TEST_F(PortFailureTest, ShortWriteIsReportedByStartAndStop) {
    for (int button : {ID_START, ID_STOP}) {
        SCOPED_TRACE(button);
        openFrame("/dev/zeravel-test-port");
        readyToStart();
        auto device = std::make_unique<FakeIODevice>();
        device->shortWriteNext(2);
        probe().useDevice(std::move(device));
        clickButton(frame, button);
        EXPECT_EQ(statusText(*frame), "Port error");
        EXPECT_FALSE(std::filesystem::exists("rx_log.txt"));  // no receive run began
        closeFrame();
    }
}
