// The fault matrix: each row one misbehaving board or port during one operation, through the
// real frame and the simulated board's pty. For every row: what the operator is shown (box,
// status line, the whole log window), whether the port is left open, what the host sent (and
// nothing after the step that failed), that nothing received was lost, and that the program
// goes on (a follow-up ID request, with the one outcome the row allows).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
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
// What a follow-up ID request meets: the board's answer, a board that takes it and says
// nothing, or a port that does not open.
enum class After { Answered, Unanswered, NotReady };

// Stands in a text for the serial layer's own explanation, which names the device.
const char* const kSerial = "{serial}";

struct Row {
    const char* name;
    Op op;
    Port port;
    // Applied just before the operation; gets the board's figures so far.
    std::function<void(sim::Options&, const sim::Stats&)> fault;
    const char* boxCaption;  // nullptr: no box
    const char* boxMessage;
    const char* status;
    // The whole of configLog (uploads, receive runs) or reflashLog (flash, queries). nullptr for
    // a receive run: what the board's trace says it sent, up to a hang-up.
    const char* log;
    bool portOpen;
    After after;
    // The host's trace lines of the operation: how many, and the start of the last one.
    int sentLines;
    const char* lastSent;
};

const char* const kLoaded =
    "Function Image loading started...\nLoaded FI\nProduct Code: 7316\nFI Version:   0103\n"
    "FI loaded\n";
const char* const kImageFailed = "Failed to load the Function Image!\n";
const char* const kImageStarted = "Function Image loading started...\n";
const char* const kDataFailed = "Failed to load the data file!\n";
const char* const kDataStarted = "300 bytes to load\nData file loading started...\n";
const char* const kCheckPort = "Check the port is available\n\n{serial}";
const char* const kNotReadyLog = "Port not ready. Please wait a moment and try again.\n{serial}\n";
const char* const kIdentity = "Device is KM7316B \n";
const char* const kReceiveStatus = "Demonstration started";
const char* const kFlashFailed = "File failed to load.";
const char* const kFlashFailedLog = "File failed to load.\n";
// Stale FlashReady bytes the bootloader leaves at the port on entry, in every flash row.
const unsigned kStaleBytes = 3;
// The first bytes of the sample firmware's first 512-byte block.
const char* const kFirstBlock = "H>B 4B 4D 37 33 31 36 42";

void silentAfterNext(sim::Options& o, const sim::Stats& s) { o.silentAfter = long(s.requests) + 1; }
void silentNow(sim::Options& o, const sim::Stats& s) { o.silentAfter = long(s.requests); }
// The pty hangs up after `n` more bytes from the board.
std::function<void(sim::Options&, const sim::Stats&)> hangUpAfter(long n) {
    return [n](sim::Options& o, const sim::Stats& s) { o.hangupAfter = long(s.bytesSent) + n; };
}

const Row kRows[] = {
    // Function Image upload
    {"image: silent after LoadFIAck", Op::LoadImage, Port::Board, silentAfterNext, "Error!",
     kImageFailed, kImageFailed, kImageStarted, true, After::Unanswered, 2, "H>B 7E 82 01 02"},
    {"image: wrong acknowledgement of a data chunk", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.wrongAck = 0x86; }, "Error!", kImageFailed,
     kImageFailed, kImageStarted, true, After::Answered, 4, "H>B 7E 86 80"},
    {"image: garbage before every frame", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.garbage = 3; }, "Error!", kImageFailed,
     kImageFailed, kImageStarted, true, After::Answered, 2, "H>B 7E 82 01 02"},
    {"image: replies split over three writes", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.splitMs = 5; }, nullptr, nullptr,
     "Function Image loaded", kLoaded, true, After::Answered, 17, "H>B 7E 8A 00"},
    {"image: late duplicate of every acknowledgement", Op::LoadImage, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.lateDupAck = true; }, nullptr, nullptr,
     "Function Image loaded", kLoaded, true, After::Answered, 17, "H>B 7E 8A 00"},
    // LoadFIAck and three acknowledgements: the second data chunk is the last request.
    {"image: hang-up during the upload", Op::LoadImage, Port::Board, hangUpAfter(12), "Error!",
     kImageFailed, kImageFailed, kImageStarted, false, After::NotReady, 5, "H>B 7E 86 80"},
    {"image: port held by another program", Op::LoadImage, Port::Held, nullptr,
     "Error opening port", kCheckPort, "Error opening port ", "", false, After::NotReady, 0, ""},
    {"image: port vanished before Load", Op::LoadImage, Port::Vanished, nullptr,
     "Error opening port", kCheckPort, "Error opening port ", "", false, After::NotReady, 0, ""},
    {"image: Load request unanswered", Op::LoadImage, Port::Board, silentNow, "Error!",
     kImageFailed, kImageFailed, "", true, After::Unanswered, 1, "H>B 7E 80 00"},
    // Data file upload
    {"data: Load request unanswered", Op::LoadData, Port::Board, silentNow, "Error!",
     kDataFailed, kDataFailed, "300 bytes to load\n", true, After::Unanswered, 1,
     "H>B 7E 94 00"},
    // The status line waits for the board's verdict.
    {"data: refused by the board", Op::LoadData, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.dataFail = true; }, "Error!", kDataFailed,
     kDataFailed, "300 bytes to load\nData file loading started...\nFailed to load the data file!\n",
     true, After::Answered, 5, "H>B 7E 9A 2C"},
    {"data: silent after LoadDataAck", Op::LoadData, Port::Board, silentAfterNext, "Error!",
     kDataFailed, kDataFailed, kDataStarted, true, After::Unanswered, 2, "H>B 7E 96 02 01 2C"},
    {"data: wrong acknowledgement of the header", Op::LoadData, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.wrongAck = 0x96; }, "Error!", kDataFailed,
     kDataFailed, kDataStarted, true, After::Answered, 2, "H>B 7E 96 02 01 2C"},
    {"data: hang-up during the upload", Op::LoadData, Port::Board, hangUpAfter(6), "Error!",
     kDataFailed, kDataFailed, kDataStarted, false, After::NotReady, 3, "H>B 7E 9A 80"},
    {"data: late duplicate of every acknowledgement", Op::LoadData, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.lateDupAck = true; }, nullptr, nullptr,
     "Data file loaded", "300 bytes to load\nData file loading started...\nData file loaded\n",
     true, After::Answered, 5, "H>B 7E 9A 2C"},
    // Receive run
    {"receive: garbage before every frame", Op::ReceiveRun, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.garbage = 7; }, nullptr, nullptr, kReceiveStatus,
     nullptr, true, After::Answered, 1, "H>B 7E 8E 00 "},
    {"receive: frames split over three writes", Op::ReceiveRun, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.splitMs = 3; }, nullptr, nullptr, kReceiveStatus,
     nullptr, true, After::Answered, 1, "H>B 7E 8E 00 "},
    {"receive: hang-up in the middle of the data", Op::ReceiveRun, Port::Board, hangUpAfter(700),
     nullptr, nullptr, kReceiveStatus, nullptr, false, After::NotReady, 1, "H>B 7E 8E 00 "},
    {"receive: board silent after StartDemo", Op::ReceiveRun, Port::Board, silentNow, nullptr,
     nullptr, kReceiveStatus, nullptr, true, After::Unanswered, 1, "H>B 7E 8E 00 "},
    // Flash download (the board in its bootloader). The bootloader takes the follow-up's bytes
    // as part of the block it waits for.
    {"flash: ready byte 11 instead of 12", Op::Flash, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.badReady = true; }, nullptr, nullptr,
     kFlashFailed, kFlashFailedLog, true, After::Unanswered, 1, "H>B 7E 39 06"},
    {"flash: silent after one block", Op::Flash, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.flashSilentAfter = 1; }, nullptr, nullptr,
     kFlashFailed, kFlashFailedLog, true, After::Unanswered, 2, kFirstBlock},
    {"flash: stale ready bytes before the announcement", Op::Flash, Port::Board, nullptr, nullptr,
     nullptr, "Flash Loaded",
     "File loaded into flash memory.\nKM7316B ZERAVEL-22: F03.01.02\n"
     "The board runs the version the file's name announces.\n",
     true, After::Answered, 8, "H>B 7E 41 00"},  // VERSION after the flash took the port
    {"flash: hang-up after the first ready byte", Op::Flash, Port::Board, hangUpAfter(1), nullptr,
     nullptr, kFlashFailed, kFlashFailedLog, false, After::NotReady, 2, kFirstBlock},
    {"flash: port held by another program", Op::Flash, Port::Held, nullptr, nullptr, nullptr,
     "Port not ready\n", kNotReadyLog, false, After::NotReady, 0, ""},
    // Queries
    {"ID: garbage before the answer", Op::QueryId, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.garbage = 5; }, nullptr, nullptr,
     "Device ID requested\n", kIdentity, true, After::Answered, 1, "H>B 7E 0F"},
    {"ID: port vanished before the request", Op::QueryId, Port::Vanished, nullptr, nullptr,
     nullptr, "Port not ready\n", kNotReadyLog, false, After::NotReady, 0, ""},
    {"VERSION: answer split over three writes", Op::QueryVersion, Port::Board,
     [](sim::Options& o, const sim::Stats&) { o.splitMs = 20; }, nullptr, nullptr,
     "Firmware info requested", "KM7316B ZERAVEL-22: F03.01.02\n", true, After::Answered, 1,
     "H>B 7E 41 00"},
    {"VERSION: port held by another program", Op::QueryVersion, Port::Held, nullptr, nullptr,
     nullptr, "Port not ready\n", kNotReadyLog, false, After::NotReady, 0, ""},
    {"VERSION: silent board", Op::QueryVersion, Port::Board, silentNow, nullptr, nullptr,
     "Firmware info requested", "", true, After::Unanswered, 1, "H>B 7E 41 00"},
    {"CRC: hang-up instead of the answer", Op::QueryCrc, Port::Board, hangUpAfter(0), nullptr,
     nullptr, "Firmware CRC requested", "", false, After::NotReady, 1, "H>B 7E 43 00"},
};

bool startsWith(const std::string& text, const std::string& lead) {
    return text.compare(0, lead.size(), lead) == 0;
}

bool usesReflashLog(Op op) {
    return op == Op::Flash || op == Op::QueryId || op == Op::QueryVersion || op == Op::QueryCrc;
}

// The bytes of a trace line "B>H 7E 93 02 01 FF".
std::vector<uint8_t> bytesOf(const std::string& line) {
    std::vector<uint8_t> bytes;
    for (size_t at = 4; at + 2 <= line.size(); at += 3)
        bytes.push_back(uint8_t(std::stoul(line.substr(at, 2), nullptr, 16)));
    return bytes;
}

// What a receive run shows of the board's units: configLog and rx_log.txt.
struct Shown {
    std::string log;
    std::string rxLog;
};

// Read from the board's trace lines: the StartDemo echo, board texts and RxData frames of a
// receive run, noise skipped; only units that went out whole within `limit` bytes count.
Shown receiveRunShows(const std::vector<std::string>& lines, uint64_t limit) {
    Shown shown;
    uint64_t sent = 0;
    for (const std::string& line : lines) {
        if (!startsWith(line, "B>H ")) continue;
        const std::vector<uint8_t> unit = bytesOf(line);
        sent += unit.size();
        if (sent > limit) break;
        if (unit.size() < 3 || unit[0] != 0x7E) continue;  // noise
        const std::vector<uint8_t> payload(unit.begin() + 3, unit.end());
        if (unit[1] == 0x8E && unit[2] == 0) {
            shown.log += "Rx started\n";
        } else if (unit[1] == 0x50) {
            for (uint8_t b : payload) {
                if (b == 0) break;
                shown.log += char(b);
            }
        } else if (unit[1] == 0x93) {
            std::string line;
            char entry[8];
            for (uint8_t b : payload) {
                std::snprintf(entry, sizeof entry, "0x%02X, ", b);
                line += entry;
            }
            shown.log += line + "\n";
            shown.rxLog += line + "\n";
        } else {
            ADD_FAILURE() << "unexpected unit in a receive run: " << line;
        }
    }
    return shown;
}

class FaultMatrix : public FrameTest {
protected:
    void TearDown() override {
        endRow();
        FrameTest::TearDown();
    }

    void endRow() {
        closeFrame();
        board.reset();
        held.reset();
        if (pin >= 0) close(pin);
        pin = -1;
    }

    void startBoard(const Row& row) {
        sim::Options options;
        options.rxWire = row.op == Op::ReceiveRun;
        options.stale = row.op == Op::Flash ? kStaleBytes : 0;
        // "123456789": its CRC-32 is the well-known CBF43926.
        const std::string check = "123456789";
        options.firmware.assign(check.begin(), check.end());
        board = std::make_unique<sim::Board>(options);
        board->start();
        path = board->path();
        // Held open (never read) so that, once the board hangs up or vanishes, its device
        // number stays taken: no other program on the machine gets the same path meanwhile, and
        // an open of it meets a device that is not there.
        pin = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(pin, 0);
        openFrame(path);
    }

    wxString logOf(const Row& row) {
        return usesReflashLog(row.op) ? reflashLog()->GetValue() : configShown();
    }
    bool traceHas(const std::string& line) const {
        const auto trace = board->trace();
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    }
    std::vector<std::string> traceSince(size_t from) const {
        const std::vector<std::string> all = board->trace();
        return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
    }
    // The host's trace lines since the operation began.
    std::vector<std::string> hostSent() const {
        std::vector<std::string> sent;
        for (const std::string& line : traceSince(traceBefore))
            if (startsWith(line, "H>B ")) sent.push_back(line);
        return sent;
    }
    // The board has sent all it will and the host has read it, and has taken all the host sent.
    bool boardSettled() const {
        const sim::Stats s = board->stats();
        return s.idle && s.unreadByHost == 0;
    }

    // The serial layer's text for this row's port: held, or gone (vanished or hung up).
    wxString serialText(const Row& row) const {
        return row.port == Port::Held
                   ? held->heldText()
                   : path + ": the device is not connected. Check the cable or adapter.";
    }
    wxString withSerialText(const Row& row, const char* text) const {
        wxString whole(text);
        whole.Replace(kSerial, serialText(row));
        return whole;
    }

    // Everything before the fault: a loaded image for a receive run, the bootloader for a flash.
    void prepare(const Row& row) {
        switch (row.op) {
        case Op::LoadImage: pickFile(frame, ID_FI_PICKER, samples.functionImage); break;
        case Op::LoadData: pickFile(frame, ID_DATA_PICKER, samples.dataFile); break;
        case Op::ReceiveRun:
            pickFile(frame, ID_FI_PICKER, samples.functionImage);
            clickButton(frame, ID_LOAD_FI);
            ASSERT_TRUE(pumpUntil([&] { return probe().fiLoaded(); }));
            // The board's second FILoaded, for the poll, comes shortly after.
            ASSERT_TRUE(pumpUntil([&] { return configShown().EndsWith("FI loaded\n"); }));
            clickButton(frame, ID_CLEAR_CONFIG_LOG);
            break;
        case Op::Flash:
            if (row.port == Port::Board) {
                clickButton(frame, ID_REFLASH);
                ASSERT_TRUE(pumpUntil([&] { return traceHas("B>H 12 12 12"); }));
            }
            pickFile(frame, ID_FIRMWARE_PICKER, samples.firmware);
            reflashLog()->Clear();
            break;
        default: break;
        }
        // After RE-FLASH the port is closed: the stale bytes wait there for the flash's drain.
        // The pty hands written bytes to the reading side a little later; until all of them have
        // arrived, one could come after the drain and pass for FlashReady.
        if (board) {
            ASSERT_TRUE(pumpUntil([&] {
                const sim::Stats s = board->stats();
                if (row.op != Op::Flash) return boardSettled();
                return s.idle && s.unreadByHost == kStaleBytes;
            }));
        }
    }

    // Starts the operation.
    void start(const Row& row) {
        switch (row.op) {
        case Op::LoadImage: clickButton(frame, ID_LOAD_FI); break;
        case Op::LoadData: clickButton(frame, ID_LOAD_DATA); break;
        case Op::ReceiveRun:
            chooseEntry(frame, ID_MODE, 0);
            typeText(frame, ID_DATA_LENGTH, "255");
            typeText(frame, ID_FRAMES, "6");
            clickButton(frame, ID_START);
            break;
        case Op::Flash: clickButton(frame, ID_LOAD_FIRMWARE); break;
        case Op::QueryId: clickButton(frame, ID_DEVICE_ID); break;
        case Op::QueryVersion: clickButton(frame, ID_FIRMWARE_INFO); break;
        case Op::QueryCrc: clickButton(frame, ID_FIRMWARE_CRC); break;
        }
    }

    // The operation's whole log: the row's text, or for a receive run what the board sent.
    wxString expectedLog(const Row& row) const {
        if (row.log) return withSerialText(row, row.log);
        return wxString::FromUTF8(receiveRunShows(traceSince(traceBefore), hangUpLimit).log);
    }

    // Runs the operation and waits until everything it leads to has happened: its status and
    // box, the whole log, the port as the row leaves it, and the board done and read.
    void run(const Row& row, SeenMessage& box) {
        start(row);
        pumpUntil(
            [&] {
                // The port is the transfer's until its end.
                return !probe().transferRunning() && statusText(*frame) == row.status &&
                       box.count == (row.boxCaption ? 1 : 0) &&
                       probe().portOpen() == row.portOpen &&
                       (row.port != Port::Board ||
                        (boardSettled() && hostSent().size() >= size_t(row.sentLines))) &&
                       logOf(row) == expectedLog(row);
            },
            std::chrono::seconds(10));
    }

    // What the host sent during the operation: its line count and the start of its last line.
    void checkSent(const Row& row) {
        if (row.port == Port::Held) {
            pollfd waiting{held->master(), POLLIN, 0};
            EXPECT_EQ(poll(&waiting, 1, 0), 0) << "bytes reached the held port";
            return;
        }
        const std::vector<std::string> sent = hostSent();
        EXPECT_EQ(sent.size(), size_t(row.sentLines));
        const std::string last = sent.empty() ? std::string() : sent.back();
        EXPECT_TRUE(startsWith(last, row.lastSent)) << last.substr(0, 40);
    }

    // The outcome of a receive run as the trace has it.
    void checkReceived(const Row& row) {
        if (row.op != Op::ReceiveRun) return;
        const Shown shown = receiveRunShows(traceSince(traceBefore), hangUpLimit);
        EXPECT_EQ(readFile("rx_log.txt"), shown.rxLog);
        if (hangUpLimit != UINT64_MAX) {
            // The hang-up cut the data short: some whole frames, not all.
            EXPECT_FALSE(shown.rxLog.empty());
            EXPECT_LT(board->stats().rxPayloadBytes, 6u * 255);
        }
    }

    // The program goes on: a further request runs, with the outcome the row allows.
    void followUp(const Row& row) {
        reflashLog()->Clear();
        const uint64_t taken = board && !board->stats().hungUp ? board->stats().bytesReceived : 0;
        clickButton(frame, ID_DEVICE_ID);
        switch (row.after) {
        case After::Answered:
            EXPECT_EQ(statusText(*frame), "Device ID requested\n");
            EXPECT_TRUE(pumpUntil([&] { return reflashLog()->GetValue() == kIdentity; }))
                << reflashLog()->GetValue().utf8_string();
            break;
        case After::Unanswered:
            EXPECT_EQ(statusText(*frame), "Device ID requested\n");
            EXPECT_TRUE(pumpUntil([&] {
                return board->stats().bytesReceived == taken + 2 && boardSettled();
            }));
            EXPECT_EQ(reflashLog()->GetValue(), "");
            break;
        case After::NotReady:
            EXPECT_EQ(statusText(*frame), "Port not ready\n");
            EXPECT_EQ(reflashLog()->GetValue(), withSerialText(row, kNotReadyLog));
            break;
        }
    }

    std::unique_ptr<sim::Board> board;
    std::unique_ptr<Pty> held;
    std::string path;
    int pin = -1;
    sim::SamplePaths samples;
    size_t traceBefore = 0;
    // Bytes the board sends in the operation before it hangs up; UINT64_MAX: no hang-up.
    uint64_t hangUpLimit = UINT64_MAX;
};

}  // namespace

TEST_F(FaultMatrix, EveryFaultIsSurvivedAndShown) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        samples = sim::writeSamples(workDir());
        if (row.port == Port::Held) {
            held = std::make_unique<Pty>();
            ASSERT_TRUE(held->hold());
            path = held->path();
            openFrame(path);
        } else {
            startBoard(row);
        }
        prepare(row);
        traceBefore = board ? board->trace().size() : 0;
        hangUpLimit = UINT64_MAX;
        if (board && row.fault) {
            sim::Options options = board->options();
            const sim::Stats before = board->stats();
            row.fault(options, before);
            if (options.hangupAfter >= 0)
                hangUpLimit = uint64_t(options.hangupAfter) - before.bytesSent;
            board->setOptions(options);
        }
        if (row.port == Port::Vanished) board->stop();

        SeenMessage box;
        if (row.boxCaption) {
            wxTEST_DIALOG(run(row, box), ExpectMessage(&box));
            EXPECT_EQ(box.caption, row.boxCaption);
            EXPECT_EQ(box.message, withSerialText(row, row.boxMessage));
        } else {
            run(row, box);
        }
        EXPECT_EQ(statusText(*frame), row.status);
        EXPECT_EQ(logOf(row), expectedLog(row));
        EXPECT_EQ(probe().portOpen(), row.portOpen);
        // A failed upload leaves nothing taken as loaded; the gauge says the same.
        const bool uploaded = row.boxCaption == nullptr;
        if (row.op == Op::LoadImage) {
            EXPECT_EQ(probe().fiLoaded(), uploaded);
            EXPECT_EQ(fiGauge()->GetValue(), uploaded ? 100 : 0);
        }
        if (row.op == Op::LoadData) {
            EXPECT_EQ(probe().dataLoaded(), uploaded);
            EXPECT_EQ(dataGauge()->GetValue(), uploaded ? 100 : 0);
        }
        if (row.op == Op::Flash) {
            const bool flashed = row.status == std::string("Flash Loaded");
            EXPECT_EQ(flashGauge()->GetValue(), flashed ? 100 : 0);
        }
        checkSent(row);
        checkReceived(row);
        followUp(row);
        endRow();
    }
}
