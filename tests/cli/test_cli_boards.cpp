// zeravel-cli as a program against the simulated board as a program, on its pty: every
// command, the bad inputs, the faulty boards and a parallel run. Traces are checked against
// literal hex from the message tables.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

using namespace clitest;

namespace {

using Lines = std::vector<std::string>;

// Two blocks of two and one words with their checksums (0x1234 + 0x2345 = 0x3579), and an
// activation record.
const char* const kImage =
    "#define N_DB 0x0002\n"
    "#define DB1_PTR 0x0100\n#define DB1_LEN 0x0002\n"
    "#define DB1_CHK_HI 0x0000\n#define DB1_CHK_LO 0x3579\n"
    "U16 db1 [DB1_LEN] = {\n0x1234, 0x2345 };\n"
    "#define DB2_PTR 0x0200\n#define DB2_LEN 0x0001\n"
    "#define DB2_CHK_HI 0x0000\n#define DB2_CHK_LO 0xBEEF\n"
    "U16 db2 [DB2_LEN] = {\n0xBEEF };\n"
    "#define ACTIVATE_PTR 0x0300\n#define ACTIVATE_LEN 0x0004\n";

// The whole exchange that loading kImage causes on a board with default options. Header fields
// travel high byte first: 01 00 00 02 is pointer 0x0100 and length 2. The checksums travel low
// byte first like the data: 79 35 is DB1_CHK_LO 0x3579 and EF BE is DB2_CHK_LO 0xBEEF, each after
// its zero high half. SilentBoard compares with the first seven lines, so their order and number
// matter there too.
const Lines kImageTrace = {
    "H>B 7E 80 00", "B>H 7E 81 00",                       // LoadFIReq, LoadFIAck
    "H>B 7E 82 01 02", "B>H 7E 83 00",                    // SendNdb
    "H>B 7E 84 04 01 00 00 02", "B>H 7E 85 00",           // SendDbHdr DB1
    "H>B 7E 86 04 34 12 45 23", "B>H 7E 87 00",           // SendDbData, words low byte first
    "H>B 7E 84 04 02 00 00 01", "B>H 7E 85 00",           // SendDbHdr DB2
    "H>B 7E 86 02 EF BE", "B>H 7E 87 00",                 //
    "H>B 7E 84 04 03 00 00 04", "B>H 7E 85 00",           // activation record
    "H>B 7E 88 04 00 00 79 35 00 00 EF BE", "B>H 7E 89 00",  // FICheckSum
    "H>B 7E 8A 00", "B>H 7E 8B 04 16 73 03 01",           // FIProdCode: 7316, 0103
    "B>H 7E 8C 00",                                       // FILoaded
};

// The answers carry length 3, then kind, major and minor: 03 01 02 are the defaults of
// Options::script and 01 00 04 those of Options::boot. The kind, 3 or 1, is what tells the script
// from the bootloader in the traces below.
const Lines kVersionTrace = {"H>B 7E 41 00", "B>H 7E 42 03 03 01 02"};
const Lines kBootVersionTrace = {"H>B 7E 41 00", "B>H 7E 42 03 01 00 04"};
const char* const kReFlashLine = "H>B 7E 40 04 B0 07 F1 A5";

// 1000 bytes of firmware: two blocks, the second padded with 24 zeros.
std::string firmware() {
    // The pattern begins 03 0A 11 and repeats every 256 bytes, so the two 512-byte blocks differ
    // only in the zeros at the end. kFlashedCrcTrace holds the CRC of these bytes as a literal; a
    // change to the size or the pattern needs a new value there.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += char((i * 7 + 3) & 0xFF);
    return bytes;
}

// Spells bytes as the board's trace does: hexLine("H>B", "AB") gives "H>B 41 42". The loop
// variable is unsigned, so a byte such as 0xF1 gives the indexes 15 and 1 and not a negative one.
std::string hexLine(const char* direction, const std::string& bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string line = direction;
    for (unsigned char b : bytes) {
        line += ' ';
        line += hex[b >> 4];
        line += hex[b & 15];
    }
    return line;
}

// The download of firmware(): ArmCodeFlashReq with 2 blocks, each after FlashReady, FlashDone.
Lines flashTrace() {
    const std::string fw = firmware();
    // Blocks travel raw, without 7E, code or length, so each is one line of 512 bytes. The first
    // 512 of the 1000 bytes fill one; the other 488 and 24 zeros fill the second.
    return {"H>B 7E 39 02", "B>H 12", hexLine("H>B", fw.substr(0, 512)), "B>H 12",
            hexLine("H>B", fw.substr(512) + std::string(24, '\0')), "B>H 10"};
}

// CRC-32 of the flashed 1024 bytes.
const Lines kFlashedCrcTrace = {"H>B 7E 43 00", "B>H 7E 44 04 73 8E 46 6B"};

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Gives each test a scratch folder and as many simulated boards as it asks for. Members are
// destroyed in reverse order, so the boards in boards_ stop before dir removes the folder their
// traces go to; keep dir declared first.
class CliBoard : public ::testing::Test {
protected:
    // A simulated board whose trace goes into this test's folder.
    SimBoard& board(const std::vector<std::string>& options = {}) {
        // The size is read before the new board is added, so the first board writes trace0.txt,
        // the next trace1.txt. Tests that read a trace while the board still runs build the same
        // name. Boards sit behind unique_ptr, so a returned reference stays valid when the vector
        // grows.
        boards_.push_back(std::make_unique<SimBoard>(
            dir.path() + "/trace" + std::to_string(boards_.size()) + ".txt", options));
        return *boards_.back();
    }
    // The folder is also the working directory, so files the program names itself, such as
    // rx_log.txt, land there and go with it.
    Result cli(const std::vector<std::string>& args) { return runCli(args, {}, dir.path()); }
    size_t boardCount() const { return boards_.size(); }

    TempDir dir;

private:
    std::vector<std::unique_ptr<SimBoard>> boards_;
};

TEST_F(CliBoard, Queries) {
    struct Case {
        const char* command;
        const char* line;
        Lines trace;
    };
    const Case cases[] = {
        {"id", "Device is KM7316B ",
         {"H>B 7E 0F", "B>H 7E 0F 08 4B 4D 37 33 31 36 42 00 00 01 2C 5A 02"}},
        {"version", "KM7316B ZERAVEL-22: F03.01.02", kVersionTrace},
        // The CRC-32 of "123456789" is CBF43926.
        {"crc", "Firmware CRC: 0xCB, 0xF4, 0x39, 0x26, ",
         {"H>B 7E 43 00", "B>H 7E 44 04 CB F4 39 26"}},
    };
    const std::string image = dir.write("image.bin", "123456789");
    for (const Case& c : cases) {
        SimBoard& b = board({"--firmware-file", image});
        const Result r = cli({"--port", b.path(), c.command});
        EXPECT_EQ(r.code, 0) << c.command << r.err;
        EXPECT_EQ(r.out, b.path() + ": " + c.line + "\n");
        // trace() stops the board, so it comes after the command, and each case needs a board of
        // its own.
        EXPECT_EQ(b.trace(), c.trace) << c.command;
    }
}

TEST_F(CliBoard, JsonLine) {
    SimBoard& b = board();
    const Result r = cli({"--port", b.path(), "--json", "version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "{\"board\":\"" + b.path() +
                         "\",\"command\":\"version\",\"result\":\"ok\",\"exit\":0,"
                         "\"message\":\"KM7316B ZERAVEL-22: F03.01.02\",\"log\":[\"KM7316B "
                         "ZERAVEL-22: F03.01.02\"],\"figures\":{\"kind\":3,\"major\":1,"
                         "\"minor\":2,\"version\":\"F03.01.02\"}}\n");
}

TEST_F(CliBoard, LoadFunctionImage) {
    SimBoard& b = board();
    const Result r = cli({"--port", b.path(), "load-fi", dir.write("image.h", kImage)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, b.path() + ": Function Image loaded\n");
    // Progress goes to stderr, the result alone to stdout. The product code and FI version are the
    // defaults in Options, which FIProdCodeAck carries as 16 73 03 01.
    for (const char* text : {"Function Image loading started...", "Loaded FI",
                             "Product Code: 7316", "FI Version:   0103"})
        EXPECT_TRUE(contains(r.err, b.path() + ": " + text + "\n")) << text << r.err;
    // Only a FILoaded in last place, and only one line too many, is forgiven; any other difference
    // still fails the comparison.
    Lines trace = b.trace();
    // The board repeats FILoaded 50 ms later; whether it is traced depends on the timing.
    if (trace.size() == kImageTrace.size() + 1 && trace.back() == "B>H 7E 8C 00") trace.pop_back();
    EXPECT_EQ(trace, kImageTrace);
}

// A board whose answers come 16 ms late, as through a USB adapter's default latency timer: the
// JSON figures carry the waits and one stderr line after the load's own says what it cost and
// how to fix it. A prompt board gets no such line.
TEST_F(CliBoard, LoadOverASlowLinkSaysWhatItCost) {
    for (const char* delay : {"0", "16"}) {
        SCOPED_TRACE(delay);
        const bool slow = std::string(delay) != "0";
        SimBoard& b = board({"--reply-delay-ms", delay});
        const Result r =
            cli({"--port", b.path(), "--json", "load-fi", dir.write("image.h", kImage)});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "\"exchanges\":8,")) << r.out;
        const size_t at = r.out.find("\"answer_wait_median_ms\":");
        // Stops here when the figure is missing: the next line searches from `at` for the colon
        // and reads the number after it, which means nothing without a match.
        ASSERT_NE(at, std::string::npos) << r.out;
        const double median = std::strtod(r.out.c_str() + r.out.find(':', at) + 1, nullptr);
        EXPECT_TRUE(contains(r.out, "\"answer_wait_p99_ms\":"));
        EXPECT_TRUE(contains(r.out, "\"low_latency\":false"));  // a pty has none
        const std::string said = b.path() + ": The board's answers came ";
        const size_t line = r.err.find(said);
        // An equality, so the case with delay 0 fails if the advice appears and the case with 16
        // fails if it does not.
        EXPECT_EQ(line != std::string::npos, slow) << r.err;
        if (!slow) continue;
        EXPECT_GE(median, 14.0);  // 16 less the little wire time of these exchanges
        // A missing FI Version line fails as well: find then returns npos, the largest size_t,
        // which is not below `line`.
        EXPECT_LT(r.err.find("FI Version:   0103\n"), line) << r.err;
        // Cuts out the one line up to its end, so the four parts must stand together in it and not
        // be spread over stderr.
        const std::string text = r.err.substr(line, r.err.find('\n', line) - line);
        for (const char* part : {"later than the wire allows (median of 8 exchanges",
                                 "A USB serial adapter's latency timer is the usual cause.",
                                 "Low latency could not be set on this port",
                                 "latency_timer to 1"})
            EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
    }
}

TEST_F(CliBoard, LoadDataFile) {
    SimBoard& b = board();
    const std::string data = dir.write("data.txt", "0x41, 0x42, 0x43\n");
    const Result r = cli({"--port", b.path(), "load-data", data});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, b.path() + ": Data file loaded\n");
    for (const char* text : {"3 bytes to load", "Data file loading started...", "Data file loaded"})
        EXPECT_TRUE(contains(r.err, b.path() + ": " + text + "\n")) << text;
    // The header's 00 03 is the number of bytes to come, high byte first. One chunk of 3 takes
    // them, and DataLoaded (98) follows the last ack without a request of its own.
    EXPECT_EQ(b.trace(), (Lines{"H>B 7E 94 00", "B>H 7E 95 00", "H>B 7E 96 02 00 03",
                                "B>H 7E 97 00", "H>B 7E 9A 03 41 42 43", "B>H 7E 9B 00",
                                "B>H 7E 98 00"}));
}

// The board's refusals after a whole upload: exit code 1, with the window's texts.
TEST_F(CliBoard, BoardRefusesTheLoad) {
    SimBoard& fi = board({"--fi-fail"});
    Result r = cli({"--port", fi.path(), "load-fi", dir.write("image.h", kImage)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, fi.path() + ": error: Failed to load the Function Image! The board "
                                 "answered FILoadFailed\n");
    SimBoard& data = board({"--data-fail"});
    r = cli({"--port", data.path(), "load-data", dir.write("data.txt", "0x01\n")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, data.path() + ": error: Failed to load the data file! The board answered "
                                   "DataLoadFailed\n");
    EXPECT_TRUE(contains(r.err, "Failed to load the data file!\n"));
}

TEST_F(CliBoard, StartAndStop) {
    // `line` is expected on stdout after the board's path, `log` on stderr, and `trace` is the
    // beginning of the exchange.
    struct Case {
        std::vector<std::string> args;
        const char* line;
        const char* log;
        Lines trace;
    };
    // After 7E 8E 00 come the 16 settings bytes. In the second case --header 999 is cut to FE,
    // --data 300 fits and goes out as 01 2C, --frames 2 as 00 02, --vctcxo 5000 is cut to 03 FF
    // and --deviation 100 goes out as 00 64. For stop, --mode changes only the words on stderr, Rx
    // or Tx; the request is the same 7E 8F 00.
    const Case cases[] = {
        // The window's defaults.
        {{"start"}, "Demonstration started", "Rx started",
         {"H>B 7E 8E 00 05 01 00 00 0A 01 00 00 04 01 01 01 C3 0B 80 00", "B>H 7E 8E 00"}},
        // Every field set, the numbers beyond their limits taken as the limits.
        {{"start", "--mode", "TX RAW", "--header", "999", "--data", "300", "--frames", "2",
          "--frame-type", "Type 0", "--baud", "9600", "--freq", "399.55 MHz", "--scramble",
          "off", "--filter", "RRC 0.2", "--vctcxo", "5000", "--deviation", "100",
          "--use-data-file", "on"},
         "Demonstration started", "Tx started",
         {"H>B 7E 8E 00 FE 01 2C 00 02 00 05 01 15 00 00 03 FF 00 64 01", "B>H 7E 8E 00"}},
        {{"stop"}, "Demonstration stopped", "Rx stopped", {"H>B 7E 8F 00", "B>H 7E 8F 00"}},
        {{"stop", "--mode", "TX PRBS"}, "Demonstration stopped", "Tx stopped",
         {"H>B 7E 8F 00", "B>H 7E 8F 00"}},
    };
    for (const Case& c : cases) {
        SimBoard& b = board();
        std::vector<std::string> args = {"--port", b.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, b.path() + ": " + c.line + "\n");
        EXPECT_TRUE(contains(r.err, b.path() + ": " + c.log + "\n")) << r.err;
        Lines trace = b.trace();
        // Cuts a longer trace to the expected length. The min keeps resize from padding a shorter
        // one with empty lines, so a missing answer still shows as it is.
        trace.resize(std::min(trace.size(), c.trace.size()));  // a TX run reports on
        EXPECT_EQ(trace, c.trace);
    }
}

// The lines "0x%02X, " per byte of every RxData frame (7E 93 n ...) the board sent.
Lines rxLinesOf(const Lines& trace) {
    Lines lines;
    for (const std::string& t : trace) {
        if (t.rfind("B>H 7E 93 ", 0) != 0) continue;
        std::string line;
        // The prefix takes 10 characters and the length byte 3, so the payload begins at 13 and
        // each byte takes 3. "B>H 7E 93 02 AB CD" gives "0xAB, 0xCD, ", with the comma and space
        // after the last value as in the log; a reply without payload gives an empty line.
        for (size_t at = 13; at + 1 < t.size(); at += 3) line += "0x" + t.substr(at, 2) + ", ";
        lines.push_back(line);
    }
    return lines;
}

TEST_F(CliBoard, ReceiveRunEndsBySecondsOrFrames) {
    struct Case {
        std::vector<std::string> stop;
        const char* endedBy;
        const char* startLine;  // data length 16; 3 frames, or the default 10
    };
    // The settings begin with the header byte 05, then data length 00 10 and the frame count, 00
    // 03 or 00 0A. --seconds does not change the count the board is given.
    const Case cases[] = {
        {{"--frames", "3"}, "--frames",
         "H>B 7E 8E 00 05 00 10 00 03 01 00 00 04 01 01 01 C3 0B 80 00"},
        {{"--seconds", "0.5"}, "--seconds",
         "H>B 7E 8E 00 05 00 10 00 0A 01 00 00 04 01 01 01 C3 0B 80 00"}};
    for (const Case& c : cases) {
        // --rx-wire drops the over-the-air pacing, so that half a second is enough for the three
        // log lines wanted below.
        SimBoard& b = board({"--rx-wire", "--seed", "7"});
        std::vector<std::string> args = {"--port", b.path(), "rx", "--data", "16"};
        args.insert(args.end(), c.stop.begin(), c.stop.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, b.path() + ": Receive run ended by " + c.endedBy + ": "))
            << r.out;
        const Lines trace = b.trace();
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(trace[0], c.startLine);
        EXPECT_EQ(trace[1], "B>H 7E 8E 00");
        // Stop was sent, its echo ended the run, and every frame before it is in the log.
        const auto stop = std::find(trace.begin(), trace.end(), "H>B 7E 8F 00");
        ASSERT_NE(stop, trace.end());
        EXPECT_NE(std::find(stop, trace.end(), "B>H 7E 8F 00"), trace.end());
        const Lines kept = fileLines(dir.path() + "/rx_log.txt");
        // Both cases log to rx_log.txt in one folder, so the second comparison holds only if the
        // run replaced the first log.
        EXPECT_EQ(kept, rxLinesOf(trace));
        EXPECT_GE(kept.size(), 3u);
    }
}

// Several boards receive at once, each into a receive log of its own.
TEST_F(CliBoard, ReceiveRunOnTwoBoards) {
    // Different seeds give different data, so lines that end up in the other board's log would
    // show.
    SimBoard& a = board({"--rx-wire", "--seed", "1"});
    SimBoard& b = board({"--rx-wire", "--seed", "2"});
    const Result r = cli({"--port", a.path(), "--port", b.path(), "rx", "--data", "8",
                          "--frames", "2", "--out", "rx.txt"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (SimBoard* s : {&a, &b}) {
        // "/dev/pts/" is 9 characters long, so /dev/pts/5 logs to rx-pts_5.txt: --out rx.txt with
        // the port's name put before the extension.
        const std::string file = "rx-pts_" + s->path().substr(9) + ".txt";
        EXPECT_TRUE(contains(r.out, s->path() + ": Receive run ended by --frames: ")) << r.out;
        EXPECT_TRUE(contains(r.out, " written to " + file + "\n")) << r.out;
        const Lines kept = fileLines(dir.path() + "/" + file);
        EXPECT_GE(kept.size(), 2u);
        EXPECT_EQ(kept, rxLinesOf(s->trace()));
    }
}

// --frames counts radio frames: in RX RAW ceil(data length / 255) RxData replies, in RX RTCM
// up to a reply shorter than 255 bytes (the simulator's RTCM frames run up to 706 bytes).
TEST_F(CliBoard, ReceiveRunEndsAfterNRadioFrames) {
    struct Case {
        std::vector<std::string> boardOptions;
        std::vector<std::string> rxOptions;
        const char* frames;  // in the JSON figures
    };
    // 300 bytes need two replies, 255 and 45, so three frames make 6 replies and 900 bytes. RTCM
    // frames vary in length, so there only the number of frames is fixed; their last reply is told
    // by being shorter than 255 bytes, which rtcmFrame guarantees by avoiding multiples of 255.
    const Case cases[] = {
        {{"--rx-wire"}, {"--mode", "RX RAW", "--data", "300", "--frames", "3"},
         "\"link\":{\"frames\":3,\"frames_set\":3,\"delivery_percent\":100,\"replies\":6,"
         "\"bytes\":900,"},
        {{"--rx-wire", "--rtcm"}, {"--frames", "8"},
         "\"link\":{\"frames\":8,\"frames_set\":8,\"delivery_percent\":100,"},
    };
    for (const Case& c : cases) {
        SimBoard& b = board(c.boardOptions);
        std::vector<std::string> args = {"--json", "--port", b.path(), "rx"};
        args.insert(args.end(), c.rxOptions.begin(), c.rxOptions.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "\"ended_by\":\"--frames\"")) << r.out;
        EXPECT_TRUE(contains(r.out, c.frames)) << r.out;
        // Stop went out only after the last reply of the last frame.
        const Lines trace = b.trace();
        const auto stop = std::find(trace.begin(), trace.end(), "H>B 7E 8F 00");
        ASSERT_NE(stop, trace.end());
        EXPECT_EQ(std::find_if(stop, trace.end(),
                               [](const std::string& t) { return t.rfind("B>H 7E 93 ", 0) == 0; }),
                  trace.end());
        EXPECT_EQ(fileLines(dir.path() + "/rx_log.txt"), rxLinesOf(trace));
    }
}

// RTCM frames with every third CRC wrong and every fifth frame lost: the run's figures are the
// simulator's own counts.
TEST_F(CliBoard, LinkFiguresEqualTheBoardsCounts) {
    SimBoard& b = board({"--rx-wire", "--rtcm", "--corrupt-every", "3", "--drop-every", "5",
                         "--seed", "9"});
    // With four frames lost the count cannot reach 20, so --seconds has to end the run; that is
    // why the message below names it.
    const Result r = cli({"--json", "--port", b.path(), "rx", "--frames", "20", "--seconds", "1.5",
                          "--live"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string sim = b.summary();
    // 20 set, frames 5, 10, 15, 20 lost; of the rest 3, 6, 9, 12, 18 corrupted.
    ASSERT_TRUE(contains(sim, "radio frames 16 sent, 4 dropped; RTCM 3: ")) << sim;
    ASSERT_TRUE(contains(sim, "; 5 with a wrong CRC")) << sim;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sim, m, std::regex("RTCM 3: ([^;]*);"))) << sim;
    std::string byNumber;
    unsigned good = 0;
    const std::regex entry("(\\d+) x(\\d+)");
    // A named copy, because the iterators keep pointing into the string they search; a temporary
    // would be gone before the loop runs.
    const std::string list = m[1];
    for (auto it = std::sregex_iterator(list.begin(), list.end(), entry);
         it != std::sregex_iterator(); ++it) {
        // Turns the entries into the inside of a JSON object: "1005 x3" and "1077 x2" become
        // "1005":3,"1077":2. The first entry goes without the comma.
        byNumber += (byNumber.empty() ? "\"" : ",\"") + (*it)[1].str() + "\":" + (*it)[2].str();
        good += unsigned(std::stoul((*it)[2].str()));
    }
    // 20 set less 4 lost less 5 corrupted. The delivery of 80 percent below counts corrupted
    // frames as arrived: 16 of 20.
    EXPECT_EQ(good, 11u);
    EXPECT_TRUE(contains(r.out, "\"link\":{\"frames\":16,\"frames_set\":20,"
                                "\"delivery_percent\":80,")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"rtcm\":{" + byNumber + "},\"rtcm_good\":11,"
                                "\"crc_failures\":5,")) << r.out;
    EXPECT_TRUE(contains(r.out, "\"message\":\"Receive run ended by --seconds: 16 of 20 frames "
                                "(80.0%), ")) << r.out;
    EXPECT_TRUE(contains(r.out, "; 5 CRC failures, ")) << r.out;
    // At least one line of figures while it ran, before the result.
    const size_t live = r.out.find("{\"board\":\"" + b.path() + "\",\"command\":\"rx\","
                                   "\"live\":{\"frames\":");
    // Both searches start at the front, so the first live line must come before the first result;
    // without a live line find returns npos and this fails.
    EXPECT_LT(live, r.out.find("\"result\":")) << r.out;
}

// Ctrl-C ends an open-ended run as it is meant to end; SIGTERM and SIGHUP end it the same way
// (Stop, every line kept) but say so and exit with 128 + the signal.
TEST_F(CliBoard, ASignalEndsAReceiveRunKeepingEveryLine) {
    struct Case {
        int signal;
        int code;
        const char* name;
    };
    // 128 + 15 is 143 and 128 + 1 is 129; Ctrl-C counts as a normal end here, hence 0. The log's
    // name carries the signal number, so the cases do not share a file.
    const Case cases[] = {{SIGINT, 0, "Ctrl-C"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBoard& b = board({"--seed", "3"});
        const std::string out = dir.path() + "/run" + std::to_string(c.signal) + ".txt";
        // Started as a Child and not through cli(), since the signal has to arrive while it runs.
        // 65535 frames keep the run from ending by itself.
        Child run({ZERAVEL_CLI_EXE, "--port", b.path(), "rx", "--data", "16", "--frames",
                   "65535", "--out", out});
        // Two lines in the log show that the run is under way; an earlier signal could meet the
        // wait for the start echo, which ends differently (see the next test).
        ASSERT_TRUE(waitUntil([&] { return fileLines(out).size() >= 2; }));
        run.signal(c.signal);
        const Result r = run.wait();
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("Receive run ended by ") + c.name + ": ")) << r.out;
        EXPECT_TRUE(contains(r.err, "Rx stopped\n"));
        const Lines trace = b.trace();
        const auto stop = std::find(trace.begin(), trace.end(), "H>B 7E 8F 00");
        ASSERT_NE(stop, trace.end());
        const auto echo = std::find(stop, trace.end(), "B>H 7E 8F 00");
        ASSERT_NE(echo, trace.end());
        EXPECT_EQ(fileLines(out), rxLinesOf(Lines(trace.begin(), echo)));
    }
}

// The board took StartDemo but its echo has not come: whatever ends the wait, the board is
// stopped before the program goes.
TEST_F(CliBoard, InterruptedBeforeTheStartEchoTheBoardIsStopped) {
    struct Case {
        const char* command;
        int signal;
        int code;
        const char* says;
    };
    // A semicolon at the end means that rx adds more to its message, so only the beginning is
    // compared. The codes are 128 + the signal: 130, 143 and 129; unlike in a running receive,
    // Ctrl-C is a failure here.
    const Case cases[] = {
        {"rx", SIGINT, 130, "Start: interrupted;"},
        {"start", SIGINT, 130, "Start: interrupted\n"},
        {"rx", SIGTERM, 143, "Start: interrupted by SIGTERM;"},
        {"start", SIGHUP, 129, "Start: interrupted by SIGHUP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::to_string(c.signal));
        SimBoard& b = board({"--silent-after", "0"});
        // board() has just counted this board, hence the - 1. The file is read directly because
        // b.trace() would stop the board before the signal is sent.
        const std::string trace = dir.path() + "/trace" + std::to_string(boardCount() - 1) + ".txt";
        std::vector<std::string> args = {ZERAVEL_CLI_EXE, "--port", b.path(), "--timeout", "1",
                                         c.command};
        // Child is given no working directory, so without --out the log would land in the folder
        // the tests run in.
        if (std::string(c.command) == "rx") args.insert(args.end(), {"--out", dir.path() + "/rx.txt"});
        Child run(args);
        // The first line in the trace is StartDemo taken by the board; only then is the program in
        // the wait this test is about.
        ASSERT_TRUE(waitUntil([&] { return !fileLines(trace).empty(); }));
        run.signal(c.signal);
        const Result r = run.wait();
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out.rfind(b.path() + ": error: " + c.says, 0), 0u) << r.out;
        const Lines lines = b.trace();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 12), "H>B 7E 8E 00");
        EXPECT_EQ(lines[1], "H>B 7E 8F 00");
    }
}

// A second Ctrl-C ends the program at once, but the port is left so that a user's next
// program can open it (as root the exclusive flag is ignored, so only a user sees it).
TEST_F(CliBoard, ASecondCtrlCLeavesThePortOpenable) {
    SimBoard& b = board({"--silent-after", "0"});
    // With 30 s to wait for an echo and 5 s for the exit below, only the second signal can end the
    // program in time; otherwise it is killed and its code is -1.
    Child run({ZERAVEL_CLI_EXE, "--port", b.path(), "--timeout", "30", "start"});
    const std::string trace = dir.path() + "/trace0.txt";
    ASSERT_TRUE(waitUntil([&] { return !fileLines(trace).empty(); }));
    run.signal(SIGINT);  // Stop goes out; its echo will not come
    // Waits until Stop is traced, or the second signal could come before the first has been
    // handled and the two would count as one.
    ASSERT_TRUE(waitUntil([&] { return fileLines(trace).size() == 2; }));
    run.signal(SIGINT);
    const Result r = run.wait(std::chrono::seconds(5));
    EXPECT_EQ(r.code, 130);
    const int fd = ::open(b.path().c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd >= 0) {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);
    }
}

// A receive log that cannot take a line ends the run: Stop is sent, the message names the
// file and the system's reason, and the exit code says that output was lost.
TEST_F(CliBoard, AReceiveLogThatCannotBeWrittenEndsTheRun) {
    const std::string fifo = dir.path() + "/reader.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string out;
        const char* reason;
    };
    const Case cases[] = {{"/dev/full", "No space left on device"}, {fifo, "Broken pipe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        SimBoard& b = board({"--rx-wire"});
        // A reader that takes one line and goes.
        std::string firstLine;
        // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread
        // beside the program. Leaving the lambda closes its end, which breaks the pipe for later
        // writes. For /dev/full it returns at once.
        std::thread reader([&] {
            if (c.out != fifo) return;
            std::ifstream in(fifo);
            std::getline(in, firstLine);
        });
        const Result r = cli({"--port", b.path(), "rx", "--data", "8", "--frames", "65535",
                              "--out", c.out});
        reader.join();
        EXPECT_EQ(r.code, 5) << r.err;
        EXPECT_TRUE(contains(r.out, b.path() + ": error: could not write " + c.out + ": " +
                                        c.reason + "; the run was stopped: "))
            << r.out;
        const Lines trace = b.trace();
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[0].substr(0, 12), "H>B 7E 8E 00");
        EXPECT_NE(std::find(trace.begin(), trace.end(), "H>B 7E 8F 00"), trace.end());
        if (c.out == fifo) {
            // The line the reader got before it left must be the board's first reply, so output
            // from before the failure did get through.
            EXPECT_EQ(firstLine, rxLinesOf(trace).at(0));
        }
    }
}

// Results nobody can read are a failure too, said on stderr.
TEST_F(CliBoard, ResultsThatCannotBeWrittenFailTheRun) {
    struct Case {
        const char* redirect;
        const char* reason;
    };
    const Case cases[] = {{">&-", "Bad file descriptor"}, {">/dev/full", "No space left on device"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        SimBoard& b = board();
        // sh takes the argument after the script as $0 and the rest as $@, so exec runs the CLI
        // with stdout redirected. As exec replaces the shell, the exit code and stderr that wait()
        // returns are the program's own.
        Child run({"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirect,
                   ZERAVEL_CLI_EXE, "--port", b.path(), "version"});
        const Result r = run.wait();
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.err, std::string("zeravel-cli: could not write the results to stdout: ") +
                             c.reason + "\n");
        // The request and its answer were exchanged in full; only the printing failed.
        EXPECT_EQ(b.trace(), kVersionTrace);
    }
}

TEST_F(CliBoard, FlashFromTheScriptWithVerification) {
    SimBoard& b = board();
    // The name announces kind 03, version 01.02, which is what the simulated script reports by
    // default after the flash, so --verify succeeds.
    const Result r = cli({"--port", b.path(), "flash", dir.write("km_F03.01.02.bin", firmware()),
                          "--verify"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, b.path() + ": File loaded into flash memory. KM7316B ZERAVEL-22: F03.01.02 "
                                "Verified against the file's name.\n");
    // The name's announcement, then the window's texts as they come.
    EXPECT_EQ(r.err.find(b.path() + ": Selected Firmware: \n" + b.path() +
                         ": KM7316B Script ZERAVEL-22\n"),
              0u)
        << r.err;
    for (const char* text : {"Major Version: 01", "ReFlash Requested",
                             "KM7316B Bootloader: F01.00.04", "File loaded into flash memory.",
                             "Firmware CRC: 0x73, 0x8E, 0x46, 0x6B, "})
        EXPECT_TRUE(contains(r.err, text)) << text;
    // VERSION is asked three times: the script answers, after RE-FLASH the bootloader does, and
    // after FlashDone the script again. RE-FLASH has no answer of its own in the trace.
    EXPECT_EQ(b.trace(), join({kVersionTrace, {kReFlashLine}, kBootVersionTrace, flashTrace(),
                               kVersionTrace, kFlashedCrcTrace}));
}

TEST_F(CliBoard, FlashFromTheBootloaderSkipsReFlash) {
    SimBoard& b = board({"--bootloader"});
    const Result r = cli({"--port", b.path(), "flash", dir.write("fw.bin", firmware())});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(b.trace(), join({kBootVersionTrace, flashTrace(), kVersionTrace, kFlashedCrcTrace}));
}

TEST_F(CliBoard, VerificationThatDoesNotMatchFailsAfterTheFlash) {
    SimBoard& b = board();
    const Result r = cli({"--port", b.path(), "flash", dir.write("km_F03.01.03.bin", firmware()),
                          "--verify"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, b.path() + ": error: verification failed: the board reports kind 3, "
                                "version 01.02; the file's name announces kind 3, version 01.03\n");
    const Lines trace = b.trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "B>H 10"), trace.end());
}

// Files refused before any board is touched: exit code 4, one line per board, nothing sent.
TEST_F(CliBoard, RefusedFiles) {
    const std::string noDeclaration = dir.write("bad.h", "#define N_DB 0x0002\n");
    const std::string badData = dir.write("bad.txt", "0x41, 0xZZ\n");
    const std::string empty = dir.write("empty.bin", "");
    // One byte more than 255 blocks of 512, which are 130560 bytes; the block count in
    // ArmCodeFlashReq is a single byte.
    const std::string large = dir.write("large.bin", std::string(130561, 'x'));
    const std::string unnamed = dir.write("firmware.bin", firmware());
    // A gigabyte without a line end (sparse: no disk), and a FIFO nobody writes to.
    const std::string gigabyte = dir.write("gigabyte.h", "");
    ::truncate(gigabyte.c_str(), off_t(1) << 30);
    // Opening it for reading would block, as there is no writer; a program that hung would be
    // killed after a minute and miss exit code 4.
    const std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // `line` is the text without the port; the check below puts the path and "error: " of each of
    // the two boards before it.
    const Case cases[] = {
        {{"load-fi", dir.path() + "/none.h"},
         "Could not read the Function Image! (" + dir.path() + "/none.h: No such file or "
                                                                "directory)"},
        {{"load-fi", dir.path()},
         "Could not read the Function Image! (" + dir.path() + ": not a regular file)"},
        {{"load-fi", noDeclaration},
         "Could not read the Function Image! (" + noDeclaration +
             ": a block declaration is missing)"},
        {{"load-fi", gigabyte},
         "Could not read the Function Image! (" + gigabyte + ": larger than 16777216 bytes)"},
        {{"load-data", dir.path() + "/none.txt"},
         "Could not read the data file! (" + dir.path() + "/none.txt: No such file or "
                                                           "directory)"},
        {{"load-data", badData},
         "Could not read the data file! (" + badData + ": a value cannot be read)"},
        {{"load-data", "/dev/zero"}, "Could not read the data file! (/dev/zero: not a regular file)"},
        {{"load-data", fifo}, "Could not read the data file! (" + fifo + ": not a regular file)"},
        {{"flash", dir.path() + "/none.bin"},
         "Could not read the binary File! (" + dir.path() + "/none.bin: No such file or "
                                                            "directory)"},
        {{"flash", dir.path()},
         "Could not read the binary File! (" + dir.path() + ": not a regular file)"},
        {{"flash", fifo}, "Could not read the binary File! (" + fifo + ": not a regular file)"},
        {{"flash", empty}, "The binary File must hold 1 to 130560 bytes! (" + empty + ")"},
        {{"flash", large}, "The binary File must hold 1 to 130560 bytes! (" + large + ")"},
        {{"flash", unnamed, "--verify"},
         unnamed + " cannot be verified: its name carries no version (..._Fkk.mm.nn, as in "
                   "board_F03.01.02.bin)"},
    };
    for (const Case& c : cases) {
        SimBoard& a = board();
        SimBoard& b = board();
        std::vector<std::string> args = {"--port", a.path(), "--port", b.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, 4) << c.line;
        EXPECT_EQ(r.out, a.path() + ": error: " + c.line + "\n" + b.path() + ": error: " + c.line +
                             "\n");
        EXPECT_TRUE(a.trace().empty());
        EXPECT_TRUE(b.trace().empty());
    }
}

TEST_F(CliBoard, UnreadableFileWhenNotRoot) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string file = dir.write("locked.h", kImage);
    ::chmod(file.c_str(), 0);
    SimBoard& b = board();
    const Result r = cli({"--port", b.path(), "load-fi", file});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.out, b.path() + ": error: Could not read the Function Image! (" + file +
                         ": Permission denied)\n");
    EXPECT_TRUE(b.trace().empty());
}

TEST_F(CliBoard, PortsThatCannotBeUsed) {
    const Result missing = cli({"--port", "/dev/zeravel-none", "version"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_EQ(missing.out, "/dev/zeravel-none: error: /dev/zeravel-none: the device is not "
                           "connected. Check the cable or adapter.\n");

    // Another program holds the board's port, as an open port is held: an exclusive flock.
    SimBoard& b = board();
    // flock ties the lock to this opening of the pty, so the program's own opening conflicts with
    // it until `holder` is closed.
    const int holder = ::open(b.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Result held = cli({"--port", b.path(), "version"});
    ::close(holder);
    EXPECT_EQ(held.code, 3);
    // This test program holds it, and is named.
    EXPECT_EQ(held.out, b.path() + ": error: " + b.path() + " is in use by another program: " +
                            "cli_tests (pid " + std::to_string(getpid()) +
                            "). Close that program and try again.\n");
    EXPECT_TRUE(b.trace().empty());
}

TEST_F(CliBoard, SilentBoard) {
    SimBoard& quiet = board({"--silent-after", "0"});
    Result r = cli({"--port", quiet.path(), "--timeout", "0.5", "version"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, quiet.path() + ": error: no answer to VERSION within 0.5 s\n");
    EXPECT_EQ(quiet.trace(), Lines{"H>B 7E 41 00"});

    // Silent in the middle of an upload: the step that got no answer is the last one sent.
    SimBoard& b = board({"--silent-after", "3"});
    r = cli({"--port", b.path(), "load-fi", dir.write("image.h", kImage)});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, b.path() + ": error: Failed to load the Function Image! No answer to "
                                "SendDbData (0 of 6 bytes) within 4 s\n");
    // LoadFIReq, SendNdb and SendDbHdr are answered, six lines; the fourth request, SendDbData, is
    // the seventh line and stays without an answer. The 6 bytes in the message are the three words
    // of both blocks.
    EXPECT_EQ(b.trace(), Lines(kImageTrace.begin(), kImageTrace.begin() + 7));
}

// A board in its bootloader answers neither Load nor Start: the failure says where it is and
// the way out.
TEST_F(CliBoard, LoadAndStartToABoardInItsBootloaderSaySo) {
    // F01.00.04 is the simulator's default boot version, so the program has asked the board for
    // it. `hint` ends the line, which is why the texts in `said` have no newline.
    const std::string hint = "; the board is in its bootloader (KM7316B Bootloader: F01.00.04): "
                             "flash a firmware file (zeravel-cli flash FILE)\n";
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {{"load-fi", dir.write("image.h", kImage)},
         "error: no answer to the Function Image Load request within 4 s"},
        {{"start", "--timeout", "1"}, "error: no answer to Start within 1 s"},
    };
    for (const Case& c : cases) {
        SimBoard& b = board({"--bootloader"});
        std::vector<std::string> args = {"--port", b.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = cli(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, b.path() + ": " + c.said + hint);
    }
}

// The board answers VERSION with its script's kind after RE-FLASH: no flash is begun.
TEST_F(CliBoard, BoardThatNeverEntersItsBootloader) {
    // Gives the bootloader the kind of the script, so after RE-FLASH the board looks as if it had
    // never left it.
    SimBoard& b = board({"--boot-version", "03.01.02"});
    const Result r = cli({"--port", b.path(), "--timeout", "0.5", "flash",
                          dir.write("fw.bin", firmware()), "--retries", "2"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, b.path() + ": error: the board did not enter its bootloader (VERSION "
                                "answered KM7316B ZERAVEL-22: F03.01.02, 2 tries)\n");
    // One VERSION before RE-FLASH and two after it, as --retries 2 allows; no ArmCodeFlashReq (39)
    // follows.
    EXPECT_EQ(b.trace(), join({kVersionTrace, {kReFlashLine}, kVersionTrace, kVersionTrace}));
}

// The board hangs up after its second FlashReady (6 + 6 + 1 + 1 bytes sent).
TEST_F(CliBoard, FlashCutByAHangUp) {
    SimBoard& b = board({"--hangup-after", "14"});
    const Result r = cli({"--port", b.path(), "flash", dir.write("fw.bin", firmware())});
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(contains(r.out, b.path() + ": error: ")) << r.out;
    EXPECT_TRUE(contains(r.out, "not connected")) << r.out;
    EXPECT_TRUE(contains(r.err, "File failed to load.\n"));
    Lines trace = b.trace();
    // Eleven lines make a full download up to FlashDone. The second FlashReady is the ninth, so
    // the trace has nine lines or, with the second block, ten; FlashDone is never among them.
    const Lines sent = join({kVersionTrace, {kReFlashLine}, kBootVersionTrace, flashTrace()});
    // Whether the second block reached the board before the hang-up depends on the timing.
    ASSERT_GE(trace.size(), sent.size() - 2);
    ASSERT_LE(trace.size(), sent.size() - 1);
    EXPECT_EQ(trace, Lines(sent.begin(), sent.begin() + long(trace.size())));
}

TEST_F(CliBoard, ParallelRunWithOneFaultyBoard) {
    SimBoard& a = board();
    SimBoard& faulty = board({"--bad-ready"});
    SimBoard& c = board();
    const Result r = cli({"--port", a.path(), "--port", faulty.path(), "--port", c.path(),
                          "flash", dir.write("km_F03.01.02.bin", firmware())});
    EXPECT_EQ(r.code, 1);
    const std::string ok = ": File loaded into flash memory. KM7316B ZERAVEL-22: F03.01.02\n";
    // The lines stand in the order of the --port options, with the failed board in the middle
    // although its exchange is the shortest. One failure makes the exit code 1 for the whole run;
    // the other two boards are flashed to the end.
    EXPECT_EQ(r.out, a.path() + ok + faulty.path() +
                         ": error: File failed to load. ArmCodeFlash (block 0 of 2) was answered "
                         "with 0x11, not FlashReady (0x12)\n" +
                         c.path() + ok);
    const Lines healthy = join({kVersionTrace, {kReFlashLine}, kBootVersionTrace, flashTrace(),
                                kVersionTrace, kFlashedCrcTrace});
    EXPECT_EQ(a.trace(), healthy);
    EXPECT_EQ(c.trace(), healthy);
    // Ends at the wrong handshake 11: no block is sent to a bootloader that has not said 12.
    EXPECT_EQ(faulty.trace(),
              join({kVersionTrace, {kReFlashLine}, kBootVersionTrace, {"H>B 7E 39 02", "B>H 11"}}));
}

TEST(CliProgram, ListsThePortsZeravelPortsNames) {
    Result r = runCli({"list"}, {{"ZERAVEL_PORTS", "/dev/pts/70:/dev/pts/71"}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "/dev/pts/70\t\t\t/dev/pts/70\n/dev/pts/71\t\t\t/dev/pts/71\n");
    r = runCli({"--json", "list"}, {{"ZERAVEL_PORTS", "/dev/pts/70"}});
    EXPECT_EQ(r.out, "{\"command\":\"list\",\"port\":\"/dev/pts/70\",\"name\":\"/dev/pts/70\","
                     "\"description\":\"\",\"vid_pid\":\"\",\"serial\":\"\","
                     "\"identity\":\"/dev/pts/70\",\"hardware_id\":\"\"}\n");
    r = runCli({"list"}, {{"ZERAVEL_PORTS", ""}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No KM7316B devices found!\n");
    // Without --port the first port listed is the board's, as in the window.
    r = runCli({"version"}, {{"ZERAVEL_PORTS", ""}});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(contains(r.err, "No KM7316B devices found!"));
}

// A board on a link in ZERAVEL_PORTS_DIR: listed by the link's name and asked by it; pulled
// (SIGUSR1) it is neither listed nor there; plugged back (SIGUSR2) on another pty, the same
// name reaches it again.
TEST_F(CliBoard, BoardByItsStableNameThroughPullAndReplug) {
    const std::string ports = dir.path() + "/ports";
    ASSERT_EQ(::mkdir(ports.c_str(), 0700), 0);
    const std::string link = ports + "/board-a";
    SimBoard& b = board({"--link", link});
    const std::vector<std::pair<std::string, std::string>> env = {{"ZERAVEL_PORTS_DIR", ports}};
    Result r = runCli({"list"}, env);
    EXPECT_EQ(r.out, "board-a\t\t\tboard-a\n");
    r = runCli({"--json", "list"}, env);
    EXPECT_EQ(r.out, "{\"command\":\"list\",\"port\":\"" + link +
                         "\",\"name\":\"board-a\",\"description\":\"\",\"vid_pid\":\"\","
                         "\"serial\":\"\",\"identity\":\"board-a\",\"hardware_id\":\"\"}\n");
    // While the link exists, the output names the board by the link's full path; after the pull
    // below, with nothing to resolve, it keeps board-a as given.
    const std::string answer = link + ": KM7316B ZERAVEL-22: F03.01.02\n";
    EXPECT_EQ(runCli({"--port", "board-a", "version"}, env).out, answer);

    // Reads where the link points, or gives an empty string when it is gone. readlink adds no
    // terminating zero, so the length builds the string.
    const auto target = [&link] {
        char buffer[256];
        const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    };
    b.signal(SIGUSR1);
    ASSERT_TRUE(waitUntil([&] { return target().empty(); }));
    r = runCli({"list"}, env);
    EXPECT_EQ(r.out, "");
    r = runCli({"--port", "board-a", "version"}, env);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "board-a: error: board-a: the device is not connected. Check the cable or "
                     "adapter.\n");

    b.signal(SIGUSR2);
    ASSERT_TRUE(waitUntil([&] { return !target().empty(); }));
    // A new pty shows that the name, not the first device path, led back to the board.
    EXPECT_NE(target(), b.path());
    r = runCli({"--port", "board-a", "version"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, answer);
    // Two version exchanges, before the pull and after the replug; list left no request in the
    // trace, and the attempt in between reached nothing. trace() also stops the board, so the
    // check for the link has to come after it.
    EXPECT_EQ(b.trace(), join({kVersionTrace, kVersionTrace}));
    EXPECT_TRUE(target().empty()) << "the link outlived the board";
}

TEST_F(CliBoard, FirstPortListedIsTheDefault) {
    SimBoard& b = board();
    const Result r = runCli({"version"}, {{"ZERAVEL_PORTS", b.path()}});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, b.path() + ": KM7316B ZERAVEL-22: F03.01.02\n");
}

TEST(CliProgram, UsageErrorSendsNothing) {
    // The port does not exist, yet the code is 2 and not 3: the arguments are checked before a
    // port is opened.
    const Result r = runCli({"--port", "/dev/zeravel-none", "flash"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zeravel-cli: flash needs a FILE\n");
    const Result help = runCli({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(contains(help.out, "Exit codes"));
    const Result version = runCli({"--port", "/dev/zeravel-none", "--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "zeravel-cli 1.0.3\n");
}

}  // namespace
