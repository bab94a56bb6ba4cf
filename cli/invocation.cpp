/*
 * Parses the command line by two tables, one of commands and one of options, which also supply the
 * lists in the help text. The words are read once from left to right: the command and its file are
 * stored at once, while options are only looked up and queued. When the command is known, the
 * queue is checked against each option's command mask and the setters fill the Invocation, after
 * which rules that span several fields are tested. Errors travel as std::invalid_argument up to
 * parseCommandLine, which turns them into a usage error. The log path helper stands apart and
 * works on strings alone.
 */
#include "cli/invocation.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

#include "core/demo/numeric_settings.h"
#include "core/demo/setting_names.h"

namespace {

// One bit for each command, so a set of commands fits in an unsigned; this holds while there are
// no more enumerators than bits in it.
constexpr unsigned bit(Command c) { return 1u << unsigned(c); }
// All bits set, so a command added later is covered too. The help finds the common options by this
// exact value, so a mask that lists every command one by one would not be shown among them.
constexpr unsigned kAllCommands = ~0u;
constexpr unsigned kSettingsCommands = bit(Command::Start) | bit(Command::Rx);

struct CommandEntry {
    Command command;
    const char* name;
    // A non-null text both permits and requires one file name: parseCommandLine refuses the word
    // without it, checkAfterParsing refuses its absence.
    const char* argument;  // null when the command takes none
    const char* help;
};

// The order here is the order in the help text, and the first entry is what entryOf falls back to.
// A command without an entry cannot be typed, since words are matched against these names.
const CommandEntry kCommands[] = {
    {Command::List, "list", nullptr,
     "the serial ports: name and what it is, VID:PID, serial number, stable name"},
    {Command::Id, "id", nullptr, "ask the board who it is (the ID button)"},
    {Command::Version, "version", nullptr,
     "ask for the firmware's kind and version (the VERSION button)"},
    {Command::Crc, "crc", nullptr, "ask for the firmware's CRC (the CRC button)"},
    {Command::LoadFi, "load-fi", "FILE", "load a Function Image (*.h) into the board"},
    {Command::LoadData, "load-data", "FILE", "load a data file (*.txt) into the board"},
    {Command::Start, "start", nullptr, "start a demonstration with the settings below"},
    {Command::Stop, "stop", nullptr, "stop the demonstration"},
    {Command::Rx, "rx", nullptr,
     "a receive run: start in a receive mode, write every RxData frame as one line of the "
     "receive log, send Stop at the end"},
    {Command::Flash, "flash", "FILE",
     "write a firmware file (*.bin): RE-FLASH unless the bootloader already runs, wait for "
     "the bootloader, write, wait for the script, read VERSION and CRC"},
};

// Returns a reference into the static table, so it stays valid for the whole run. The fallback is
// met only when an enumerator has no entry.
const CommandEntry& entryOf(Command command) {
    for (const CommandEntry& c : kCommands)
        if (c.command == command) return c;
    return kCommands[0];
}

// The common way out for bad input; it must run inside parseCommandLine's try block, which turns
// the text into the error. Being noreturn, it lets choiceField and onOff end without a return
// value.
[[noreturn]] void fail(const std::string& text) { throw std::invalid_argument(text); }

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values other than EOF, which a
    // plain char above 0x7F may be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// True for an empty string as well, so a caller that needs at least one digit must test for that
// itself, as choiceField and the --retries setter do.
bool allDigits(const std::string& s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A digit string, as the window's fields accept, normalised by the window's rule.
uint32_t numericField(const std::string& value, NumericLimits limits) {
    // Signs, spaces and decimal points are refused here; a number out of range is left to
    // normalizeNumeric rather than reported.
    if (!allDigits(value)) fail("'" + value + "' is not a number (digits only)");
    return normalizeNumeric(value, limits);
}

// An entry of a choice by its text (any case; " MHz" may be left out) or by its position.
template <typename Names>
int choiceField(const std::string& value, const Names& names) {
    // Names are tried before positions, so a choice whose name is itself a number is found by that
    // name. The result is the zero-based index, which makes the order of the name tables part of
    // the command line's meaning.
    const std::string wanted = lower(value);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = lower(names[i]);
        if (wanted == name) return int(i);
        const std::string unit = " mhz";
        // The name must be longer than the unit, so that the subtraction cannot wrap and something
        // remains to compare. For "446.05625 mhz" the last four characters are cut and "446.05625"
        // matches.
        if (name.size() > unit.size() && name.compare(name.size() - unit.size(), unit.size(),
                                                      unit) == 0 &&
            wanted == name.substr(0, name.size() - unit.size()))
            return int(i);
    }
    // Positions count from 0 and have at most three digits, which keeps strtoul far from overflow.
    // With two names, "1" picks the second and "2" is refused.
    if (!value.empty() && value.size() < 4 && allDigits(value) &&
        std::strtoul(value.c_str(), nullptr, 10) < names.size())
        return int(std::strtoul(value.c_str(), nullptr, 10));
    std::string list;
    for (const char* name : names) list += std::string(list.empty() ? "" : ", ") + name;
    fail("'" + value + "' is not one of: " + list);
}

bool onOff(const std::string& value) {
    const std::string v = lower(value);
    if (v == "on" || v == "1" || v == "yes") return true;
    if (v == "off" || v == "0" || v == "no") return false;
    fail("'" + value + "' is neither on nor off");
}

double positiveSeconds(const std::string& value) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older value would
    // look like a failure.
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    // A tail such as the "s" in "5s" leaves end short of the terminator and is refused. NaN needs
    // the isfinite test, because both comparisons with it are false. Fractions and exponents pass:
    // "1e3" gives 1000, and 1e6 is the largest value taken.
    if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0 || v > 1e6)
        fail("'" + value + "' is not a number of seconds above 0");
    return v;
}

struct OptionEntry {
    const char* name;
    const char* argument;  // null for a flag
    // Read in two ways: parsing tests the command's bit, while the help groups options by the
    // whole mask.
    unsigned commands;     // where it may be given
    // Text for the help only; the value in force is the initialiser of the field in Invocation or
    // its settings. Change both together. An empty string shows no default, and null is not
    // allowed because appendOptions dereferences it.
    const char* byDefault;
    const char* help;
    // Gets an empty string for a flag. It may call fail with the bare reason, as parseCommandLine
    // puts the option's name in front.
    std::function<void(Invocation&, const std::string&)> set;
};

const std::vector<OptionEntry>& options() {
    using S = std::string;
    using I = Invocation;
    // Built on the first call and constant afterwards, so the pointers that findOption hands out
    // and the queue keeps stay valid.
    static const std::vector<OptionEntry> all = {
        {"--port", "NAME", kAllCommands, "the first port listed",
         "the board's serial port, or its stable name as list shows it; repeat it to run the "
         "command on several boards at once",
         [](I& inv, const S& v) {
             if (v.empty()) fail("the port name is empty");
             // Repeating --port adds a board instead of replacing the earlier one; names are
             // compared as the text given.
             for (const S& p : inv.ports)
                 if (p == v) fail(v + " is given twice");
             inv.ports.push_back(v);
         }},
        {"--json", nullptr, kAllCommands, "", "one JSON object per line on stdout",
         [](I& inv, const S&) { inv.json = true; }},
        {"--timeout", "SECONDS", kAllCommands, "4", "how long one reply of the board is awaited",
         [](I& inv, const S& v) { inv.timeoutSeconds = positiveSeconds(v); }},
        {"--mode", "MODE", kSettingsCommands | bit(Command::Stop), "RX RTCM",
         "RX RTCM, TX RTCM, TX PRBS, TX NULL, RX RAW or TX RAW (stop takes it too: the mode "
         "that runs chooses \"Rx stopped\" or \"Tx stopped\")",
         [](I& inv, const S& v) { inv.settings.mode = choiceField(v, kModeNames); }},
        {"--header", "N", kSettingsCommands, "5", "header length in bytes, 5 to 254",
         [](I& inv, const S& v) {
             // The narrowing cast loses nothing as long as the upper limit fits the field's type;
             // a limit raised past 255 would need a wider field. The other numeric settings depend
             // on this in the same way with 16 bits.
             inv.settings.headerLength = uint8_t(numericField(v, kHeaderLengthLimits));
         }},
        {"--data", "N", kSettingsCommands, "256", "data length in bytes, up to 8191",
         [](I& inv, const S& v) {
             inv.settings.dataLength = uint16_t(numericField(v, kDataLengthLimits));
         }},
        {"--frames", "N", kSettingsCommands, "10",
         "number of frames to Tx | Rx, up to 65535; rx also ends after N radio frames (a "
         "frame longer than 255 bytes comes as several RxData replies)",
         [](I& inv, const S& v) {
             inv.settings.frameCount = uint16_t(numericField(v, kFrameCountLimits));
             // Records that the count was typed. Without it, rx could not tell a requested 10 from
             // the default 10, and the default is not meant to end a run.
             inv.stopAtFrames = true;
         }},
        {"--frame-type", "TYPE", kSettingsCommands, "Type 1", "Type 0 or Type 1",
         [](I& inv, const S& v) { inv.settings.frameType = choiceField(v, kFrameTypeNames); }},
        {"--baud", "RATE", kSettingsCommands, "4800", "over-the-air baud rate: 4800 or 9600",
         [](I& inv, const S& v) { inv.settings.baud = choiceField(v, kBaudNames); }},
        {"--freq", "MHZ", kSettingsCommands, "446.05625 MHz",
         "carrier frequency, one of the window's 22 (\"446.05625\" or \"446.05625 MHz\")",
         [](I& inv, const S& v) { inv.settings.frequency = choiceField(v, kFrequencyNames); }},
        {"--scramble", "on|off", kSettingsCommands, "on", "the scrambler",
         [](I& inv, const S& v) { inv.settings.scrambler = onOff(v); }},
        {"--filter", "FILTER", kSettingsCommands, "RRC 0.2 + SINC",
         "pulse shaping filter: RRC 0.2 or RRC 0.2 + SINC",
         [](I& inv, const S& v) { inv.settings.filter = choiceField(v, kFilterNames); }},
        {"--vctcxo", "N", kSettingsCommands, "451", "VCTCXO setting, up to 1023",
         [](I& inv, const S& v) {
             inv.settings.vctcxo = uint16_t(numericField(v, kVctcxoLimits));
         }},
        {"--deviation", "N", kSettingsCommands, "2944", "deviation setting, up to 4095",
         [](I& inv, const S& v) {
             inv.settings.deviation = uint16_t(numericField(v, kDeviationLimits));
         }},
        {"--use-data-file", "on|off", kSettingsCommands, "off",
         "tell the board to use the loaded data file (the Data File box's Select)",
         [](I& inv, const S& v) { inv.settings.useDataFile = onOff(v); }},
        {"--seconds", "N", bit(Command::Rx), "", "end the run after N seconds",
         [](I& inv, const S& v) { inv.seconds = positiveSeconds(v); }},
        {"--live", nullptr, bit(Command::Rx), "",
         "with --json, one line of link figures a second during the run "
         "({\"board\":...,\"command\":\"rx\",\"live\":{...}})",
         [](I& inv, const S&) { inv.live = true; }},
        {"--out", "FILE", bit(Command::Rx), "rx_log.txt",
         "the receive log, one line per RxData frame; with several boards each board's "
         "device name is added to FILE",
         [](I& inv, const S& v) {
             if (v.empty()) fail("the file name is empty");
             inv.out = v;
         }},
        {"--verify", nullptr, bit(Command::Flash), "",
         "fail, after the flash, unless VERSION then reports the kind and version the "
         "file's name announces (..._Fkk.mm.nn.bin)",
         [](I& inv, const S&) { inv.verify = true; }},
        {"--retries", "N", bit(Command::Flash), "10",
         "ask VERSION at most N times (0.5 s apart) while the board restarts",
         [](I& inv, const S& v) {
             // The length is tested before atoi converts, so the largest possible value is 9999
             // and overflow cannot occur. "0" and "0000" are digits but fail the lower bound.
             if (v.empty() || v.size() > 4 || !allDigits(v) || std::atoi(v.c_str()) < 1)
                 fail("'" + v + "' is not a number from 1 to 9999");
             inv.retries = unsigned(std::atoi(v.c_str()));
         }},
    };
    return all;
}

// Matches the whole name and its case, so abbreviations are unknown options. The caller must have
// cut off any "=value" first.
const OptionEntry* findOption(const std::string& name) {
    for (const OptionEntry& o : options())
        if (name == o.name) return &o;
    return nullptr;
}

// The options after the command are checked once it is known: they may come before it.
struct PendingOption {
    // Points into the table of options() and does not own the entry.
    const OptionEntry* option;
    // Empty for a flag, but also for an option written as "--out=", which its setter then judges.
    std::string value;
};

// Needs every setter to have run, since it compares fields that options may set in any order.
void checkAfterParsing(Invocation& inv) {
    const CommandEntry& entry = entryOf(inv.command);
    if (entry.argument && inv.file.empty())
        fail(std::string(entry.name) + " needs a " + entry.argument);
    // The mask of --port admits every command, so list has to be excluded here.
    if (inv.command == Command::List && !inv.ports.empty()) fail("list takes no --port");
    if (inv.command == Command::Rx) {
        // Tests the final mode, whether it was typed or left at its default.
        if (!isReceiveMode(inv.settings.mode))
            fail(std::string("rx needs a receive mode (RX RTCM or RX RAW), not ") +
                 kModeNames[size_t(inv.settings.mode)]);
        // Applies to the count after normalising, and only when --frames was given; start is not
        // held to it.
        if (inv.stopAtFrames && inv.settings.frameCount == 0)
            fail("rx --frames needs at least 1 frame");
        if (inv.live && !inv.json) fail("rx --live needs --json");
    }
}

}  // namespace

const char* commandName(Command command) { return entryOf(command).name; }

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    Invocation& inv = parsed.invocation;
    bool haveCommand = false;
    std::vector<PendingOption> pending;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            std::string word = args[i];
            // Answers at once: later words are not looked at, and the values of queued options are
            // never checked. An unknown word before it has already ended in a usage error.
            if (word == "--help" || word == "-h") {
                parsed.kind = ParsedCommandLine::Kind::Help;
                return parsed;
            }
            if (word == "--version") {
                parsed.kind = ParsedCommandLine::Kind::Version;
                return parsed;
            }
            // A lone "-" is shorter than two characters and so counts as a plain word, that is, as
            // a command or a file name.
            if (word.size() > 1 && word[0] == '-') {
                std::string value;
                // Only the first '=' separates, so "--out=a=b.txt" gives the value "a=b.txt".
                const size_t eq = word.find('=');
                if (eq != std::string::npos) {
                    value = word.substr(eq + 1);
                    word.resize(eq);
                }
                const OptionEntry* option = findOption(word);
                if (!option) fail("unknown option " + word + " (see --help)");
                // Tests whether '=' was present, not whether the value is empty, so "--out=" does
                // not swallow the next word. Otherwise the next word is taken whatever it looks
                // like, even with a leading dash, and the index moves past it.
                if (option->argument && eq == std::string::npos) {
                    if (i + 1 >= args.size()) fail(word + " needs " + option->argument);
                    value = args[++i];
                } else if (!option->argument && eq != std::string::npos) {
                    fail(word + " takes no value");
                }
                // Queued rather than applied, because the command that decides whether the option
                // is allowed may still follow.
                pending.push_back({option, value});
                continue;
            }
            if (!haveCommand) {
                bool known = false;
                for (const CommandEntry& c : kCommands)
                    if (word == c.name) {
                        inv.command = c.command;
                        known = true;
                    }
                if (!known) fail("unknown command '" + word + "' (see --help)");
                haveCommand = true;
                continue;
            }
            const CommandEntry& entry = entryOf(inv.command);
            // A file already stored means this is a second one. That test relies on empty names
            // being refused just below, so that an empty file field always means none was given.
            if (!entry.argument || !inv.file.empty())
                fail(std::string(entry.name) + " takes no further argument ('" + word + "')");
            if (word.empty()) fail(std::string(entry.name) + ": the file name is empty");
            inv.file = word;
        }
        if (!haveCommand) fail("no command given (see --help)");
        // Setters run in the order typed, so for a repeated option such as --baud the last one
        // wins, while --port collects its values.
        for (const PendingOption& o : pending) {
            if (!(o.option->commands & bit(inv.command)))
                fail(std::string(o.option->name) + " is not an option of " +
                     commandName(inv.command));
            // The inner handler adds the option's name and throws again. The new exception leaves
            // for the outer handler, giving one line such as "--scramble: 'x' is neither on nor
            // off".
            try {
                o.option->set(inv, o.value);
            } catch (const std::invalid_argument& e) {
                fail(std::string(o.option->name) + ": " + e.what());
            }
        }
        checkAfterParsing(inv);
    } catch (const std::invalid_argument& e) {
        // The invocation may be half filled at this point; only the error text is meant to be
        // used.
        parsed.kind = ParsedCommandLine::Kind::UsageError;
        parsed.error = e.what();
        return parsed;
    }
    parsed.kind = ParsedCommandLine::Kind::Run;
    return parsed;
}

namespace {

// A help entry: the name and its argument in a column of 24, then the text wrapped at 80.
std::string helpLine(const char* name, const char* argument, const std::string& help) {
    constexpr size_t kColumn = 24;
    constexpr size_t kWidth = 80;
    std::string text = std::string("  ") + name + (argument ? std::string(" ") + argument : "");
    // A heading of 24 characters or more gets a line of its own. "  --use-data-file on|off" is
    // exactly 24 long, so its text starts on the next line, where a padded one would touch it.
    if (text.size() < kColumn)
        text.resize(kColumn, ' ');
    else
        text += "\n" + std::string(kColumn, ' ');
    // Where the current output line begins, so that text.size() - lineStart is the column reached.
    size_t lineStart = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    size_t at = 0;
    while (at < help.size()) {
        size_t end = help.find(' ', at);
        if (end == std::string::npos) end = help.size();
        const std::string word = help.substr(at, end - at);
        // Nothing follows the indent yet, so the word needs no space before it and is placed here
        // however long it is.
        const bool fresh = text.size() - lineStart == kColumn;
        // The 1 is the space before the word. From column 70 a word of 9 ends at 80 and stays,
        // while one of 10 moves to the next line.
        if (!fresh && text.size() - lineStart + 1 + word.size() > kWidth) {
            text += "\n" + std::string(kColumn, ' ');
            lineStart = text.size() - kColumn;
        } else if (!fresh) {
            text += ' ';
        }
        text += word;
        // Steps over the space; after the last word it lies beyond the end, which stops the loop.
        at = end + 1;
    }
    return text;
}

// With exactly set, only options whose mask equals commands are listed; otherwise any shared bit
// is enough. The exact form puts an option in a single section of the help.
void appendOptions(std::string& text, unsigned commands, bool exactly) {
    for (const OptionEntry& o : options()) {
        if (exactly ? o.commands != commands : !(o.commands & commands)) continue;
        std::string help = o.help;
        if (*o.byDefault) help += std::string(" [default: ") + o.byDefault + "]";
        text += helpLine(o.name, o.argument, help) + "\n";
    }
}

}  // namespace

std::string helpText() {
    std::string text =
        "Usage: zeravel-cli [--port NAME]... [--json] COMMAND [ARGUMENTS] [OPTIONS]\n"
        "   or: zeravel-cli --help | --version\n"
        "Drives KM7316B boards from a shell. With several --port options the command\n"
        "runs on every board at once, one result line per board on stdout. Progress and\n"
        "the boards' reports go to stderr (a bar when stderr is a terminal, plain lines\n"
        "otherwise).\n\n"
        "Commands:\n";
    for (const CommandEntry& c : kCommands) text += helpLine(c.name, c.argument, c.help) + "\n";
    text += "\nOptions of every command:\n";
    appendOptions(text, kAllCommands, true);
    text += "\nSettings of start and rx (the window's fields, defaults and limits; a number\n"
            "beyond its limit is taken as the limit, as the window does):\n";
    // --mode alone has this mask, as stop takes it too, so it needs its own call. An option with a
    // new mask would be absent from the help until a call for that mask is added.
    appendOptions(text, kSettingsCommands | bit(Command::Stop), true);
    appendOptions(text, kSettingsCommands, true);
    text += "\nOptions of rx (it ends at the first of --seconds, --frames and Ctrl-C; Ctrl-C\n"
            "sends Stop and keeps every line received; a line that cannot be written ends\n"
            "the run the same way, with exit code 5). A radio frame is ceil(data length /\n"
            "255) RxData replies in RX RAW; in RX RTCM a reply shorter than 255 bytes ends one.\n"
            "The result gives the frames of the frames set, the delivery ratio, bytes, rates,\n"
            "the longest gap, and in RX RTCM the good RTCM 3 frames by message number and the\n"
            "CRC failures (--json: figures.link):\n";
    appendOptions(text, bit(Command::Rx), true);
    text += "\nOptions of flash:\n";
    appendOptions(text, bit(Command::Flash), true);
    // These numbers are written by hand and must follow ExitCode and exitCodeOf. The last two are
    // 128 plus the signal number: SIGHUP is 1 and SIGTERM is 15.
    text +=
        "\nExit codes (with several boards: the code of the first board, in --port order,\n"
        "that failed):\n"
        "  0    success on every board\n"
        "  1    a board refused or failed: no answer, a wrong answer, a failed load or\n"
        "       flash, a board that does not enter its bootloader, a verification that\n"
        "       does not match\n"
        "  2    usage error: the command line is wrong; nothing was sent\n"
        "  3    port failure: the port does not exist, is in use by another program, is\n"
        "       not permitted, or failed while in use\n"
        "  4    file refused: the file is missing, unreadable, not a regular file,\n"
        "       larger than its kind can need or not what the command takes; nothing\n"
        "       was sent\n"
        "  5    the receive log or the results could not be written (a full disk, a\n"
        "       closed pipe or stdout); the run was stopped, the lines written stay\n"
        "  130  interrupted by Ctrl-C (an rx run ended by Ctrl-C is a success)\n"
        "  129  ended by SIGHUP: the run ends as at Ctrl-C (Stop sent) and says so\n"
        "  143  ended by SIGTERM: the same\n"
        "\nEnvironment:\n"
        "  ZERAVEL_PORTS    the ports that list shows and the first of which is the\n"
        "                   default board (':'-separated; empty for none), as in the\n"
        "                   window, instead of the machine's serial ports\n"
        "  ZERAVEL_PORTS_DIR  unless ZERAVEL_PORTS is set: a folder of links to ports,\n"
        "                   read afresh at each look; a link's name is its port's name\n";
    return text;
}

std::string receiveLogPath(const std::string& out, const std::string& board, bool severalBoards) {
    if (!severalBoards) return out;
    std::string name = board;
    // rfind with position 0 tests for the prefix only, so "/dev/" further inside a name is kept.
    if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
    // Slashes and dots are replaced too, so the name can add neither a folder nor an extension:
    // "/dev/serial/by-id/x" becomes "serial_by-id_x".
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    const size_t slash = out.find_last_of('/');
    const size_t dot = out.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash. In "logs.d/rx" it
    // belongs to the folder, so the name goes at the end: "logs.d/rx-ttyUSB0".
    const size_t at = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                          ? dot
                          : out.size();
    return out.substr(0, at) + "-" + name + out.substr(at);
}
