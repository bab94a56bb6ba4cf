// The command line of zeravel-cli, parsed into one value; no I/O here.
// zeravel-cli [--port NAME]... [--json] COMMAND [ARGUMENTS] [OPTIONS]
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/demo/demo_settings.h"

enum class Command { List, Id, Version, Crc, LoadFi, LoadData, Start, Stop, Rx, Flash };

// The word that names the command on the command line ("load-fi").
const char* commandName(Command command);

struct Invocation {
    Command command = Command::List;
    std::vector<std::string> ports;  // in the order given; none means the first port listed
    bool json = false;
    double timeoutSeconds = 4.0;  // how long one reply is awaited
    std::string file;             // load-fi, load-data, flash
    // start, rx: the window's fields, normalised by the window's rules.
    DemoSettingsInput settings;
    // rx: the run ends after this many seconds, after settings.frameCount radio frames when
    // --frames was given, or at Ctrl-C, whichever comes first.
    std::optional<double> seconds;
    bool stopAtFrames = false;
    // rx --live: with --json, one line of link figures a second during the run.
    bool live = false;
    std::string out = "rx_log.txt";
    // flash
    bool verify = false;
    unsigned retries = 10;  // VERSION asked at most this often while the board restarts
};

struct ParsedCommandLine {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::UsageError;
    Invocation invocation;
    std::string error;  // UsageError: one line saying what is wrong
};

// `args` without the program name.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The text of --help: usage, commands, options with their defaults, exit codes, environment.
std::string helpText();

// The receive log of one board: `out` itself for a single board; with several, the board's
// device name is put in front of the extension ("rx_log.txt", "/dev/ttyUSB0" ->
// "rx_log-ttyUSB0.txt") so that each board has a file of its own.
std::string receiveLogPath(const std::string& out, const std::string& board, bool severalBoards);
