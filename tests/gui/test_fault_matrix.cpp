// The fault matrix: each row one misbehaving board or port during one operation, through the
// real frame and the simulated board's pty. For every row: what the operator is shown (box,
// status line, log), whether the port is left open, that nothing received was lost, and that
// the program goes on (a follow-up ID request runs, and is answered where the board still can).
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/gauge.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "sim/board.h"
#include "sim/samples.h"
#include "tests/gui/harness.h"

namespace {

enum class Op { LoadImage, LoadData, ReceiveRun, Flash, QueryId, QueryVersion, QueryCrc };
enum class Port { Board, Held, Vanished };
enum class RxLog { Unchecked, Whole, UpToTheFault };

// What follows "Check the port is available" or "Port not ready..." is the serial layer's text,
// which names the device; a row gives the lead and the test wants some text after it.
struct Row {
    const char* name;
    Op op;
    Port port;
    // Applied just before the operation; gets the board's figures so far.
    std::function<void(sim::Options&, const sim::Stats&)> fault;
    const char* boxCaption;  // nullptr: no box
    const char* boxMessage;  // the whole message, or its lead when `serialText`
    const char* status;
    const char* log;  // the whole of configLog (uploads) or reflashLog (flash, queries); or lead
    bool serialText;  // the box message or the log ends with the serial layer's text
    bool portOpen;
    RxLog rx;
    bool answersAfter;  // a follow-up ID request is answered
    const char* lastSent = nullptr;  // the start of the host's last trace line: nothing after it
};

const char* const kLoaded =
    "Function Image loading started...\nLoaded FI\nProduct Code: 7316\nFI Version:   0103\n"
    "FI loaded\n";
const char* const kCheckPort = "Check the port is available\n\n";
const char* const kNotReady = "Port not ready. Please wait a moment and try again.\n";
const char* const kIdentity = "Device is KM7316B \n";
const char* const kReceiveStatus = "Demonstration started";

void silentAfterNext(sim::Options& o, const sim::Stats& s) { o.silentAfter = long(s.requests) + 1; }
void silentNow(sim::Options& o, const sim::Stats& s) { o.silentAfter = long(s.requests); }
// The pty hangs up after `n` more bytes from the board.
std::function<void(sim::Options&, const sim::Stats&)> hangUpAfter(long n) {
    return [n](sim::Options& o, const sim::Stats& s) { o.hangupAfter = long(s.bytesSent) + n; };
}

const Row kRows[] = {
    // Function Image upload
    {"image: silent after LoadFIAck", Op::LoadImage, Port::Board, silentAfterNext, "Error!",
     "Failed to load the Function Image!\n", "Failed to load the Function Image!\n",
     "Function Image loading started...\n", false, true, RxLog::Unchecked, false,
     "H>B 7E 82 01 02"},
    {"image: wrong acknowledgement of a data chunk", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.wrongAck = 0x86; }, "Error!",
     "Failed to load the Function Image!\n", "Failed to load the Function Image!\n",
     "Function Image loading started...\n", false, true, RxLog::Unchecked, true, "H>B 7E 86 80"},
    {"image: garbage before every frame", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.garbage = 3; }, "Error!",
     "Failed to load the Function Image!\n", "Failed to load the Function Image!\n",
     "Function Image loading started...\n", false, true, RxLog::Unchecked, true},
    {"image: replies split over three writes", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.splitMs = 5; }, nullptr, nullptr,
     "Function Image loaded", kLoaded, false, true, RxLog::Unchecked, true},
    {"image: late duplicate of every acknowledgement", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.lateDupAck = true; }, nullptr, nullptr,
     "Function Image loaded", kLoaded, false, true, RxLog::Unchecked, true},
    {"image: hang-up during the upload", Op::LoadImage, Port::Board, hangUpAfter(12), "Error!",
     "Failed to load the Function Image!\n", "Failed to load the Function Image!\n",
     "Function Image loading started...\n", false, false, RxLog::Unchecked, false},
    {"image: port held by another program", Op::LoadImage, Port::Held, nullptr,
     "Error opening port", kCheckPort, "Error opening port ", "", true, false, RxLog::Unchecked,
     false},
    {"image: port vanished before Load", Op::LoadImage, Port::Vanished, nullptr,
     "Error opening port", kCheckPort, "Error opening port ", "", true, false, RxLog::Unchecked,
     false},
    // Data file upload
    {"data: silent after LoadDataAck", Op::LoadData, Port::Board, silentAfterNext, "Error!",
     "Failed to load the data file!\n", "Failed to load the data file!\n",
     "300 bytes to load\nData file loading started...\n", false, true, RxLog::Unchecked, false},
    {"data: wrong acknowledgement of the header", Op::LoadData, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.wrongAck = 0x96; }, "Error!",
     "Failed to load the data file!\n", "Failed to load the data file!\n",
     "300 bytes to load\nData file loading started...\n", false, true, RxLog::Unchecked, true,
     "H>B 7E 96 02 01 2C"},
    {"data: hang-up during the upload", Op::LoadData, Port::Board, hangUpAfter(6), "Error!",
     "Failed to load the data file!\n", "Failed to load the data file!\n",
     "300 bytes to load\nData file loading started...\n", false, false, RxLog::Unchecked, false},
    {"data: late duplicate of every acknowledgement", Op::LoadData, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.lateDupAck = true; }, nullptr, nullptr,
     "Data file loaded", "300 bytes to load\nData file loading started...\nData file loaded\n",
     false, true, RxLog::Unchecked, true},
    // Receive run
    {"receive: garbage before every frame", Op::ReceiveRun, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.garbage = 7; }, nullptr, nullptr, kReceiveStatus,
     nullptr, false, true, RxLog::Whole, true},
    {"receive: frames split over three writes", Op::ReceiveRun, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.splitMs = 3; }, nullptr, nullptr, kReceiveStatus,
     nullptr, false, true, RxLog::Whole, true},
    {"receive: hang-up in the middle of the data", Op::ReceiveRun, Port::Board, hangUpAfter(700),
     nullptr, nullptr, kReceiveStatus, nullptr, false, false, RxLog::UpToTheFault, false},
    {"receive: board silent after StartDemo", Op::ReceiveRun, Port::Board, silentNow, nullptr,
     nullptr, kReceiveStatus, nullptr, false, true, RxLog::Whole, false},
    // Flash download (the board in its bootloader)
    {"flash: ready byte 11 instead of 12", Op::Flash, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.badReady = true; }, nullptr, nullptr,
     "File failed to load.", "File failed to load.\n", false, true, RxLog::Unchecked, false,
     "H>B 7E 39 "},
    {"flash: silent after one block", Op::Flash, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.flashSilentAfter = 1; }, nullptr, nullptr,
     "File failed to load.", "File failed to load.\n", false, true, RxLog::Unchecked, false},
    {"flash: stale ready bytes before the announcement", Op::Flash, Port::Board, nullptr, nullptr,
     nullptr, "Flash Loaded", "File loaded into flash memory.\n", false, false, RxLog::Unchecked,
     true},
    {"flash: hang-up after the first ready byte", Op::Flash, Port::Board, hangUpAfter(1), nullptr,
     nullptr, "File failed to load.", "File failed to load.\n", false, false, RxLog::Unchecked,
     false},
    {"flash: port held by another program", Op::Flash, Port::Held, nullptr, nullptr, nullptr,
     "Port not ready\n", kNotReady, true, false, RxLog::Unchecked, false},
    // Queries
    {"ID: garbage before the answer", Op::QueryId, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.garbage = 5; }, nullptr, nullptr,
     "Device ID requested\n", kIdentity, false, true, RxLog::Unchecked, true},
    {"ID: port vanished before the request", Op::QueryId, Port::Vanished, nullptr, nullptr,
     nullptr, "Port not ready\n", kNotReady, true, false, RxLog::Unchecked, false},
    {"VERSION: answer split over three writes", Op::QueryVersion, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.splitMs = 20; }, nullptr, nullptr,
     "Firmware info requested", "KM7316B ZERAVEL-22: F03.01.02\n", false, true, RxLog::Unchecked,
     true},
    {"VERSION: port held by another program", Op::QueryVersion, Port::Held, nullptr, nullptr,
     nullptr, "Port not ready\n", kNotReady, true, false, RxLog::Unchecked, false},
    {"VERSION: silent board", Op::QueryVersion, Port::Board, silentNow, nullptr, nullptr,
     "Firmware info requested", "", false, true, RxLog::Unchecked, false},
    {"CRC: hang-up instead of the answer", Op::QueryCrc, Port::Board, hangUpAfter(0), nullptr,
     nullptr, "Firmware CRC requested", "", false, false, RxLog::Unchecked, false},
};

bool startsWith(const std::string& text, const std::string& lead) {
    return text.compare(0, lead.size(), lead) == 0;
}

// The board's RxData frames in its trace ("B>H 7E 93 LL b1 b2 ..."), as rx_log.txt writes them.
std::string rxDataOf(const std::vector<std::string>& trace) {
    std::string text;
    for (const std::string& line : trace) {
        if (!startsWith(line, "B>H 7E 93 ")) continue;
        for (size_t at = 13; at + 2 <= line.size(); at += 3) text += "0x" + line.substr(at, 2) + ", ";
        text += '\n';
    }
    return text;
}

class FaultMatrix : public FrameTest {
protected:
    void TearDown() override {
        closeFrame();
        board.reset();
        FrameTest::TearDown();
    }

    void startBoard(const Row& row) {
        sim::Options options;
        options.rxWire = row.op == Op::ReceiveRun;
        options.stale = row.op == Op::Flash ? 3 : 0;
        // "123456789": its CRC-32 is the well-known CBF43926.
        const std::string check = "123456789";
        options.firmware.assign(check.begin(), check.end());
        board = std::make_unique<sim::Board>(options);
        board->start();
        openFrame(board->path());
    }

    wxString configShown() {
        frame->FlushConfigLog();
        return frame->configLog->GetValue();
    }
    bool traceHas(const std::string& line) const {
        const auto trace = board->trace();
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    }

    // Everything before the fault: a loaded image for a receive run, the bootloader for a flash.
    void prepare(const Row& row) {
        switch (row.op) {
        case Op::LoadImage: pickFile(frame, ID_FI_PICKER, samples.functionImage); break;
        case Op::LoadData: pickFile(frame, ID_DATA_PICKER, samples.dataFile); break;
        case Op::ReceiveRun:
            pickFile(frame, ID_FI_PICKER, samples.functionImage);
            clickButton(frame, ID_LOAD_FI);
            ASSERT_TRUE(pumpUntil([&] { return frame->fiLoaded; }));
            clickButton(frame, ID_CLEAR_CONFIG_LOG);
            break;
        case Op::Flash:
            if (row.port == Port::Board) {
                clickButton(frame, ID_REFLASH);
                ASSERT_TRUE(pumpUntil([&] { return traceHas("B>H 12 12 12"); }));
            }
            pickFile(frame, ID_FIRMWARE_PICKER, samples.firmware);
            frame->reflashLog->Clear();
            break;
        default: break;
        }
    }

    // Runs the operation until its outcome is there (or a bound passes).
    void run(const Row& row, SeenMessage& box) {
        auto settled = [&] { return statusText(*frame) == row.status; };
        switch (row.op) {
        case Op::LoadImage:
        case Op::LoadData:
            clickButton(frame, row.op == Op::LoadImage ? ID_LOAD_FI : ID_LOAD_DATA);
            pumpUntil([&] { return settled() && box.count == (row.boxCaption ? 1 : 0); },
                      std::chrono::seconds(10));
            pumpFor(std::chrono::milliseconds(300));  // late duplicates, board reports
            break;
        case Op::ReceiveRun:
            chooseEntry(frame, ID_MODE, 0);
            typeText(frame, ID_DATA_LENGTH, "255");
            typeText(frame, ID_FRAMES, "6");
            clickButton(frame, ID_START);
            pumpUntil([&] {
                const sim::Stats s = board->stats();
                return s.rxPayloadBytes == 6 * 255 || s.hungUp || s.silent;
            });
            pumpFor(std::chrono::milliseconds(300));
            break;
        case Op::Flash:
            clickButton(frame, ID_LOAD_FIRMWARE);
            pumpFor(std::chrono::milliseconds(300));  // the poll meets a hang-up
            break;
        case Op::QueryId:
        case Op::QueryVersion:
        case Op::QueryCrc: {
            const int id = row.op == Op::QueryId        ? ID_DEVICE_ID
                           : row.op == Op::QueryVersion ? ID_FIRMWARE_INFO
                                                        : ID_FIRMWARE_CRC;
            clickButton(frame, id);
            pumpUntil([&] { return frame->reflashLog->GetValue() == row.log; }, std::chrono::seconds(2));
            pumpFor(std::chrono::milliseconds(300));
            break;
        }
        }
    }

    void checkLog(const Row& row) {
        if (row.log == nullptr) return;
        const bool reflash = row.op == Op::Flash || row.op == Op::QueryId ||
                             row.op == Op::QueryVersion || row.op == Op::QueryCrc;
        const wxString log = reflash ? frame->reflashLog->GetValue() : configShown();
        if (!row.serialText) {
            EXPECT_EQ(log, row.log);
        } else if (reflash) {
            EXPECT_TRUE(log.StartsWith(row.log)) << log.utf8_string();
            EXPECT_GT(log.length(), wxString(row.log).length() + 1);
            EXPECT_TRUE(log.EndsWith("\n"));
        }
    }

    void checkReceived(const Row& row) {
        if (row.rx == RxLog::Unchecked) return;
        const std::string sent = rxDataOf(board->trace());
        const std::string got = readFile("rx_log.txt");
        if (row.rx == RxLog::Whole) {
            EXPECT_EQ(got, sent);
            return;
        }
        // Whole lines only: the frame the hang-up cut off is not shown as if complete.
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), '\n');
        EXPECT_EQ(sent.compare(0, got.size(), got), 0);
        EXPECT_LE(sent.size() - got.size(), 6u * 255 + 1);
    }

    // The program goes on: a further request runs, and is answered where the board can.
    void followUp(const Row& row) {
        frame->reflashLog->Clear();
        clickButton(frame, ID_DEVICE_ID);
        const wxString status = statusText(*frame);
        EXPECT_TRUE(status == "Device ID requested\n" || status == "Port not ready\n") << status;
        if (row.answersAfter) {
            EXPECT_TRUE(pumpUntil([&] { return frame->reflashLog->GetValue().EndsWith(kIdentity); }))
                << frame->reflashLog->GetValue().utf8_string();
        }
    }

    std::unique_ptr<sim::Board> board;
    sim::SamplePaths samples;
};

}  // namespace

TEST_F(FaultMatrix, EveryFaultIsSurvivedAndShown) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Pty> held;
        samples = sim::writeSamples(workDir());
        if (row.port == Port::Held) {
            held = std::make_unique<Pty>();
            ASSERT_TRUE(held->hold());
            openFrame(held->path());
        } else {
            startBoard(row);
        }
        prepare(row);
        if (board && row.fault) {
            sim::Options options = board->options();
            row.fault(options, board->stats());
            board->setOptions(options);
        }
        if (row.port == Port::Vanished) board->stop();

        SeenMessage box;
        if (row.boxCaption) {
            wxTEST_DIALOG(run(row, box), ExpectMessage(&box));
            EXPECT_EQ(box.caption, row.boxCaption);
            if (row.serialText) {
                EXPECT_TRUE(box.message.StartsWith(row.boxMessage)) << box.message.utf8_string();
                EXPECT_GT(box.message.length(), wxString(row.boxMessage).length());
            } else {
                EXPECT_EQ(box.message, row.boxMessage);
            }
        } else {
            run(row, box);
        }
        EXPECT_EQ(statusText(*frame), row.status);
        checkLog(row);
        if (row.op == Op::LoadImage && row.boxCaption) {
            EXPECT_EQ(frame->fiGauge->GetValue(), 0);
        }
        if (row.op == Op::Flash && row.status != std::string("Flash Loaded")) {
            EXPECT_EQ(frame->flashGauge->GetValue(), 0);
        }
        EXPECT_EQ(frame->ioDevice->isOpen(), row.portOpen);
        checkReceived(row);
        if (row.lastSent) {
            std::string last;
            for (const std::string& line : board->trace())
                if (startsWith(line, "H>B ")) last = line;
            EXPECT_TRUE(startsWith(last, row.lastSent)) << last;
        }
        followUp(row);
        closeFrame();
        board.reset();
    }
}
