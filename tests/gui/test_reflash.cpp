// The Reflash Device page against the simulated board: the three queries and their answers,
// the switch to the bootloader, the firmware pick and the flash download, byte for byte in the
// board's trace; port failures and refused files; the port let go and taken again (by the
// requests, a second pick of the device, the poll).
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"
#include "core/transfer/binary_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A firmware image of n bytes whose pattern shows a misplaced or repeated block.
Bytes firmwareBytes(size_t n) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + i / 512 + 3);
    return bytes;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A trace line of the host's bytes: "H>B 7E 39 02".
std::string hostLine(const Bytes& bytes) {
    std::string line = "H>B";
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, " %02X", b);
        line += two;
    }
    return line;
}

Bytes slice(const Bytes& bytes, size_t from, size_t n) {
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + n));
}

// Keeps every text the frame writes to its status line, in order.
class StatusRecorder : public wxStatusBar {
public:
    explicit StatusRecorder(wxWindow* parent) : wxStatusBar(parent) {}
    std::vector<wxString> texts;

protected:
    void DoUpdateStatusText(int number) override {
        texts.push_back(GetStatusText(number));
        wxStatusBar::DoUpdateStatusText(number);
    }
};

// The real port, whose next count query fails once, as a port can when its line fails.
class PortFailingOnce : public IODevice {
public:
    size_t available() override {
        if (!failNext) return IODevice::available();
        failNext = false;
        throw serial::IOException("the count query failed");
    }
    bool failNext = false;
};

const wxString kPortNotReady = "Port not ready. Please wait a moment and try again.\n";
// A flash of a file whose name announces no version: the restarted board's answer follows.
const wxString kFlashedUnnamed =
    "File loaded into flash memory.\nKM7316B ZERAVEL-22: F03.01.02\n"
    "The file's name announces no version to compare with.\n";
const wxString kCrcOfCheckString = "Firmware CRC: 0xCB, 0xF4, 0x39, 0x26, \n";

class ReflashTest : public FrameTest {
protected:
    void TearDown() override {
        closeFrame();
        board.reset();
        FrameTest::TearDown();
    }

    // The simulated board as the only port, the frame on it, its status line recorded. The
    // board's firmware is "123456789", whose CRC-32 is the well-known CBF43926.
    void startBoard(sim::Options options = {}) {
        const std::string check = "123456789";
        options.firmware.assign(check.begin(), check.end());
        board = std::make_unique<sim::Board>(options);
        board->start();
        openFrame(board->path());
        recordStatus();
    }

    void recordStatus() {
        wxStatusBar* old = frame->GetStatusBar();
        frame->SetStatusBar(nullptr);
        old->Destroy();
        status = new StatusRecorder(frame);
        frame->SetStatusBar(status);
    }

    wxString log() const { return reflashLog()->GetValue(); }
    bool logBecomes(const wxString& text) const {
        return pumpUntil([&] { return log() == text; });
    }

    // The trace lines from `from` on.
    std::vector<std::string> traceFrom(size_t from) const {
        const std::vector<std::string> all = board->trace();
        return from < all.size() ? std::vector<std::string>(all.begin() + long(from), all.end())
                                 : std::vector<std::string>();
    }
    // Waits for `line` among the trace lines from `from` on.
    bool traceGets(const std::string& line, size_t from = 0) const {
        return pumpUntil([&] {
            const std::vector<std::string> lines = traceFrom(from);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    // RE-FLASH, then waits until the board has taken it.
    void enterBootloader() {
        const size_t before = board->trace().size();
        clickButton(frame, ID_REFLASH);
        ASSERT_TRUE(traceGets("H>B 7E 40 04 B0 07 F1 A5", before));
    }

    std::string firmwareFile(const std::string& name, size_t n) {
        const std::string path = inWorkDir(name);
        writeBytes(path, firmwareBytes(n));
        return path;
    }

    std::unique_ptr<sim::Board> board;
    StatusRecorder* status = nullptr;
};

}  // namespace

TEST_F(ReflashTest, QueriesAreAnsweredInTheReflashLog) {
    startBoard();
    configLog()->ChangeValue("config text\n");

    clickButton(frame, ID_DEVICE_ID);
    EXPECT_TRUE(probe().portOpen());
    EXPECT_EQ(statusText(*frame), "Device ID requested\n");
    ASSERT_TRUE(logBecomes("Device is KM7316B \n"));

    clickButton(frame, ID_FIRMWARE_INFO);
    EXPECT_EQ(statusText(*frame), "Firmware info requested");
    ASSERT_TRUE(logBecomes("Device is KM7316B \nKM7316B ZERAVEL-22: F03.01.02\n"));

    clickButton(frame, ID_FIRMWARE_CRC);
    EXPECT_EQ(statusText(*frame), "Firmware CRC requested");
    ASSERT_TRUE(
        logBecomes("Device is KM7316B \nKM7316B ZERAVEL-22: F03.01.02\n" + kCrcOfCheckString));

    const std::vector<std::string> sent = {"H>B 7E 0F", "H>B 7E 41 00", "H>B 7E 43 00"};
    std::vector<std::string> hostLines;
    for (const std::string& line : board->trace())
        if (line.rfind("H>B", 0) == 0) hostLines.push_back(line);
    EXPECT_EQ(hostLines, sent);
    // Opened once, by the first request.
    EXPECT_EQ(std::count(status->texts.begin(), status->texts.end(), "Device opened\n"), 1);

    // The page's Clear leaves the other page's log alone.
    clickButton(frame, ID_CLEAR_REFLASH_LOG);
    EXPECT_TRUE(reflashLog()->IsEmpty());
    EXPECT_EQ(configLog()->GetValue(), "config text\n");
}

// RE-FLASH and a finished Load let the port go; each next request takes it again and the
// board answers: in its bootloader after RE-FLASH, with the new firmware after the Load.
TEST_F(ReflashTest, ReflashAndLoadLetThePortGoAndTheNextRequestTakesItAgain) {
    startBoard();
    // ID on a closed port opens it; then the board's answers to ID and firmware info.
    auto askClosedBoard = [&](const wxString& before, const wxString& firmware) {
        status->texts.clear();
        clickButton(frame, ID_DEVICE_ID);
        EXPECT_TRUE(probe().portOpen());
        EXPECT_EQ(status->texts,
                  (std::vector<wxString>{"Device opened\n", "Device ID requested\n"}));
        const wxString identity = before + "Device is KM7316B \n";
        ASSERT_TRUE(logBecomes(identity));
        clickButton(frame, ID_FIRMWARE_INFO);
        EXPECT_TRUE(logBecomes(identity + firmware));
    };
    askClosedBoard("", "KM7316B ZERAVEL-22: F03.01.02\n");

    enterBootloader();
    EXPECT_FALSE(probe().portOpen());
    EXPECT_EQ(statusText(*frame), "ReFlash Requested");
    reflashLog()->Clear();
    askClosedBoard("", "KM7316B Bootloader: F01.00.04\n");

    reflashLog()->Clear();
    pickFile(frame, ID_FIRMWARE_PICKER, firmwareFile("fw.bin", 1000));
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    ASSERT_EQ(log(), kFlashedUnnamed);
    // VERSION after the flash took the port again.
    EXPECT_TRUE(probe().portOpen());
}

// Picking the open device again lets it go and takes it again at once (a box saying it could
// not be opened would fail the test); the board answers on it.
TEST_F(ReflashTest, PickingTheOpenDeviceAgainTakesItAgain) {
    startBoard();
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().portOpen());
    chooseEntry(frame, ID_DEVICE, 0);
    EXPECT_TRUE(probe().portOpen());

    status->texts.clear();
    clickButton(frame, ID_DEVICE_ID);
    EXPECT_EQ(status->texts, std::vector<wxString>{"Device ID requested\n"});
    EXPECT_TRUE(logBecomes("Device is KM7316B \n"));
}

// The poll lets a port that failed go and quietly takes it again in the same tick; the next
// request finds it open and the board answers on it.
TEST_F(ReflashTest, ThePollTakesAFailedPortAgain) {
    startBoard();
    auto device = std::make_unique<PortFailingOnce>();
    PortFailingOnce& port = *device;
    probe().useDevice(std::move(device));
    clickButton(frame, ID_DEVICE_ID);
    ASSERT_TRUE(logBecomes("Device is KM7316B \n"));

    frame->SetStatusText("before");
    port.failNext = true;
    ASSERT_TRUE(pumpUntil([&] { return !port.failNext; }));
    EXPECT_TRUE(probe().portOpen());
    EXPECT_EQ(statusText(*frame), "before");

    status->texts.clear();
    clickButton(frame, ID_DEVICE_ID);
    EXPECT_EQ(status->texts, std::vector<wxString>{"Device ID requested\n"});
    EXPECT_TRUE(logBecomes("Device is KM7316B \nDevice is KM7316B \n"));
}

// Blocks of 512 bytes, one per FlashReady; the last one filled up with zeros. The board then
// runs the new firmware and reports its CRC.
TEST_F(ReflashTest, FlashWritesTheFileBlockByBlock) {
    struct Case {
        size_t size;
        const char* announce;
        size_t zeros;
        const char* crc;
    };
    const Case cases[] = {
        {1000, "H>B 7E 39 02", 24, "Firmware CRC: 0x02, 0x4A, 0x99, 0x97, \n"},
        {1024, "H>B 7E 39 02", 0, "Firmware CRC: 0x52, 0x1B, 0xBF, 0x7D, \n"},
        {512, "H>B 7E 39 01", 0, "Firmware CRC: 0x0F, 0x49, 0x8B, 0x0E, \n"},
    };
    startBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        reflashLog()->Clear();
        enterBootloader();
        const std::string path = firmwareFile("fw_" + std::to_string(c.size) + ".bin", c.size);
        pickFile(frame, ID_FIRMWARE_PICKER, path);
        EXPECT_EQ(statusText(*frame), "Selected: " + path);

        const size_t before = board->trace().size();
        clickButton(frame, ID_LOAD_FIRMWARE);
        ASSERT_TRUE(transferEnds());
        EXPECT_EQ(log(), kFlashedUnnamed);
        EXPECT_EQ(statusText(*frame), "Flash Loaded");
        EXPECT_EQ(flashGauge()->GetValue(), 100);

        const Bytes file = firmwareBytes(c.size);
        std::vector<std::string> expected = {c.announce};
        for (size_t at = 0; at < c.size; at += 512) {
            expected.push_back("B>H 12");
            Bytes block = slice(file, at, std::min<size_t>(512, c.size - at));
            if (at + 512 >= c.size) block.resize(block.size() + c.zeros, 0);
            expected.push_back(hostLine(block));
        }
        expected.push_back("B>H 10");
        expected.push_back("H>B 7E 41 00");
        expected.push_back("B>H 7E 42 03 03 01 02");
        EXPECT_EQ(traceFrom(before), expected);

        clickButton(frame, ID_FIRMWARE_CRC);
        EXPECT_TRUE(logBecomes(kFlashedUnnamed + c.crc));
    }
}

// Handshakes held 16 ms, as a USB adapter's default latency timer holds them: after the
// flash's own line, one line says what it cost and how to fix it.
TEST_F(ReflashTest, AFlashOverASlowLinkSaysWhatItCost) {
    sim::Options options;
    options.baud = 115200;
    options.replyDelayMs = 16;
    options.startInBootloader = true;
    startBoard(options);
    pickFile(frame, ID_FIRMWARE_PICKER, firmwareFile("fw.bin", 1000));
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    const std::string shown = log().ToStdString();
    EXPECT_EQ(shown.rfind("File loaded into flash memory.\nThe board's answers came ", 0), 0u)
        << shown;
    EXPECT_NE(shown.find("(median of 3 exchanges;"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Low latency could not be set on this port"), std::string::npos);
    EXPECT_EQ(shown.back(), '\n');
}

// Stale 12 bytes that the bootloader left waiting must not pass for FlashReady.
TEST_F(ReflashTest, StaleBytesAreDrainedBeforeTheFlash) {
    sim::Options options;
    options.stale = 3;
    startBoard(options);
    enterBootloader();
    ASSERT_TRUE(traceGets("B>H 12 12 12"));
    // Opened here to see them waiting. Waiting without pumping events: a poll would read them.
    probe().openPort();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (probe().waitingAtPort() < 3 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(probe().waitingAtPort(), 3u);
    pickFile(frame, ID_FIRMWARE_PICKER, firmwareFile("fw.bin", 1000));
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(log(), kFlashedUnnamed);
    EXPECT_EQ(board->firmware().size(), 1024u);
}

// A refusal or silence ends the write; the failure is not reported as loaded.
TEST_F(ReflashTest, BootloaderFaultsFailTheFlash) {
    struct Case {
        const char* name;
        bool badReady;
        long silentAfter;
        std::vector<std::string> trace;  // from the announcement on
    };
    const Bytes file = firmwareBytes(1000);
    const Case cases[] = {
        {"answers 11", true, -1, {"H>B 7E 39 02", "B>H 11"}},
        {"silent after one block", false, 1,
         {"H>B 7E 39 02", "B>H 12", hostLine(slice(file, 0, 512))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options options;
        options.badReady = c.badReady;
        options.flashSilentAfter = c.silentAfter;
        startBoard(options);
        enterBootloader();
        pickFile(frame, ID_FIRMWARE_PICKER, firmwareFile("fw.bin", 1000));
        const size_t before = board->trace().size();
        clickButton(frame, ID_LOAD_FIRMWARE);
        ASSERT_TRUE(transferEnds());
        EXPECT_EQ(log(), "File failed to load.\n");
        EXPECT_EQ(statusText(*frame), "File failed to load.");
        EXPECT_EQ(flashGauge()->GetValue(), 0);
        EXPECT_EQ(traceFrom(before), c.trace);
        closeFrame();
        board.reset();
    }
}

TEST_F(ReflashTest, FirmwarePickAnnouncesKindAndVersion) {
    startBoard();
    const sim::SamplePaths samples = sim::writeSamples(workDir());
    flashGauge()->SetValue(40);
    pickFile(frame, ID_FIRMWARE_PICKER, samples.firmware);
    EXPECT_EQ(log(), "\nSelected Firmware: \nKM7316B Script ZERAVEL-22\nMajor Version: 01\n"
                     "Minor Version: 02\n");
    EXPECT_EQ(statusText(*frame), "Selected: " + samples.firmware);
    EXPECT_EQ(flashGauge()->GetValue(), 0);
    EXPECT_EQ(probe().binaryFile().path(), samples.firmware);
    EXPECT_EQ(probe().binaryFile().size(), 3000u);
}

// Load without a file, and a file that cannot be read: told, and nothing flashed.
TEST_F(ReflashTest, LoadNeedsAReadableFile) {
    startBoard();
    SeenMessage box;
    wxTEST_DIALOG(clickButton(frame, ID_LOAD_FIRMWARE), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "No file selected!");
    EXPECT_EQ(box.message, "Please select a binary file to load.");
    EXPECT_EQ(statusText(*frame), "No file selected!");

    // A file that exists but cannot be read (its length cannot be taken, even by root).
    const std::string unreadable = "/proc/self/mem";
    frame->SetStatusText("before");
    wxTEST_DIALOG(pickFile(frame, ID_FIRMWARE_PICKER, unreadable), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Error");
    EXPECT_EQ(box.message, "Could not read the binary File!");
    EXPECT_EQ(statusText(*frame), "before");
    // Kept: a Load tries the file again and fails before sending anything.
    EXPECT_EQ(probe().binaryFile().path(), unreadable);
    enterBootloader();
    const size_t before = board->trace().size();
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(log(), "File failed to load.\n");
    EXPECT_EQ(statusText(*frame), "File failed to load.");
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(traceFrom(before), std::vector<std::string>());

    // A file gone since its pick: the same.
    const std::string gone = firmwareFile("gone.bin", 1000);
    pickFile(frame, ID_FIRMWARE_PICKER, gone);
    EXPECT_EQ(statusText(*frame), "Selected: " + gone);
    std::filesystem::remove(gone);
    reflashLog()->Clear();
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(log(), "File failed to load.\n");
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(traceFrom(before), std::vector<std::string>());
}

// Load while a receive run nobody stopped is streaming: the window comes back with the
// failure, the run goes on, and Stop still ends it. (The bound of the drain itself is held
// against a board that never pauses in the unit tests.)
TEST_F(ReflashTest, LoadDuringAReceiveRunFailsAndTheRunGoesOn) {
    sim::Options options;
    options.rxWire = true;
    startBoard(options);
    const sim::SamplePaths samples = sim::writeSamples(workDir());
    pickFile(frame, ID_FI_PICKER, samples.functionImage);
    clickButton(frame, ID_LOAD_FI);
    ASSERT_TRUE(pumpUntil([&] { return probe().fiLoaded(); }));
    chooseEntry(frame, ID_MODE, 0);
    typeText(frame, ID_DATA_LENGTH, "8191");
    typeText(frame, ID_FRAMES, "65535");
    clickButton(frame, ID_START);
    ASSERT_TRUE(pumpUntil([&] { return board->stats().rxPayloadBytes > 0; }));

    pickFile(frame, ID_FIRMWARE_PICKER, samples.firmware);
    reflashLog()->Clear();
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    const uint64_t atLoad = board->stats().rxPayloadBytes;
    EXPECT_EQ(log(), "File failed to load.\n");
    EXPECT_EQ(statusText(*frame), "File failed to load.");
    EXPECT_EQ(flashGauge()->GetValue(), 0);
    EXPECT_TRUE(probe().portOpen());
    EXPECT_TRUE(pumpUntil([&] { return board->stats().rxPayloadBytes > atLoad; }));

    clickButton(frame, ID_STOP);
    EXPECT_TRUE(traceGets("H>B 7E 8F 00"));
}

// A reply frame begun before Load and cut off by the drain is not completed by bytes that come
// after the flash.
TEST_F(ReflashTest, AFrameCutOffByTheDrainIsNotCompletedLater) {
    Pty pty;
    openFrame(pty.path());
    chooseEntry(frame, ID_DEVICE, 0);
    ASSERT_TRUE(probe().portOpen());
    // The pick asks VERSION; left unanswered here.
    Bytes asked(3);
    pollfd sent{pty.master(), POLLIN, 0};
    for (uint8_t& b : asked)
        ASSERT_TRUE(pumpUntil([&] { return poll(&sent, 1, 0) == 1 && read(pty.master(), &b, 1) == 1; }));
    EXPECT_EQ(asked, (Bytes{0x7E, 0x41, 0x00}));
    pickFile(frame, ID_FIRMWARE_PICKER, firmwareFile("fw.bin", 1000));
    reflashLog()->Clear();
    auto board = [&](const Bytes& bytes) {
        ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    };
    board({0x7E, 0x93, 0x03, 0x01});  // RxData of three bytes, one of them here
    ASSERT_TRUE(pumpUntil(
        [&] { return probe().replyState() == ReplyParser::State::Payload; }));
    // The second byte waits at the port for the drain: no tick runs before Load.
    board({0x02});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (probe().waitingAtPort() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(probe().waitingAtPort(), 1u);
    // The bootloader refuses the announcement at once.
    std::thread bootloader([&] {
        Bytes heard;
        uint8_t b;
        pollfd waiting{pty.master(), POLLIN, 0};
        while (heard.size() < 3 && poll(&waiting, 1, 5000) == 1 && read(pty.master(), &b, 1) == 1)
            heard.push_back(b);
        EXPECT_EQ(heard, (Bytes{0x7E, 0x39, 0x02}));
        const uint8_t notReady = 0x11;
        EXPECT_EQ(write(pty.master(), &notReady, 1), 1);
    });
    clickButton(frame, ID_LOAD_FIRMWARE);
    bootloader.join();
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(log(), "File failed to load.\n");

    // Two bytes that would have completed the frame, then a board text.
    board({0xAA, 0xBB, 0x7E, 0x50, 0x01, '#'});
    EXPECT_TRUE(pumpUntil([&] {
        probe().flushConfigLog();
        return configLog()->GetValue().EndsWith("#");
    }));
    EXPECT_EQ(configLog()->GetValue(), "#");
}

// What is flashed is what the file holds at Load, not at the pick.
TEST_F(ReflashTest, AFileGrownAfterThePickIsFlashedWhole) {
    startBoard();
    enterBootloader();
    const std::string path = firmwareFile("fw.bin", 512);
    pickFile(frame, ID_FIRMWARE_PICKER, path);
    writeBytes(path, firmwareBytes(1000));
    const size_t before = board->trace().size();
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(log(), kFlashedUnnamed);
    const std::vector<std::string> sent = traceFrom(before);
    ASSERT_EQ(sent.size(), 8u);  // the announcement, two blocks, FlashDone, then VERSION
    EXPECT_EQ(sent[0], "H>B 7E 39 02");
    Bytes padded = firmwareBytes(1000);
    padded.resize(1024, 0);
    EXPECT_EQ(board->firmware(), padded);
}

// The block count travels in one byte: 0 bytes and more than 255 blocks are refused, at the
// pick and at Load, and the file is forgotten.
TEST_F(ReflashTest, FilesTheBlockCountCannotAnnounceAreRefused) {
    startBoard();
    enterBootloader();
    for (const uint64_t size : {uint64_t(0), kMaxFirmwareBytes + 1}) {
        for (const bool atLoad : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (atLoad ? " at Load" : " at the pick"));
            reflashLog()->Clear();
            const std::string path = firmwareFile("fw.bin", atLoad ? 512 : 0);
            SeenMessage box;
            if (atLoad) {
                pickFile(frame, ID_FIRMWARE_PICKER, path);
                std::filesystem::resize_file(path, size);
                wxTEST_DIALOG(clickButton(frame, ID_LOAD_FIRMWARE), ExpectMessage(&box));
            } else {
                std::filesystem::resize_file(path, size);
                wxTEST_DIALOG(pickFile(frame, ID_FIRMWARE_PICKER, path), ExpectMessage(&box));
            }
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.message, "The binary File must hold 1 to 130560 bytes!");
            EXPECT_EQ(probe().binaryFile().path(), "");
            EXPECT_EQ(findControl<wxFilePickerCtrl>(frame, ID_FIRMWARE_PICKER)->GetPath(), "");

            // Load now behaves as with no file picked, and nothing reaches the board.
            const size_t before = board->trace().size();
            wxTEST_DIALOG(clickButton(frame, ID_LOAD_FIRMWARE), ExpectMessage(&box));
            EXPECT_EQ(box.caption, "No file selected!");
            EXPECT_EQ(statusText(*frame), "No file selected!");
            EXPECT_EQ(traceFrom(before), std::vector<std::string>());
        }
    }
    // The largest file that can be announced is taken.
    const std::string largest = firmwareFile("largest.bin", kMaxFirmwareBytes);
    pickFile(frame, ID_FIRMWARE_PICKER, largest);
    EXPECT_EQ(statusText(*frame), "Selected: " + largest);
}

// No port failure ends the program: every request and Load reports it in the log, closes the
// port and sends nothing.
TEST_F(ReflashTest, PortFailuresAreReportedInTheLog) {
    Pty held;
    ASSERT_TRUE(held.hold());
    const std::string missing = "/dev/zeravel-test-missing";
    struct Port {
        const char* name;
        std::string ports;
        std::string detail;
    };
    const Port ports[] = {
        {"held by another program", held.path(), held.heldText()},
        {"missing", missing,
         missing + ": the device is not connected. Check the cable or adapter."},
        {"none found", "", "No serial port name is set."},
    };
    const int buttons[] = {ID_DEVICE_ID, ID_FIRMWARE_INFO, ID_FIRMWARE_CRC, ID_REFLASH,
                           ID_LOAD_FIRMWARE};
    const std::string file = firmwareFile("fw.bin", 1000);
    for (const Port& p : ports) {
        openFrame(p.ports);
        pickFile(frame, ID_FIRMWARE_PICKER, file);
        for (const int id : buttons) {
            SCOPED_TRACE(std::string(p.name) + ", button " + std::to_string(id));
            reflashLog()->Clear();
            flashGauge()->SetValue(60);
            clickButton(frame, id);
            ASSERT_TRUE(transferEnds());
            EXPECT_EQ(log(), kPortNotReady + p.detail + "\n");
            EXPECT_EQ(statusText(*frame), "Port not ready\n");
            EXPECT_FALSE(probe().portOpen());
            if (id == ID_LOAD_FIRMWARE) {
                EXPECT_EQ(flashGauge()->GetValue(), 0);
            }
        }
        closeFrame();
    }
    // Nothing reached the port that was held.
    pumpFor(std::chrono::milliseconds(50));
    pollfd waiting{held.master(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0);
}

// A port that fails while open: the write of the request is refused and reported the same way.
TEST_F(ReflashTest, AWriteToAPortThatWentAwayIsReported) {
    startBoard();
    // Open before the board goes, so the port is open when it does; the open end also keeps
    // the pty's number, which a freed path would hand to the next pty made on the machine.
    probe().openPort();
    ASSERT_TRUE(probe().portOpen());
    // The write, not the poll, is to meet the hang-up (a poll would reopen the path).
    probe().pollTimer().Stop();
    board->stop();  // the board goes away, its end of the pty closed
    clickButton(frame, ID_FIRMWARE_INFO);
    EXPECT_TRUE(log().StartsWith(kPortNotReady)) << log().utf8_string();
    EXPECT_GT(log().length(), kPortNotReady.length() + 1);
    EXPECT_EQ(statusText(*frame), "Port not ready\n");
    EXPECT_FALSE(probe().portOpen());
}

// A port that throws what the program's exception policy survives (an int) on the first
// write of the flash.
class ThrowingPort : public IODevice {
public:
    size_t write(const uint8_t*, size_t) override { throw 7; }
};

// The flash's worker meets an exception the policy lets the program survive: the window is
// left as after any failed flash (Load again, gauge at 0, the poll running), and only then is
// the exception handed on.
TEST_F(ReflashTest, AnExceptionInTheFlashLeavesTheWindowAsAFailedFlash) {
    startBoard();
    probe().useDevice(std::make_unique<ThrowingPort>());
    pickFile(frame, ID_FIRMWARE_PICKER, firmwareFile("fw.bin", 1000));
    clickButton(frame, ID_LOAD_FIRMWARE);
    bool handedOn = false;
    try {
        pumpUntil([&] { return !probe().transferRunning(); });
    } catch (int thrown) {
        handedOn = thrown == 7;
    }
    EXPECT_TRUE(handedOn);
    EXPECT_FALSE(probe().transferRunning());
    auto* load = wxDynamicCast(frame->FindWindow(ID_LOAD_FIRMWARE), wxButton);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->GetLabel(), "Load");
    EXPECT_EQ(flashGauge()->GetValue(), 0);
    EXPECT_EQ(log(), "File failed to load.\n");
    EXPECT_EQ(statusText(*frame), "File failed to load.");
    EXPECT_TRUE(probe().pollTimer().IsRunning());
}

// The firmware file replaced by a FIFO after its pick: the flash fails before anything is
// sent, and the window's thread never waits on the FIFO.
TEST_F(ReflashTest, AFirmwareFileReplacedByAFifoFailsTheFlashAtOnce) {
    sim::Options options;
    options.startInBootloader = true;
    startBoard(options);
    const std::string path = firmwareFile("fw.bin", 1000);
    pickFile(frame, ID_FIRMWARE_PICKER, path);
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    clickButton(frame, ID_LOAD_FIRMWARE);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(log(), "File failed to load.\n");
    for (const std::string& line : board->trace()) EXPECT_NE(line.rfind("H>B 7E 39", 0), 0u);
}
