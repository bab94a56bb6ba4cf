// The command line's own logic, without a process: arguments, JSON lines, exit codes, the
// receive log's name per board and the progress lines.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/json.h"
#include "cli/progress.h"
#include "cli/report.h"

namespace {

// The list holds what follows the program name: an empty list counts as no command given, and the
// tests put the command first or after options.
ParsedCommandLine parse(const std::vector<std::string>& args) { return parseCommandLine(args); }

// Both spellings of an option with a value are used, "--port NAME" and "--port=NAME". The ports
// must come out in the order given, and options may stand before the command as well as after its
// file.
TEST(CliArguments, CommandsPortsAndFiles) {
    const auto p = parse({"--port", "/dev/ttyUSB0", "--port=/dev/ttyUSB1", "flash",
                          "board_F03.01.02.bin", "--verify", "--json", "--retries", "3"});
    // ASSERT stops the test here, because after a refused command line the fields below would say
    // nothing useful. The parser's own message is printed with the failure.
    ASSERT_EQ(p.kind, ParsedCommandLine::Kind::Run) << p.error;
    EXPECT_EQ(p.invocation.command, Command::Flash);
    EXPECT_EQ(p.invocation.ports, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    EXPECT_EQ(p.invocation.file, "board_F03.01.02.bin");
    EXPECT_TRUE(p.invocation.verify);
    EXPECT_TRUE(p.invocation.json);
    EXPECT_EQ(p.invocation.retries, 3u);

    EXPECT_EQ(parse({"--help"}).kind, ParsedCommandLine::Kind::Help);
    // A request for help wins over a command that stands before it, so the result is Help and not
    // Run.
    EXPECT_EQ(parse({"version", "-h"}).kind, ParsedCommandLine::Kind::Help);
    // "version" asks the board; "--version" asks the program and sends nothing.
    EXPECT_EQ(parse({"--version"}).kind, ParsedCommandLine::Kind::Version);
    EXPECT_EQ(parse({"--port", "/dev/ttyUSB0", "version", "--version"}).kind,
              ParsedCommandLine::Kind::Version);
}

// Settings: the window's defaults, its limits and its normalisation, choices by text or place.
TEST(CliArguments, SettingsAsTheWindowTakesThem) {
    const auto defaults = parse({"start"});
    ASSERT_EQ(defaults.kind, ParsedCommandLine::Kind::Run);
    const DemoSettingsInput d = defaults.invocation.settings;
    // A default-constructed struct supplies the expected values, so a changed default needs no
    // edit here as long as the parser starts from the same struct.
    const DemoSettingsInput window;
    EXPECT_EQ(d.headerLength, window.headerLength);
    EXPECT_EQ(d.dataLength, window.dataLength);
    EXPECT_EQ(d.frequency, window.frequency);
    EXPECT_EQ(d.filter, window.filter);
    // Without --frames the flag stays false, although settings carries a frame count either way.
    // The rx case below shows it turned on.
    EXPECT_FALSE(defaults.invocation.stopAtFrames);

    // Numbers outside their range are pulled to the nearest limit and not refused. Choices match
    // without regard to case ("tx raw"), or may be given as a place in the list ("0" for
    // --frame-type).
    const auto p = parse({"start", "--header", "4", "--data", "9000", "--frames", "70000",
                          "--vctcxo", "5000", "--deviation", "", "--mode", "tx raw", "--freq",
                          "351.25", "--baud", "9600", "--frame-type", "0", "--filter",
                          "RRC 0.2", "--scramble", "off", "--use-data-file", "on"});
    ASSERT_EQ(p.kind, ParsedCommandLine::Kind::Run) << p.error;
    const DemoSettingsInput& s = p.invocation.settings;
    EXPECT_EQ(s.headerLength, 5);     // below 5 is 5
    EXPECT_EQ(s.dataLength, 8191);    // above the limit is the limit
    EXPECT_EQ(s.frameCount, 65535);
    EXPECT_EQ(s.vctcxo, 1023);
    EXPECT_EQ(s.deviation, 0);        // an empty field is 0
    // Places count from 0. In RX RTCM, TX RTCM, TX PRBS, TX NULL, RX RAW, TX RAW the last entry is
    // 5, which is why "6" is a usage error further down.
    EXPECT_EQ(s.mode, 5);
    EXPECT_EQ(s.frequency, 12);
    // The setting holds the place of the entry and not the rate, so the text "9600" becomes 1. The
    // frequency above works the same way: "351.25" becomes 12.
    EXPECT_EQ(s.baud, 1);
    EXPECT_EQ(s.frameType, 0);
    EXPECT_EQ(s.filter, 0);
    EXPECT_FALSE(s.scrambler);
    EXPECT_TRUE(s.useDataFile);

    const auto rx = parse({"rx", "--frames", "3", "--seconds", "1.5", "--out", "a.txt"});
    ASSERT_EQ(rx.kind, ParsedCommandLine::Kind::Run) << rx.error;
    // Giving --frames to rx both sets the count and turns on stopping at it. A count of 0 is
    // refused for rx, as the error table shows.
    EXPECT_TRUE(rx.invocation.stopAtFrames);
    EXPECT_EQ(rx.invocation.settings.frameCount, 3);
    EXPECT_DOUBLE_EQ(*rx.invocation.seconds, 1.5);
    EXPECT_EQ(rx.invocation.out, "a.txt");
}

// Each row pairs one faulty command line with the exact message expected for it, so rewording a
// message means changing the row too.
TEST(CliArguments, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Neighbouring rows separate cases that are easily merged: an unknown option differs from a
    // known one that belongs to another command, and "RX" is refused because a choice must match a
    // whole entry. "nan" is listed because it may pass a number conversion and yet is not above 0.
    const Case cases[] = {
        {{}, "no command given (see --help)"},
        {{"flush"}, "unknown command 'flush' (see --help)"},
        {{"version", "--verbose"}, "unknown option --verbose (see --help)"},
        {{"load-fi"}, "load-fi needs a FILE"},
        {{"version", "extra"}, "version takes no further argument ('extra')"},
        {{"flash", "a.bin", "b.bin"}, "flash takes no further argument ('b.bin')"},
        {{"version", "--verify"}, "--verify is not an option of version"},
        {{"crc", "--header", "5"}, "--header is not an option of crc"},
        {{"version", "--port"}, "--port needs NAME"},
        {{"--port", "a", "--port", "a", "id"}, "--port: a is given twice"},
        {{"--port", "", "id"}, "--port: the port name is empty"},
        {{"--port", "a", "list"}, "list takes no --port"},
        {{"start", "--header", "12a"}, "--header: '12a' is not a number (digits only)"},
        {{"start", "--header", "-1"}, "--header: '-1' is not a number (digits only)"},
        {{"start", "--mode", "RX"},
         "--mode: 'RX' is not one of: RX RTCM, TX RTCM, TX PRBS, TX NULL, RX RAW, TX RAW"},
        {{"start", "--mode", "6"},
         "--mode: '6' is not one of: RX RTCM, TX RTCM, TX PRBS, TX NULL, RX RAW, TX RAW"},
        {{"start", "--scramble", "maybe"}, "--scramble: 'maybe' is neither on nor off"},
        {{"start", "--json=1"}, "--json takes no value"},
        {{"rx", "--mode", "TX RTCM"}, "rx needs a receive mode (RX RTCM or RX RAW), not TX RTCM"},
        {{"rx", "--frames", "0"}, "rx --frames needs at least 1 frame"},
        {{"rx", "--live"}, "rx --live needs --json"},
        {{"rx", "--seconds", "0"}, "--seconds: '0' is not a number of seconds above 0"},
        {{"rx", "--seconds", "nan"}, "--seconds: 'nan' is not a number of seconds above 0"},
        {{"id", "--timeout", "-2"}, "--timeout: '-2' is not a number of seconds above 0"},
        {{"flash", "a.bin", "--retries", "0"}, "--retries: '0' is not a number from 1 to 9999"},
        {{"rx", "--out", ""}, "--out: the file name is empty"},
    };
    for (const Case& c : cases) {
        const auto p = parse(c.args);
        // The expected message is printed when the kind is wrong, since the line number is the
        // same for the whole table and would not tell which row failed.
        EXPECT_EQ(p.kind, ParsedCommandLine::Kind::UsageError) << c.error;
        EXPECT_EQ(p.error, c.error);
    }
}

// The exit codes are searched with a line break and two spaces before them and a space after. So
// "\n  1 " can match only a line that starts with the code 1, and neither 130 nor a 1 inside other
// text.
TEST(CliArguments, HelpNamesEveryCommandAndExitCode) {
    const std::string help = helpText();
    for (const char* word : {"list", "id", "version", "crc", "load-fi FILE", "load-data FILE",
                             "start", "stop", "rx", "flash FILE", "--verify", "--seconds",
                             "ZERAVEL_PORTS", "\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ",
                             "\n  5 ", "\n  130 ", "\n  129 ", "\n  143 "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// The last argument says whether several boards take part. With one board the name is kept as it
// is. With several, the port goes in before the extension, without "/dev/" and with any remaining
// slash turned into an underscore, as pts/3 becomes pts_3.
TEST(CliReceiveLog, OneFilePerBoard) {
    EXPECT_EQ(receiveLogPath("rx_log.txt", "/dev/ttyUSB0", false), "rx_log.txt");
    EXPECT_EQ(receiveLogPath("rx_log.txt", "/dev/ttyUSB0", true), "rx_log-ttyUSB0.txt");
    // Just the last dot starts the extension, so "rx.log.txt" is split into "rx.log" and ".txt".
    EXPECT_EQ(receiveLogPath("out/rx.log.txt", "/dev/pts/3", true), "out/rx.log-pts_3.txt");
    // A dot in a folder name is not an extension. "a.b/log" has none, so the port is added at the
    // end.
    EXPECT_EQ(receiveLogPath("a.b/log", "COM3", true), "a.b/log-COM3");
}

TEST(CliJson, Strings) {
    struct Case {
        // A std::string and not a C string, because one row carries a zero byte in the middle of
        // its text.
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
        {"\x01\x1F\x7F", "\"\\u0001\\u001F\\u007F\""},
        {"J\xC3\xBCrgen \xE2\x82\xAC", "\"J\xC3\xBCrgen \xE2\x82\xAC\""},  // valid UTF-8 kept
        {"Latin-1 \xFC", "\"Latin-1 \\u00FC\""},                         // a stray byte
        {"\xC3", "\"\\u00C3\""},                                          // cut sequence
        {"\xC0\xAF", "\"\\u00C0\\u00AF\""},                               // overlong form
        {"\xED\xA0\x80", "\"\\u00ED\\u00A0\\u0080\""},                     // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.json;
}

// The JSON line is compared as a whole, which fixes the order of the keys as well as their values.
// The verdict is not set at first, so the test also relies on a new BoardResult meaning ok with
// exit code 0.
TEST(CliJson, ResultLine) {
    BoardResult r;
    r.board = "/dev/pts/3";
    r.message = "KM7316B ZERAVEL-22: F03.01.02";
    r.log = {"KM7316B ZERAVEL-22: F03.01.02"};
    // The figures appear in the order they are added, each in its JSON type. 0.25 is exact in
    // binary, so its text does not depend on rounding.
    r.figures.add("kind", 3).add("seconds", 0.25).add("ok", true);
    EXPECT_EQ(jsonResultLine(Command::Version, r),
              "{\"board\":\"/dev/pts/3\",\"command\":\"version\",\"result\":\"ok\",\"exit\":0,"
              "\"message\":\"KM7316B ZERAVEL-22: F03.01.02\",\"log\":[\"KM7316B ZERAVEL-22: "
              "F03.01.02\"],\"figures\":{\"kind\":3,\"seconds\":0.25,\"ok\":true}}");
    EXPECT_EQ(textResultLine(r), "/dev/pts/3: KM7316B ZERAVEL-22: F03.01.02");
    // Only the verdict and the message change here. The failing verdict is what puts "error: "
    // between the board and the message.
    r.verdict = Verdict::PortFailure;
    r.message = "/dev/pts/3 is in use by another program. Close that program and try again.";
    EXPECT_EQ(textResultLine(r), "/dev/pts/3: error: " + r.message);
}

TEST(CliExitCode, OneBoardAndSeveral) {
    EXPECT_EQ(exitCodeOf(Verdict::Ok), 0);
    EXPECT_EQ(exitCodeOf(Verdict::BoardFailed), 1);
    EXPECT_EQ(exitCodeOf(Verdict::PortFailure), 3);
    EXPECT_EQ(exitCodeOf(Verdict::FileRefused), 4);
    EXPECT_EQ(exitCodeOf(Verdict::Interrupted), 130);
    EXPECT_EQ(exitCodeOf(Verdict::WriteFailed), 5);
    // An end by signal is reported as 128 plus the signal number, the usual shell convention:
    // SIGTERM is 15, giving 143, and SIGHUP is 1, giving 129 in the next line.
    EXPECT_EQ(exitCodeOf(Verdict::Terminated, SIGTERM), 143);
    EXPECT_EQ(combinedExitCode({Verdict::Ok, Verdict::Terminated}, SIGHUP), 129);
    EXPECT_EQ(combinedExitCode({}), 0);
    EXPECT_EQ(combinedExitCode({Verdict::Ok, Verdict::Ok}), 0);
    // The first failure in board order decides, not the highest code: PortFailure before
    // BoardFailed gives 3, and the reverse order below gives 1. No boards at all count as success.
    EXPECT_EQ(combinedExitCode({Verdict::Ok, Verdict::PortFailure, Verdict::BoardFailed}), 3);
    EXPECT_EQ(combinedExitCode({Verdict::BoardFailed, Verdict::PortFailure}), 1);
}

// Runs the steps on a display that writes to a temporary file and returns every character written,
// carriage returns included. The terminal flag is passed in, so the bar can be tested without a
// terminal. The steps are a plain function pointer, so a lambda given here cannot capture
// anything.
std::string drawn(bool terminal, const std::vector<std::string>& boards,
                  void (*steps)(ProgressDisplay&)) {
    std::FILE* f = std::tmpfile();
    {
        // The inner block ends the display's life before the file is read and closed, so nothing
        // it still writes can be missed or reach a closed file.
        ProgressDisplay display(f, terminal, boards);
        steps(display);
        display.finish();
    }
    // C requires a repositioning or a flush between writing a stream and reading it, and the text
    // has to be read from its start.
    std::rewind(f);
    std::string text;
    // The character is kept in an int so that EOF stays distinct from every byte value.
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    return text;
}

// Without a terminal: a line per tenth of the way, and notes on lines of their own.
TEST(CliProgress, PlainLines) {
    // The 256 updates must give just 11 lines, one at the first count that reaches each tenth. 25
    // of 255 is 9.8%, so the 10% line comes at 26, while 51 of 255 is exactly 20%.
    const std::string text = drawn(false, {"/dev/a"}, [](ProgressDisplay& d) {
        for (unsigned done = 0; done <= 255; ++done) d.update(0, "flash", done, 255);
        d.note(0, "File loaded into flash memory.\n");
    });
    EXPECT_EQ(text,
              "/dev/a: flash 0% (0 of 255)\n/dev/a: flash 10% (26 of 255)\n"
              "/dev/a: flash 20% (51 of 255)\n/dev/a: flash 30% (77 of 255)\n"
              "/dev/a: flash 40% (102 of 255)\n/dev/a: flash 50% (128 of 255)\n"
              "/dev/a: flash 60% (153 of 255)\n/dev/a: flash 70% (179 of 255)\n"
              "/dev/a: flash 80% (204 of 255)\n/dev/a: flash 90% (230 of 255)\n"
              "/dev/a: flash 100% (255 of 255)\n/dev/a: File loaded into flash memory.\n");
}

TEST(CliProgress, BarOnATerminal) {
    // A single board gets a bar of 30 cells, so 50% fills 15 of them.
    std::vector<ProgressDisplay::Entry> one = {{"/dev/a", "flash", 50, true}};
    EXPECT_EQ(ProgressDisplay::barLine(one, 80),
              "/dev/a flash [###############...............] 50%");
    // With two boards there is room for the percentages only, joined by " | ". The entry whose
    // last field is false shows "-" in place of a figure.
    std::vector<ProgressDisplay::Entry> two = {{"/dev/a", "flash", 50, true},
                                               {"/dev/b", "", 0, false}};
    EXPECT_EQ(ProgressDisplay::barLine(two, 80), "/dev/a flash 50% | /dev/b -");
    // A width of 12 leaves 11 characters: the line is cut one short of the width, so the last
    // column stays free.
    EXPECT_EQ(ProgressDisplay::barLine(two, 12), "/dev/a flas");
    // A note clears the bar, stands on its own line, and the bar comes back below it.
    const std::string text = drawn(true, {"/dev/a"}, [](ProgressDisplay& d) {
        d.update(0, "flash", 255, 255);
        d.note(0, "done");
    });
    const std::string bar = "/dev/a flash [" + std::string(30, '#') + "] 100%";
    // The bar is wiped by writing as many spaces as it has characters, so this length must follow
    // the bar's text.
    const std::string blank(bar.size(), ' ');
    // In order: update draws the bar, note wipes it, prints its line and draws the bar again, and
    // the finish call in drawn wipes it for good.
    EXPECT_EQ(text, "\r" + bar + "\r" + blank + "\r/dev/a: done\n\r" + bar + "\r" + blank + "\r");
}

}  // namespace
