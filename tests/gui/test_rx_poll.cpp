// The receive poll and the reply dispatch of the real frame: board bytes written into the
// master side of a pty that the frame has open, read by the frame's own poll.
// A few routines of the tick are held against a scripted IODevice, with the timer stopped.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"
#include "tests/unit/fake_io_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const std::string& text) { return FakeIODevice::parseHex(text); }

Bytes boardText(const std::string& text) {
    Bytes frame = {0x7E, 0x50, uint8_t(text.size())};
    for (char c : text) frame.push_back(uint8_t(c));
    return frame;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PollTest : public FrameTest {
protected:
    // The frame with the pty picked as its device (and so opened).
    void openOnPty() {
        openFrame(pty.path());
        chooseEntry(frame, ID_DEVICE, 0);
        ASSERT_TRUE(probe().portOpen());
        // The pick asks VERSION once, quietly; nobody answers it here.
        Bytes asked;
        ASSERT_TRUE(pumpUntil([&] {
            const Bytes more = hostSent();
            asked.insert(asked.end(), more.begin(), more.end());
            return asked.size() >= 3;
        }));
        ASSERT_EQ(asked, (Bytes{0x7E, 0x41, 0x00}));
    }
    void board(const Bytes& bytes) {
        ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    wxString shown() { return configShown(); }
    // What the host has written to the board since the last call.
    Bytes hostSent() {
        Bytes got;
        uint8_t chunk[256];
        pollfd waiting{pty.master(), POLLIN, 0};
        while (poll(&waiting, 1, 0) == 1) {
            const ssize_t n = read(pty.master(), chunk, sizeof chunk);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }
    // The board says `mark` and the poll shows it: everything written before has been read.
    bool waitForMark(const std::string& mark = "#") {
        board(boardText(mark));
        return pumpUntil([&] { return shown().EndsWith(mark); });
    }
    // One tick, by hand (the timer is stopped in tests that use a scripted device).
    void tick() { probe().tick(); }
    // A stand-in for the serial port (open), the timer stopped.
    template <typename Device>
    Device& useDevice() {
        openFrame(pty.path());
        auto device = std::make_unique<Device>();
        Device& kept = *device;
        probe().useDevice(std::move(device));
        if (!kept.isOpen()) probe().openPort();
        probe().pollTimer().Stop();  // the open started it
        return kept;
    }
    FakeIODevice& useScriptedDevice() { return useDevice<FakeIODevice>(); }

    Pty pty;
};

// Reads through the real port and records the size of each read.
class RecordingPort : public IODevice {
public:
    size_t read(uint8_t* buffer, size_t count) override {
        readSizes.push_back(count);
        if (duringRead) duringRead();
        return IODevice::read(buffer, count);
    }
    std::vector<size_t> readSizes;
    std::function<void()> duringRead;
};

// Reports more bytes waiting than a read then brings.
class OverReportingDevice : public FakeIODevice {
public:
    size_t available() override { return FakeIODevice::available() + 3; }
};

}  // namespace

// Each case: the mode chosen, the bytes in one or more writes (each write read by a tick of
// its own), what configLog and rx_log.txt show, and the flags it sets.
TEST_F(PollTest, RepliesAreShownAndDispatched) {
    openOnPty();
    struct Case {
        const char* what;
        int mode;
        std::vector<Bytes> writes;
        const char* log;
        const char* rxLog;
        std::function<void()> check;
    };
    const auto fiLoaded = [&] { EXPECT_TRUE(probe().fiLoaded()); };
    const auto nothingSet = [&] {
        EXPECT_FALSE(probe().fiLoaded());
        EXPECT_FALSE(probe().dataLoaded());
        EXPECT_EQ(dataGauge()->GetValue(), 50);
    };
    const Case cases[] = {
        {"noise before FILoaded", 0, {hex("01 02 7E 8C 00")}, "FI loaded\n", "", fiLoaded},
        {"FILoadFailed", 0, {hex("7E 8D 00")}, "Failed to load the FI!\n", "",
         [&] { EXPECT_FALSE(probe().fiLoaded()); }},
        {"RxData", 0, {hex("7E 93 02 01 FF")}, "0x01, 0xFF, \n", "0x01, 0xFF, \n", nothingSet},
        {"RxData split over two ticks", 0, {hex("7E 93 03 01"), hex("02 03")},
         "0x01, 0x02, 0x03, \n", "0x01, 0x02, 0x03, \n", nothingSet},
        {"7E inside a payload is payload", 0, {hex("7E 93 02 7E 7E")}, "0x7E, 0x7E, \n",
         "0x7E, 0x7E, \n", nothingSet},
        {"board text, no line end added", 0, {hex("7E 50 03 61 62 63")}, "abc", "", nothingSet},
        {"board text up to its first zero", 0, {hex("7E 50 04 61 00 62 63")}, "a", "", nothingSet},
        {"board text not valid in the locale shows as Latin-1", 0, {hex("7E 50 02 E9 21")},
         "\xC3\xA9!", "", nothingSet},
        {"StartDemo echo in RX RTCM", 0, {hex("7E 8E 00")}, "Rx started\n", "", nothingSet},
        {"StartDemo echo in RX RAW", 4, {hex("7E 8E 00")}, "Rx started\n", "", nothingSet},
        {"StartDemo echo in TX RTCM", 1, {hex("7E 8E 00")}, "Tx started\n", "", nothingSet},
        {"StartDemo echo in TX RAW", 5, {hex("7E 8E 00")}, "Tx started\n", "", nothingSet},
        {"StopDemo echo in RX RAW", 4, {hex("7E 8F 00")}, "Rx stopped\n", "", nothingSet},
        {"StopDemo echo in TX NULL", 3, {hex("7E 8F 00")}, "Tx stopped\n", "", nothingSet},
        {"TxPrbsStarted", 2, {hex("7E 90 00")}, "Tx PRBS started\n", "", nothingSet},
        {"TxNullStarted", 3, {hex("7E 91 00")}, "Tx NULL started\n", "", nothingSet},
        {"DataLoaded", 0, {hex("7E 98 00")}, "Data file loaded\n", "",
         [&] {
             EXPECT_TRUE(probe().dataLoaded());
             EXPECT_EQ(dataGauge()->GetValue(), 100);
         }},
        {"DataLoadFailed", 0, {hex("7E 99 00")}, "Failed to load the data file!\n", "",
         [&] {
             EXPECT_FALSE(probe().dataLoaded());
             EXPECT_EQ(dataGauge()->GetValue(), 0);
         }},
        {"unknown code without payload changes nothing", 0, {hex("7E 50 00")}, "", "", nothingSet},
        {"7E as the code is dispatched and does nothing", 0, {hex("7E 7E 00")}, "", "", nothingSet},
        {"RxData of no bytes is a dispatch and adds no line", 0, {hex("7E 93 00")}, "", "",
         nothingSet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseEntry(frame, ID_MODE, c.mode);
        probe().setLoaded(false, false);
        dataGauge()->SetValue(50);
        probe().openRxLog();
        clickButton(frame, ID_CLEAR_CONFIG_LOG);
        frame->SetStatusText("before");
        for (size_t i = 0; i < c.writes.size(); ++i) {
            board(c.writes[i]);
            // The first part is taken by a tick before the rest is written.
            if (i + 1 < c.writes.size()) {
                ASSERT_TRUE(pumpUntil([&] {
                    return probe().replyState() == ReplyParser::State::Payload;
                }));
            }
        }
        ASSERT_TRUE(waitForMark());
        EXPECT_EQ(shown(), wxString::FromUTF8(c.log) + "#");
        EXPECT_EQ(readFile("rx_log.txt"), c.rxLog);
        EXPECT_EQ(statusText(*frame), "before");
        c.check();
    }
}

// Data received when no receive run has opened rx_log.txt is shown, and creates no file.
TEST_F(PollTest, RxDataWithoutAReceiveRunCreatesNoFile) {
    openOnPty();
    board(hex("7E 93 01 2A"));
    ASSERT_TRUE(waitForMark());
    EXPECT_EQ(shown(), "0x2A, \n#");
    EXPECT_FALSE(std::filesystem::exists("rx_log.txt"));
}

TEST_F(PollTest, WaitingBytesAreReadInChunksOf255) {
    RecordingPort& recording = useDevice<RecordingPort>();

    // 258 bytes of RxData and a board text of 142 bytes: 400 in all.
    const Bytes rx = hex("7E 93 FF") + Bytes(255, 0xA5);
    const std::string text(139, 't');
    board(rx + boardText(text));
    ASSERT_TRUE(pumpUntil([&] { return probe().waitingAtPort() == 400; }));
    tick();
    EXPECT_EQ(recording.readSizes, (std::vector<size_t>{255, 145}));
    wxString line;
    for (int i = 0; i < 255; ++i) line += "0xA5, ";
    EXPECT_EQ(shown(), line + "\n" + text);
}

TEST_F(PollTest, OnlyTheBytesTheReadReturnedAreParsed) {
    OverReportingDevice& device = useDevice<OverReportingDevice>();
    // The count says 6 but the read brings 3: the frame must not be completed by bytes that
    // were never read.
    device.queue(hex("7E 50 01"));
    tick();
    EXPECT_EQ(device.readSizes(), std::vector<size_t>{6});
    device.queue(hex("41"));
    tick();
    EXPECT_EQ(shown(), "A");
}

// A tick that arrives while one runs (a nested event loop) leaves the port alone.
TEST_F(PollTest, ATickInsideATickReturnsAtOnce) {
    RecordingPort& recording = useDevice<RecordingPort>();
    int nested = 0;
    recording.duringRead = [&] {
        if (nested++ == 0) tick();
    };
    board(boardText("one") + boardText("two"));
    ASSERT_TRUE(pumpUntil([&] { return probe().waitingAtPort() == 12; }));
    tick();
    EXPECT_EQ(recording.readSizes, std::vector<size_t>{12});
    EXPECT_EQ(shown(), "onetwo");
}

// An acknowledgement that answers no Load still waiting for it starts no upload: nothing is
// sent, nothing shown, no box.
TEST_F(PollTest, AnAcknowledgementNobodyAskedForStartsNoUpload) {
    const sim::SamplePaths samples = sim::writeSamples(workDir());
    struct Case {
        const char* what;
        std::function<void(TopFrame&)> before;
        const char* ack;
        const char* sent;  // what the host wrote for `before`
        const char* log;
    };
    const Case cases[] = {
        {"LoadDataAck before any data Load", [](TopFrame&) {}, "7E 95 00", "", ""},
        {"LoadFIAck for an image picked but never loaded",
         [&](TopFrame& f) { pickFile(&f, ID_FI_PICKER, samples.functionImage); }, "7E 81 00", "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openOnPty();
        c.before(*frame);
        EXPECT_EQ(hostSent(), hex(c.sent));
        frame->SetStatusText("before");
        board(hex(c.ack));
        ASSERT_TRUE(waitForMark());
        pumpOnce();  // a failure box of the tick would come up here
        EXPECT_EQ(hostSent(), Bytes());
        EXPECT_EQ(shown(), wxString(c.log) + "#");
        EXPECT_EQ(statusText(*frame), "before");
        EXPECT_FALSE(probe().fiLoaded());
        EXPECT_FALSE(probe().dataLoaded());
        closeFrame();
    }
}


// A frame cut off by closing and opening the port is not completed by the next bytes.
TEST_F(PollTest, OpeningThePortAgainDropsAHalfFrame) {
    openOnPty();
    board(hex("7E 93 03 01"));
    ASSERT_TRUE(pumpUntil([&] { return probe().replyState() == ReplyParser::State::Payload; }));
    chooseEntry(frame, ID_DEVICE, 0);  // closes and opens the port
    ASSERT_TRUE(probe().portOpen());
    EXPECT_EQ(probe().replyState(), ReplyParser::State::WaitStart);
    board(hex("02 03"));
    ASSERT_TRUE(waitForMark());
    EXPECT_EQ(shown(), "#");
}

// A failing count query or read: the port is closed and opened again, nothing is shown.
TEST_F(PollTest, FailingPortIsReopenedQuietly) {
    for (const auto op : {FakeIODevice::Op::Available, FakeIODevice::Op::Read}) {
        SCOPED_TRACE(op == FakeIODevice::Op::Available ? "count query" : "read");
        FakeIODevice& device = useScriptedDevice();
        frame->SetStatusText("before");
        device.queue(hex("7E 93 03 01"));
        tick();
        ASSERT_EQ(probe().replyState(), ReplyParser::State::Payload);
        device.queue(hex("02 03"));
        device.throwOn(op);
        tick();
        EXPECT_EQ(device.closeCalls(), 1);
        EXPECT_EQ(device.openCalls(), 1);
        EXPECT_TRUE(device.isOpen());
        EXPECT_EQ(probe().replyState(), ReplyParser::State::WaitStart);
        EXPECT_EQ(statusText(*frame), "before");
        closeFrame();
    }
}

// The pty goes away: the reopen fails, the port stays closed, nothing is shown, the poll goes on.
TEST_F(PollTest, VanishedPortStaysClosedWithoutAWord) {
    auto gone = std::make_unique<Pty>();
    openFrame(gone->path());
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().portOpen());
    frame->SetStatusText("before");
    gone.reset();
    EXPECT_TRUE(pumpUntil([&] { return !probe().portOpen(); }));
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(probe().portOpen());
    EXPECT_EQ(statusText(*frame), "before");
}

// rx_log.txt on a full disk: said once a run, in a box naming the file and the reason, and
// the lines are still shown; the next run says it again.
TEST_F(PollTest, FailedWriteToTheReceiveLogIsReportedOnceARun) {
    openOnPty();
    std::filesystem::create_symlink("/dev/full", "rx_log.txt");
    const wxString file = wxString(std::filesystem::absolute("rx_log.txt").wstring());
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        probe().openRxLog();
        ASSERT_TRUE(probe().rxLog().isOpen());
        SeenMessage box;
        wxTEST_DIALOG(
            {
                board(hex("7E 93 01 01"));
                ASSERT_TRUE(waitForMark("#1"));
                pumpUntil([&] { return box.count == 1; });
            },
            ExpectMessage(&box));
        EXPECT_EQ(box.message, "Could not write " + file + ": No space left on device");
        EXPECT_EQ(statusText(*frame), "Could not write rx_log.txt");
        frame->SetStatusText("later");
        board(hex("7E 93 01 02"));
        ASSERT_TRUE(waitForMark("#2"));
        pumpFor(std::chrono::milliseconds(50));  // a second box would fail the test here
        EXPECT_EQ(statusText(*frame), "later");
        EXPECT_TRUE(shown().EndsWith("0x01, \n#10x02, \n#2"));
    }
}

// What was gathered for configLog is in the window before Clear and Save touch it.
TEST_F(PollTest, ClearAndSaveSeeEverythingReceived) {
    FakeIODevice& device = useScriptedDevice();
    probe().setConfigLogFlush(std::chrono::minutes(1));
    device.queue(boardText("shown\n"));
    tick();  // the first text shows at once, and starts the interval
    device.queue(boardText("gathered\n"));
    tick();
    ASSERT_EQ(configLog()->GetValue(), "shown\n");
    clickButton(frame, ID_CLEAR_CONFIG_LOG);
    EXPECT_EQ(configLog()->GetValue(), "");
    EXPECT_EQ(shown(), "");

    device.queue(boardText("to save\n"));
    tick();
    ASSERT_EQ(configLog()->GetValue(), "");
    const std::string path = inWorkDir("saved.txt");
    wxTEST_DIALOG(clickButton(frame, ID_SAVE_CONFIG_LOG), ExpectFile(path));
    EXPECT_EQ(readFile(path), "to save\n");
}

// configLog is shown at most once an interval while text streams in; a reply after a quiet
// spell shows at the next tick.
TEST_F(PollTest, GatheredTextIsShownOnceAnInterval) {
    FakeIODevice& device = useScriptedDevice();
    probe().setConfigLogFlush(std::chrono::minutes(1));
    tick();  // quiet ticks
    tick();
    device.queue(boardText("a"));
    tick();
    ASSERT_EQ(configLog()->GetValue(), "a");
    device.queue(boardText("b"));
    tick();
    tick();
    EXPECT_EQ(configLog()->GetValue(), "a");
    EXPECT_EQ(shown(), "ab");
}

// The poll ticks only while the port is open: at the active pace when it opens, while the board
// talks and after a request, at the quiet pace after a quiet spell. What configLog had
// gathered shows when the port closes, and after a quiet spell while it stays open.
TEST_F(PollTest, TimerRunsOnlyWhileThePortIsOpenAndSlowsWhenQuiet) {
    openFrame(pty.path());
    EXPECT_FALSE(probe().pollTimer().IsRunning());
    const auto pace = [&] { return probe().pollTimer().GetInterval(); };
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().pollTimer().IsRunning());
    EXPECT_EQ(pace(), 10);
    EXPECT_FALSE(probe().pollTimer().IsOneShot());
    EXPECT_TRUE(pumpUntil([&] { return pace() == 100; }, std::chrono::seconds(3)));

    board(boardText("a"));
    EXPECT_TRUE(pumpUntil([&] { return pace() == 10; }));
    EXPECT_TRUE(pumpUntil([&] { return configLog()->GetValue() == "a"; }));
    EXPECT_TRUE(pumpUntil([&] { return pace() == 100; }, std::chrono::seconds(3)));
    clickButton(frame, ID_STOP);
    EXPECT_EQ(pace(), 10);

    // Gathered while open and quiet: shown within a flush interval and a quiet tick.
    EXPECT_TRUE(pumpUntil([&] { return pace() == 100; }, std::chrono::seconds(3)));
    probe().appendConfigLog("b");
    EXPECT_TRUE(pumpUntil([&] { return configLog()->GetValue() == "ab"; },
                          std::chrono::seconds(3)));

    // Gathered and not yet due: shown when the port closes, and the ticks stop.
    probe().setConfigLogFlush(std::chrono::minutes(1));
    probe().appendConfigLog("c");
    EXPECT_EQ(configLog()->GetValue(), "ab");
    clickButton(frame, ID_REFLASH);  // the board restarts into its bootloader: port let go
    ASSERT_FALSE(probe().portOpen());
    EXPECT_FALSE(probe().pollTimer().IsRunning());
    EXPECT_EQ(configLog()->GetValue(), "abc");
    // With the port closed nothing waits for a tick.
    probe().appendConfigLog("d");
    EXPECT_EQ(configLog()->GetValue(), "abcd");

    // Opened again on demand, by a request.
    clickButton(frame, ID_DEVICE_ID);
    ASSERT_TRUE(probe().portOpen());
    EXPECT_TRUE(probe().pollTimer().IsRunning());
    EXPECT_EQ(pace(), 10);
}

// A picked file replaced by a FIFO (or anything not a regular file) before Load: refused at
// once, never waited on, and nothing sent.
TEST_F(PollTest, AFilePickedThenReplacedByAFifoIsRefusedAtLoad) {
    const sim::SamplePaths samples = sim::writeSamples(workDir());
    openOnPty();
    pickFile(frame, ID_DATA_PICKER, samples.dataFile);
    std::filesystem::remove(samples.dataFile);
    ASSERT_EQ(mkfifo(samples.dataFile.c_str(), 0600), 0);
    SeenMessage box;
    wxTEST_DIALOG(clickButton(frame, ID_LOAD_DATA), ExpectMessage(&box));
    EXPECT_EQ(box.message, "Could not read the data file!");
    EXPECT_EQ(statusText(*frame), "Could not read the data file!");
    EXPECT_EQ(hostSent(), Bytes());
}
