// The whole window built for Windows, run under Wine against the simulated board on a COM port.
// scripts/test-windows starts one board per suite, with the options the suite's name says, and
// runs this binary once per board with --gtest_filter=<suite>.*:
//   WinBoard          --baud 115200 --rx-wire --firmware-file <"123456789">
//   WinFlash          --baud 115200 --stale 3
//   WinSilentBoard    --silent-after 1
//   WinSilentRun      --rx-wire --silent-after 17
//   WinWrongAck       --wrong-ack 0x86 --bad-ready
//   WinDataWrongAck   --wrong-ack 0x96
//   WinGarbage        --garbage 3
//   WinSplitReplies   --rx-wire --split-ms 5
//   WinLateDuplicates --late-dup-ack
// A board's faults count requests from its start, so each suite's steps run in one test.
// Controls are found by id (or as the multi-line log of their page) and read through wx, never
// through the frame's members. Sample files: ZERAVEL_TEST_SAMPLES (km7316b-sim --write-samples).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/msw/wrapwin.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "tests/gui/harness.h"
#include "tests/gui/sample_requests.h"
#include "tests/windows/com_board.h"

namespace {

using com_board::environment;
using com_board::Lines;

const char* const kLoaded =
    "Function Image loading started...\nLoaded FI\nProduct Code: 7316\nFI Version:   0103\n"
    "FI loaded\n";
const char* const kDataLoaded =
    "300 bytes to load\nData file loading started...\nData file loaded\n";
const char* const kIdentity = "Device is KM7316B \n";
const char* const kVersion = "KM7316B ZERAVEL-22: F03.01.02\n";
// The board's firmware is "123456789", whose CRC-32 is the well-known CBF43926.
const char* const kCrcOfCheckString = "Firmware CRC: 0xCB, 0xF4, 0x39, 0x26, \n";

enum Page { Configuration = 0, OptionalSetup = 1, Reflash = 2 };

bool startsWith(const std::string& text, const std::string& lead) {
    return text.compare(0, lead.size(), lead) == 0;
}

// The page's log window.
wxTextCtrl* logOf(wxWindow* top, Page page) { return logWindowOf(top, size_t(page)); }

// The board's RxData frames in its trace ("B>H 7E 93 LL b1 b2 ..."), one line each, as the
// config log shows them; "rx_log.txt" is a text file, so there its lines end in CR LF.
std::string rxDataOf(const Lines& trace, const char* lineEnd = "\n") {
    std::string text;
    for (const std::string& line : trace) {
        if (!startsWith(line, "B>H 7E 93 ")) continue;
        for (size_t at = 13; at + 2 <= line.size(); at += 3)
            text += "0x" + line.substr(at, 2) + ", ";
        text += lineEnd;
    }
    return text;
}

// What the config log shows of a receive run of `frames` radio frames, each of `parts` RxData
// frames: the board's texts and the RxData lines, from the board's trace.
std::string receiveLog(const Lines& trace, int frames, int parts) {
    const std::string lines = rxDataOf(trace);
    std::string log = "Rx started\n";
    size_t at = 0;
    for (int f = 1; f <= frames; ++f) {
        log += "Frame " + std::to_string(f) + " of " + std::to_string(frames) + "\n";
        for (int part = 0; part < parts && at < lines.size(); ++part) {
            const size_t end = lines.find('\n', at) + 1;
            log += lines.substr(at, end - at);
            at = end;
        }
    }
    return log;
}

// Where the process's common-controls library came from: version 6 lives in the side-by-side
// store, and only a manifest asking for it loads that one instead of the old one.
wxString loadedComCtl32() {
    wchar_t path[MAX_PATH] = {};
    HMODULE module = GetModuleHandleW(L"comctl32.dll");
    if (module == nullptr || GetModuleFileNameW(module, path, MAX_PATH) == 0) return wxString();
    return wxString(path).Lower();
}

std::string hexLine(const char* direction, const std::vector<uint8_t>& bytes) {
    std::string line = direction;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, " %02X", b);
        line += two;
    }
    return line;
}

class ComBoardTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        port = environment("ZERAVEL_TEST_COM");
        samples = wxString::FromUTF8(environment("ZERAVEL_TEST_SAMPLES").c_str());
        ASSERT_FALSE(port.empty() || samples.empty() || !trace.named())
            << "ZERAVEL_TEST_COM, ZERAVEL_TEST_TRACE and ZERAVEL_TEST_SAMPLES name the board's "
               "COM port, its trace and the sample files; scripts/test-windows sets them up";
        trace.mark();
    }

    void openOnBoard() { openFrame(port); }
    wxString sample(const char* name) const { return samples + "\\" + name; }

    wxString configLog() { return logOf(frame, Configuration)->GetValue(); }
    wxString reflashLog() { return logOf(frame, Reflash)->GetValue(); }
    int gauge(Page page, int id) {
        return findControl<wxGauge>(notebookOf(frame)->GetPage(page), id)->GetValue();
    }
    bool statusBecomes(const wxString& text) {
        return pumpUntil([&] { return statusText(*frame) == text; }, std::chrono::seconds(10));
    }
    bool configLogBecomes(const wxString& text) {
        return pumpUntil([&] { return configLog() == text; }, std::chrono::seconds(10));
    }
    bool reflashLogBecomes(const wxString& text) {
        return pumpUntil([&] { return reflashLog() == text; }, std::chrono::seconds(10));
    }

    Lines hostLines() const {
        Lines out;
        for (const std::string& line : trace.since())
            if (startsWith(line, "H>B ")) out.push_back(line);
        return out;
    }
    bool traceGets(const std::string& line) {
        return pumpUntil([&] {
            const Lines lines = trace.since();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    size_t rxFrames() const {
        const Lines lines = trace.since();
        return size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return startsWith(l, "B>H 7E 93 ");
        }));
    }

    // Until the board's FILoaded has been shown: only then may a run start.
    void loadImage(const wxString& path) {
        pickFile(frame, ID_FI_PICKER, path);
        clickButton(frame, ID_LOAD_FI);
        ASSERT_TRUE(statusBecomes("Function Image loaded")) << statusText(*frame).utf8_string();
        ASSERT_TRUE(pumpUntil([&] { return configLog().EndsWith("FI loaded\n"); }))
            << configLog().utf8_string();
    }
    void startReceiving(int dataLength, int frames) {
        chooseEntry(frame, ID_MODE, 0);  // RX RTCM
        typeText(frame, ID_DATA_LENGTH, wxString::Format("%d", dataLength));
        typeText(frame, ID_FRAMES, wxString::Format("%d", frames));
        clickButton(frame, ID_START);
    }
    // The board leaves the script handler; the stale bytes it may send are in the trace.
    void enterBootloader() {
        clickButton(frame, ID_REFLASH);
        EXPECT_EQ(statusText(*frame), "ReFlash Requested");
        ASSERT_TRUE(traceGets("H>B 7E 40 04 B0 07 F1 A5"));
    }

    std::string port;
    wxString samples;
    com_board::Trace trace;
};

// ---------------------------------------------------------------------------------------------
// WinBoard: a well-behaved board.

class WinBoard : public ComBoardTest {};

TEST_F(WinBoard, StartUpStateOfTheThreePages) {
    openFrame("");
    EXPECT_EQ(statusText(*frame), "No KM7316B devices found!");
    EXPECT_EQ(findControl<wxChoice>(frame, ID_DEVICE)->GetCount(), 0u);
    closeFrame();

    openOnBoard();
    // The icon and the common-controls manifest come from the program's resources.
    EXPECT_TRUE(frame->GetIcon().IsOk());
    EXPECT_EQ(frame->GetIcon().GetWidth(), 32);
    EXPECT_TRUE(loadedComCtl32().Contains("\\winsxs\\")) << loadedComCtl32().utf8_string();

    wxNotebook* book = notebookOf(frame);
    ASSERT_NE(book, nullptr);
    ASSERT_EQ(book->GetPageCount(), 3u);
    EXPECT_EQ(book->GetPageText(0), "Configuration");
    EXPECT_EQ(book->GetPageText(1), "Optional Setup");
    EXPECT_EQ(book->GetPageText(2), "Reflash Device");
    EXPECT_EQ(book->GetSelection(), 0);
    EXPECT_EQ(statusText(*frame), "Select a Function Image file");

    auto* device = findControl<wxChoice>(frame, ID_DEVICE);
    ASSERT_EQ(device->GetCount(), 1u);
    EXPECT_EQ(device->GetString(0), wxString(port));
    EXPECT_EQ(device->GetSelection(), 0);
    EXPECT_EQ(findControl<wxChoice>(frame, ID_MODE)->GetStringSelection(), "RX RTCM");
    EXPECT_EQ(findControl<wxTextCtrl>(frame, ID_DATA_LENGTH)->GetValue(), "256");
    EXPECT_EQ(findControl<wxTextCtrl>(frame, ID_FRAMES)->GetValue(), "10");
    EXPECT_EQ(findControl<wxChoice>(frame, ID_FREQUENCY)->GetStringSelection(), "446.05625 MHz");
    EXPECT_EQ(gauge(Configuration, ID_GAUGE), 0);
    EXPECT_TRUE(configLog().empty());

    EXPECT_EQ(findControl<wxChoice>(frame, ID_FILTER)->GetStringSelection(), "RRC 0.2 + SINC");
    EXPECT_EQ(findControl<wxTextCtrl>(frame, ID_VCTCXO)->GetValue(), "451");
    EXPECT_EQ(findControl<wxTextCtrl>(frame, ID_DEVIATION)->GetValue(), "2944");
    EXPECT_EQ(gauge(OptionalSetup, ID_GAUGE), 0);

    EXPECT_EQ(gauge(Reflash, ID_FLASH_GAUGE), 0);
    EXPECT_TRUE(reflashLog().empty());
    EXPECT_TRUE(hostLines().empty());  // nothing is sent before the operator asks
}

TEST_F(WinBoard, DevicePickOpensThePortAndAMissingOneIsRefused) {
    openFrame(port + ";COM9");  // COM9 is not mapped in the prefix
    chooseEntry(frame, ID_DEVICE, 0);
    EXPECT_EQ(statusText(*frame), "Selected device " + wxString(port));

    SeenMessage box;
    wxTEST_DIALOG(chooseEntry(frame, ID_DEVICE, 1), ExpectMessage(&box));
    EXPECT_EQ(box.caption, "Error opening port");
    EXPECT_TRUE(box.message.StartsWith("Check the port is available\n\n"))
        << box.message.utf8_string();
    EXPECT_TRUE(box.message.Contains("COM9")) << box.message.utf8_string();
    EXPECT_EQ(statusText(*frame), "Error opening port ");
    EXPECT_EQ(findControl<wxChoice>(frame, ID_DEVICE)->GetSelection(), 0);

    // Back on the board's port, which answers. Each pick that opened asked VERSION by itself.
    clickButton(frame, ID_DEVICE_ID);
    EXPECT_TRUE(pumpUntil([&] { return reflashLog().Contains(kIdentity); },
                          std::chrono::seconds(10)))
        << reflashLog().utf8_string();
    Lines sent = hostLines();
    const auto id = std::find(sent.begin(), sent.end(), "H>B 7E 0F");
    ASSERT_NE(id, sent.end());
    sent.erase(id);
    for (const std::string& line : sent) EXPECT_EQ(line, "H>B 7E 41 00");
}

TEST_F(WinBoard, FunctionImageLoadsThroughTheBoard) {
    openOnBoard();
    pickFile(frame, ID_FI_PICKER, sample("sample_fi.h"));
    EXPECT_EQ(statusText(*frame), "FI Selected: " + sample("sample_fi.h"));
    clickButton(frame, ID_LOAD_FI);
    ASSERT_TRUE(statusBecomes("Function Image loaded")) << statusText(*frame).utf8_string();
    EXPECT_TRUE(configLogBecomes(kLoaded)) << configLog().utf8_string();
    EXPECT_EQ(gauge(Configuration, ID_GAUGE), 100);

    Lines got = hostLines();
    ASSERT_EQ(got.size(), sample_requests::kImage.size());
    EXPECT_TRUE(startsWith(got[3], sample_requests::kImageFirstChunkStart)) << got[3];
    EXPECT_EQ(got[7].substr(got[7].size() - 17), sample_requests::kImageBlock1End);
    for (std::string& line : got)
        if (startsWith(line, "H>B 7E 86 ")) line.resize(12);
    EXPECT_EQ(got, sample_requests::kImage);
}

TEST_F(WinBoard, DataFileGoesOutInChunks) {
    openOnBoard();
    pickFile(frame, ID_DATA_PICKER, sample("sample_data.txt"));
    EXPECT_EQ(statusText(*frame), "Data File Selected: " + sample("sample_data.txt"));
    clickButton(frame, ID_LOAD_DATA);
    ASSERT_TRUE(statusBecomes("Data file loaded")) << statusText(*frame).utf8_string();
    EXPECT_TRUE(configLogBecomes(kDataLoaded)) << configLog().utf8_string();
    EXPECT_EQ(gauge(OptionalSetup, ID_GAUGE), 100);
    const Lines got = hostLines();
    ASSERT_EQ(got.size(), sample_requests::kData.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(startsWith(got[i], sample_requests::kData[i])) << got[i];
}

TEST_F(WinBoard, ReceiveRunLogsExactlyWhatTheBoardSent) {
    openOnBoard();
    loadImage(sample("sample_fi.h"));
    clickButton(frame, ID_CLEAR_CONFIG_LOG);
    trace.mark();
    startReceiving(300, 3);
    EXPECT_EQ(statusText(*frame), "Demonstration started");
    EXPECT_TRUE(traceGets("H>B 7E 8E 00 05 01 2C 00 03 01 00 00 04 01 01 01 C3 0B 80 00"));

    // Three radio frames of 300 bytes: RxData of 255 and 45 bytes each, a text before each.
    ASSERT_TRUE(pumpUntil([&] { return rxFrames() == 6; }, std::chrono::seconds(10))) << rxFrames();
    const std::string lines = rxDataOf(trace.since(), "\r\n");
    // The run ends by itself with its last frame: the figures' line follows the frames.
    EXPECT_TRUE(pumpUntil(
        [&] {
            return configLog().StartsWith(receiveLog(trace.since(), 3, 2) +
                                          "3 of 3 frames (100.0%), 900 bytes in ");
        },
        std::chrono::seconds(10)))
        << configLog().utf8_string();
    EXPECT_TRUE(pumpUntil([&] { return readFile("rx_log.txt") == lines; }));
    EXPECT_EQ(readFile("rx_log.txt"), lines);

    clickButton(frame, ID_STOP);
    EXPECT_EQ(statusText(*frame), "Demonstration stopped");
    EXPECT_TRUE(pumpUntil([&] { return configLog().EndsWith("Rx stopped\n"); }))
        << configLog().utf8_string();
    EXPECT_TRUE(traceGets("H>B 7E 8F 00"));
}

TEST_F(WinBoard, QueriesAreAnsweredInTheReflashLog) {
    openOnBoard();
    clickButton(frame, ID_DEVICE_ID);
    EXPECT_EQ(statusText(*frame), "Device ID requested\n");
    ASSERT_TRUE(reflashLogBecomes(kIdentity)) << reflashLog().utf8_string();
    clickButton(frame, ID_FIRMWARE_INFO);
    EXPECT_EQ(statusText(*frame), "Firmware info requested");
    ASSERT_TRUE(reflashLogBecomes(wxString(kIdentity) + kVersion)) << reflashLog().utf8_string();
    clickButton(frame, ID_FIRMWARE_CRC);
    EXPECT_EQ(statusText(*frame), "Firmware CRC requested");
    ASSERT_TRUE(reflashLogBecomes(wxString(kIdentity) + kVersion + kCrcOfCheckString))
        << reflashLog().utf8_string();
    EXPECT_EQ(hostLines(), (Lines{"H>B 7E 0F", "H>B 7E 41 00", "H>B 7E 43 00"}));
}

// The three files in a folder whose name no single-byte code page can spell: each is read
// through the path the picker hands over.
TEST_F(WinBoard, FilesInAFolderWithNonAsciiCharactersLoad) {
    const wxString folder = wxString(workDir()) + "\\" +
                            wxString::FromUTF8("Messung \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 "
                                               "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB1\xD0\xB0 "
                                               "\xE8\xA9\xA6\xE9\xA8\x93");
    ASSERT_TRUE(wxFileName::Mkdir(folder));
    const auto copied = [&](const char* name) {
        const wxString to = folder + "\\" + name;
        EXPECT_TRUE(wxCopyFile(sample(name), to)) << name;
        return to;
    };
    const wxString image = copied("sample_fi.h");
    const wxString data = copied("sample_data.txt");
    const wxString firmware = copied("km7316b_F03.01.02.bin");

    openOnBoard();
    loadImage(image);
    EXPECT_TRUE(configLogBecomes(kLoaded)) << configLog().utf8_string();

    pickFile(frame, ID_DATA_PICKER, data);
    clickButton(frame, ID_LOAD_DATA);
    ASSERT_TRUE(statusBecomes("Data file loaded")) << statusText(*frame).utf8_string();

    pickFile(frame, ID_FIRMWARE_PICKER, firmware);
    EXPECT_EQ(statusText(*frame), "Selected: " + firmware);
    EXPECT_EQ(reflashLog(), "\nSelected Firmware: \nKM7316B Script ZERAVEL-22\nMajor Version: 01\n"
                            "Minor Version: 02\n");
}

// ---------------------------------------------------------------------------------------------
// WinFlash: RE-FLASH, the bootloader, a flash of the sample firmware, back to the script handler.
// The bootloader leaves three stale FlashReady bytes waiting, which must not pass for the first.

class WinFlash : public ComBoardTest {};

TEST_F(WinFlash, ReflashThenFlashTheSampleFirmware) {
    openOnBoard();
    clickButton(frame, ID_DEVICE_ID);
    ASSERT_TRUE(reflashLogBecomes(kIdentity)) << reflashLog().utf8_string();
    enterBootloader();
    ASSERT_TRUE(traceGets("B>H 12 12 12"));
    clickButton(frame, ID_FIRMWARE_INFO);  // answered by the bootloader
    ASSERT_TRUE(reflashLogBecomes(wxString(kIdentity) + "KM7316B Bootloader: F01.00.04\n"))
        << reflashLog().utf8_string();

    const wxString file = sample("km7316b_F03.01.02.bin");
    pickFile(frame, ID_FIRMWARE_PICKER, file);
    EXPECT_EQ(statusText(*frame), "Selected: " + file);
    clickButton(frame, ID_CLEAR_REFLASH_LOG);
    trace.mark();
    clickButton(frame, ID_LOAD_FIRMWARE);
    // The flash runs on its own thread: the window shows its end when it comes.
    // Then VERSION, once the board has restarted, against the file's name.
    const wxString flashed = "File loaded into flash memory.\nKM7316B ZERAVEL-22: F03.01.02\n"
                             "The board runs the version the file's name announces.\n";
    ASSERT_TRUE(reflashLogBecomes(flashed)) << reflashLog().utf8_string();
    EXPECT_EQ(statusText(*frame), "Flash Loaded");
    EXPECT_EQ(gauge(Reflash, ID_FLASH_GAUGE), 100);

    // 3,000 bytes: six blocks of 512, each released by FlashReady, the last padded with zeros.
    std::vector<uint8_t> bytes;
    {
        wxFile in(file);
        ASSERT_TRUE(in.IsOpened());
        bytes.resize(size_t(in.Length()));
        ASSERT_EQ(in.Read(bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    ASSERT_EQ(bytes.size(), 3000u);
    bytes.resize(3072, 0);
    Lines expected = {"H>B 7E 39 06"};
    for (size_t at = 0; at < bytes.size(); at += 512) {
        expected.push_back("B>H 12");
        expected.push_back(hexLine("H>B", std::vector<uint8_t>(bytes.begin() + long(at),
                                                                bytes.begin() + long(at + 512))));
    }
    expected.push_back("B>H 10");
    expected.push_back("H>B 7E 41 00");
    expected.push_back("B>H 7E 42 03 03 01 02");
    EXPECT_EQ(trace.since(), expected);

    // The board runs the script handler again.
    clickButton(frame, ID_DEVICE_ID);
    EXPECT_TRUE(reflashLogBecomes(flashed + kIdentity))
        << reflashLog().utf8_string();
}

// ---------------------------------------------------------------------------------------------
// Fault rows: a misbehaving board during one operation. For each: the box, the status line, the
// whole of the operation's log window, nothing sent after the failing step, and that the program
// goes on (a further ID request runs, and is answered where the board still can).

enum class Op { LoadImage, LoadData, ReceiveRun, Flash, QueryId, QueryVersion };

struct Row {
    const char* name;
    Op op;
    const char* boxCaption;  // nullptr: no box
    const char* boxMessage;
    const char* status;
    // The whole of configLog (uploads, receive run) or reflashLog (flash, queries); for a
    // receive run nullptr: what the board sent, as the log shows it.
    const char* log;
    const char* lastSent;  // nullptr: not checked
    bool answersAfter;
};

// A receive run's radio frames, of 255 bytes: one RxData frame each.
constexpr int kRunFrames = 6;

const char* const kImageFailed = "Failed to load the Function Image!\n";
const char* const kDataFailed = "Failed to load the data file!\n";

class FaultRows : public ComBoardTest {
protected:
    // Everything before the fault's operation.
    void prepare(const Row& row) {
        switch (row.op) {
        case Op::LoadImage: pickFile(frame, ID_FI_PICKER, sample("sample_fi.h")); break;
        case Op::LoadData: pickFile(frame, ID_DATA_PICKER, sample("sample_data.txt")); break;
        case Op::ReceiveRun:
            loadImage(sample("sample_fi.h"));
            clickButton(frame, ID_CLEAR_CONFIG_LOG);
            break;
        case Op::Flash:
            enterBootloader();
            pickFile(frame, ID_FIRMWARE_PICKER, sample("km7316b_F03.01.02.bin"));
            break;
        default: break;
        }
        if (row.op != Op::ReceiveRun) clickButton(frame, ID_CLEAR_CONFIG_LOG);
        clickButton(frame, ID_CLEAR_REFLASH_LOG);
        trace.mark();
    }

    wxString logFor(const Row& row) {
        return row.op == Op::LoadImage || row.op == Op::LoadData || row.op == Op::ReceiveRun
                   ? configLog()
                   : reflashLog();
    }

    wxString expectedLog(const Row& row) const {
        return row.log ? wxString(row.log) : wxString(receiveLog(trace.since(), kRunFrames, 1));
    }

    // Runs the operation until its outcome is all there, or a bound passes.
    void run(const Row& row, const SeenMessage& box) {
        const int boxes = row.boxCaption ? 1 : 0;
        switch (row.op) {
        case Op::LoadImage: clickButton(frame, ID_LOAD_FI); break;
        case Op::LoadData: clickButton(frame, ID_LOAD_DATA); break;
        case Op::ReceiveRun: startReceiving(255, kRunFrames); break;
        case Op::Flash: clickButton(frame, ID_LOAD_FIRMWARE); break;
        case Op::QueryId: clickButton(frame, ID_DEVICE_ID); break;
        case Op::QueryVersion: clickButton(frame, ID_FIRMWARE_INFO); break;
        }
        if (row.op == Op::ReceiveRun && row.log == nullptr)
            pumpUntil([&] { return rxFrames() == kRunFrames; }, std::chrono::seconds(15));
        pumpUntil([&] {
            return statusText(*frame) == row.status && box.count == boxes &&
                   logFor(row) == expectedLog(row);
        }, std::chrono::seconds(15));
        // Time for what must not come: late duplicates, a second box, further reports.
        pumpFor(std::chrono::milliseconds(300));
    }

    void check(const Row& row) {
        SCOPED_TRACE(row.name);
        prepare(row);
        SeenMessage box;
        if (row.boxCaption) {
            wxTEST_DIALOG(run(row, box), ExpectMessage(&box));
            EXPECT_EQ(box.caption, row.boxCaption);
            EXPECT_EQ(box.message, row.boxMessage);
        } else {
            run(row, box);
        }
        EXPECT_EQ(statusText(*frame), row.status);
        EXPECT_EQ(logFor(row), expectedLog(row));
        if (row.op == Op::LoadImage && row.boxCaption) {
            EXPECT_EQ(gauge(Configuration, ID_GAUGE), 0);
        }
        if (row.op == Op::Flash) {
            EXPECT_EQ(gauge(Reflash, ID_FLASH_GAUGE), 0);
        }
        if (row.op == Op::ReceiveRun) {
            const std::string sent = rxDataOf(trace.since(), "\r\n");
            EXPECT_TRUE(pumpUntil([&] { return readFile("rx_log.txt") == sent; }));
            EXPECT_EQ(readFile("rx_log.txt"), sent);
        }
        if (row.lastSent) {
            const Lines sent = hostLines();
            ASSERT_FALSE(sent.empty());
            EXPECT_TRUE(startsWith(sent.back(), row.lastSent)) << sent.back();
        }
        followUp(row);
    }

    void followUp(const Row& row) {
        clickButton(frame, ID_CLEAR_REFLASH_LOG);
        clickButton(frame, ID_DEVICE_ID);
        const wxString status = statusText(*frame);
        EXPECT_TRUE(status == "Device ID requested\n" || status == "Port not ready\n") << status;
        if (row.answersAfter) {
            EXPECT_TRUE(reflashLogBecomes(kIdentity)) << reflashLog().utf8_string();
        } else {
            // Given the time an answer takes on a good board, none came.
            pumpFor(std::chrono::milliseconds(500));
            EXPECT_FALSE(reflashLog().Contains(kIdentity)) << reflashLog().utf8_string();
        }
    }
};

class WinSilentBoard : public FaultRows {};
class WinSilentRun : public FaultRows {};
class WinWrongAck : public FaultRows {};
class WinDataWrongAck : public FaultRows {};
class WinGarbage : public FaultRows {};
class WinSplitReplies : public FaultRows {};
class WinLateDuplicates : public FaultRows {};

TEST_F(WinSilentBoard, NothingAfterTheFirstAcknowledgement) {
    openOnBoard();
    check({"image: silent after LoadFIAck", Op::LoadImage, "Error!", kImageFailed, kImageFailed,
           "Function Image loading started...\n", "H>B 7E 82 01 02", false});
    check({"VERSION: silent board", Op::QueryVersion, nullptr, nullptr, "Firmware info requested",
           "", "H>B 7E 41 00", false});
}

TEST_F(WinSilentRun, BoardSilentAfterStartDemo) {
    openOnBoard();  // the board answers the 17 requests of the image upload, then nothing
    check({"receive: board silent after StartDemo", Op::ReceiveRun, nullptr, nullptr,
           "Demonstration started", "", "H>B 7E 8E 00", false});
}

TEST_F(WinWrongAck, ImageChunkAndFlashReadyByte) {
    openOnBoard();
    check({"image: wrong acknowledgement of a data chunk", Op::LoadImage, "Error!", kImageFailed,
           kImageFailed, "Function Image loading started...\n", "H>B 7E 86 80", true});
    check({"flash: ready byte 11 instead of 12", Op::Flash, nullptr, nullptr,
           "File failed to load.", "File failed to load.\n", "H>B 7E 39 ", false});
}

TEST_F(WinDataWrongAck, HeaderOfTheDataFile) {
    openOnBoard();
    check({"data: wrong acknowledgement of the header", Op::LoadData, "Error!", kDataFailed,
           kDataFailed, "300 bytes to load\nData file loading started...\n", "H>B 7E 96 02 01 2C",
           true});
}

TEST_F(WinGarbage, NoiseBeforeEveryFrame) {
    openOnBoard();
    check({"image: garbage before every frame", Op::LoadImage, "Error!", kImageFailed,
           kImageFailed, "Function Image loading started...\n", nullptr, true});
    check({"ID: garbage before the answer", Op::QueryId, nullptr, nullptr, "Device ID requested\n",
           kIdentity, "H>B 7E 0F", true});
}

TEST_F(WinSplitReplies, EveryFrameInThreeWrites) {
    openOnBoard();
    check({"image: replies split over three writes", Op::LoadImage, nullptr, nullptr,
           "Function Image loaded", kLoaded, "H>B 7E 8A 00", true});
    check({"VERSION: answer split over three writes", Op::QueryVersion, nullptr, nullptr,
           "Firmware info requested", kVersion, "H>B 7E 41 00", true});
    check({"receive: frames split over three writes", Op::ReceiveRun, nullptr, nullptr,
           "Demonstration started", nullptr, nullptr, true});
}

TEST_F(WinLateDuplicates, EveryAcknowledgementTwice) {
    openOnBoard();
    check({"image: late duplicate of every acknowledgement", Op::LoadImage, nullptr, nullptr,
           "Function Image loaded", kLoaded, "H>B 7E 8A 00", true});
    check({"data: late duplicate of every acknowledgement", Op::LoadData, nullptr, nullptr,
           "Data file loaded", kDataLoaded, "H>B 7E 9A 2C", true});
}

}  // namespace
