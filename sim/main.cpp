// km7316b-sim: the simulated board as a program. Prints the pty path as its first line, then
// serves until its standard input ends or it is told to stop (SIGINT, SIGTERM, SIGHUP).
// SIGUSR1 pulls the board out, SIGUSR2 plugs it back in (see --help).
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/samples.h"

namespace {

// Turns command-line words into settings, then either prints the help, writes sample files or runs
// a simulated board until told to stop. Each option is a row in one table, which the parser looks
// up and the help printer lists; a row's setter writes into a Cli that main acts on only once all
// words are parsed, so options may come in any order. While serving, the main thread sleeps in
// poll, taking signals as readable data from a descriptor, next to standard input. Errors travel
// as exceptions up to main, which prints them and returns 2.
struct Cli {
    sim::Options board;
    // Empty means no samples are asked for; main tests this to choose between writing files and
    // serving.
    std::string samplesDir;
    std::string link;
    bool unplugged = false;
    // This and dataValues are read only when samples are written; serving ignores them.
    unsigned fiWords = sim::kDefaultFiWords;
    unsigned dataValues = sim::kDefaultDataValues;
    bool help = false;
};

// Base 0 lets strtoull choose the radix from the prefix: "16" and "0x10" both give 16, and "010"
// gives 8. Throws when the text is not wholly a number or exceeds max.
unsigned long long number(const std::string& text, unsigned long long max) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Empty text needs its own test because strtoull would return 0 with end on the terminator. So
    // does a leading minus: strtoull accepts "-1" and wraps it to the largest value, which would
    // pass where max is ~0ull, as for --seed. The test on *end refuses trailing characters, as in
    // "12ab".
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v > max)
        throw std::runtime_error("'" + text + "' is not a number from 0 to " + std::to_string(max));
    return v;
}

// Reads three hexadecimal fields of at most two characters each, so "03.01.02" and "3.1.2" give
// the same version.
sim::FirmwareVersion version(const std::string& text) {
    unsigned kind, major, minor;
    char extra;
    // The extra %c is there to catch trailing text: "03.01.02" converts three items, while
    // "03.01.023" converts a fourth, the last 3, and is refused. Fewer than three means a field or
    // dot is missing.
    if (std::sscanf(text.c_str(), "%2x.%2x.%2x%c", &kind, &major, &minor, &extra) != 3)
        throw std::runtime_error("'" + text + "' is not a version KK.MM.NN (hexadecimal)");
    return {uint8_t(kind), uint8_t(major), uint8_t(minor)};
}

// Reads the whole file into memory; an empty file gives an empty vector, not an error.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CliOption {
    const char* name;
    const char* arg;  // null for a flag
    // Text for the help only. The value in force comes from the initialisers of Cli and its board
    // options, so a changed default must be changed in both places. Empty prints no default; null
    // is not allowed, since printHelp dereferences it.
    const char* byDefault;
    const char* help;
    // Receives an empty string for a flag. It may throw std::runtime_error, to which parse adds
    // the option's name.
    std::function<void(Cli&, const std::string&)> set;
};

const std::vector<CliOption>& cliOptions() {
    using S = std::string;
    // Built on the first call and kept for the life of the program, so parse can hold pointers to
    // its rows. Row order is the order in the help. The limit given to number() must fit the type
    // it is then cast to, as 255 does for uint8_t; a larger one would let values be cut silently.
    static const std::vector<CliOption> all = {
        {"--baud", "N", "0", "pace both directions like an N-baud 8N1 wire (0: no pacing)",
         [](Cli& c, const S& v) { c.board.baud = unsigned(number(v, 10000000)); }},
        {"--rx-wire", nullptr, "off", "demo data back to back at the wire rate, not the over-the-air rate",
         [](Cli& c, const S&) { c.board.rxWire = true; }},
        {"--reply-delay-ms", "N", "0", "hold every answer N ms before the host sees it (a USB adapter's latency timer)",
         [](Cli& c, const S& v) { c.board.replyDelayMs = unsigned(number(v, 60000)); }},
        {"--device-kind", "N", "8", "byte 0 of WhoAreYouAck (8 is a KM7316B)",
         [](Cli& c, const S& v) { c.board.deviceKind = uint8_t(number(v, 255)); }},
        {"--firmware-version", "KK.MM.NN", "03.01.02", "kind and version of the script handler",
         [](Cli& c, const S& v) { c.board.script = version(v); }},
        {"--boot-version", "KK.MM.NN", "01.00.04", "kind and version of the bootloader",
         [](Cli& c, const S& v) { c.board.boot = version(v); }},
        {"--bootloader", nullptr, "off", "start in the bootloader instead of the script handler",
         [](Cli& c, const S&) { c.board.startInBootloader = true; }},
        {"--firmware-file", "FILE", "built-in 3072 bytes", "the flashed image that CrcReq covers",
         [](Cli& c, const S& v) { c.board.firmware = fileBytes(v); }},
        {"--product-code", "N", "0x7316", "product code in FIProdCodeAck",
         [](Cli& c, const S& v) { c.board.productCode = uint16_t(number(v, 0xFFFF)); }},
        {"--fi-version", "N", "0x0103", "Function Image version in FIProdCodeAck",
         [](Cli& c, const S& v) { c.board.fiVersion = uint16_t(number(v, 0xFFFF)); }},
        {"--seed", "N", "1", "seed of the received demo data (each StartDemo starts it anew)",
         [](Cli& c, const S& v) { c.board.seed = number(v, ~0ull); }},
        {"--trace", "FILE", "none", "write one line per unit on the link: H>B or B>H, then hex bytes",
         [](Cli& c, const S& v) { c.board.tracePath = v; }},
        {"--silent-after", "N", "off", "fault: answer nothing after the Nth request",
         [](Cli& c, const S& v) { c.board.silentAfter = long(number(v, 1ull << 40)); }},
        {"--wrong-ack", "CODE", "off", "fault: answer request CODE with code CODE+2",
         [](Cli& c, const S& v) { c.board.wrongAck = int(number(v, 255)); }},
        {"--garbage", "N", "0", "fault: N noise bytes (never 7E) before every frame sent",
         [](Cli& c, const S& v) { c.board.garbage = unsigned(number(v, 4096)); }},
        {"--split-ms", "MS", "0", "fault: send every frame in three writes, MS ms apart",
         [](Cli& c, const S& v) { c.board.splitMs = unsigned(number(v, 60000)); }},
        {"--hangup-after", "N", "off", "fault: close the pty master after N bytes sent",
         [](Cli& c, const S& v) { c.board.hangupAfter = long(number(v, 1ull << 40)); }},
        {"--fi-fail", nullptr, "off", "fault: FILoadFailed even when the checksums match",
         [](Cli& c, const S&) { c.board.fiFail = true; }},
        {"--data-fail", nullptr, "off", "fault: DataLoadFailed instead of DataLoaded",
         [](Cli& c, const S&) { c.board.dataFail = true; }},
        {"--bad-ready", nullptr, "off", "fault: the bootloader sends 0x11 instead of FlashReady (0x12)",
         [](Cli& c, const S&) { c.board.badReady = true; }},
        {"--flash-silent-after", "K", "off", "fault: the bootloader goes silent after K blocks",
         [](Cli& c, const S& v) { c.board.flashSilentAfter = long(number(v, 255)); }},
        {"--stale", "N", "0", "fault: N stale 0x12 bytes, unasked, on entering the bootloader",
         [](Cli& c, const S& v) { c.board.stale = unsigned(number(v, 4096)); }},
        {"--late-dup-ack", nullptr, "off", "fault: each acknowledgement again, after the upload",
         [](Cli& c, const S&) { c.board.lateDupAck = true; }},
        {"--rtcm", nullptr, "off", "in RX RTCM send RTCM 3 frames (1005, 1077, 1087, 1230 in turn, "
         "one a radio frame) instead of invented data",
         [](Cli& c, const S&) { c.board.rtcm = true; }},
        {"--corrupt-every", "K", "off", "fault: with --rtcm, every Kth frame goes out with a wrong CRC",
         [](Cli& c, const S& v) { c.board.corruptEvery = unsigned(number(v, 65535)); }},
        {"--drop-every", "K", "off", "fault: in a receive mode every Kth radio frame is lost on the air",
         [](Cli& c, const S& v) { c.board.dropEvery = unsigned(number(v, 65535)); }},
        {"--link", "PATH", "none",
         "make PATH a link to the pty while the board is plugged in, as /dev/serial/by-id does "
         "(for ZERAVEL_PORTS_DIR); removed at exit",
         [](Cli& c, const S& v) { c.link = v; }},
        {"--unplugged", nullptr, "off", "start pulled out: no link until SIGUSR2",
         [](Cli& c, const S&) { c.unplugged = true; }},
        {"--write-samples", "DIR", "",
         "write sample_fi.h, sample_data.txt, km7316b_F03.01.02.bin into DIR (made when missing), "
         "print their paths and exit",
         [](Cli& c, const S& v) { c.samplesDir = v; }},
        {"--fi-words", "N", "300", "with --write-samples: words in each Function Image block (up to 65535)",
         [](Cli& c, const S& v) { c.fiWords = unsigned(number(v, sim::kMaxFiWords)); }},
        {"--data-values", "N", "300", "with --write-samples: values in the data file",
         [](Cli& c, const S& v) { c.dataValues = unsigned(number(v, 1000000)); }},
        {"--help", nullptr, "", "show this help and exit", [](Cli& c, const S&) { c.help = true; }},
    };
    return all;
}

// Accepts "--baud 9600" and "--baud=9600" alike. A repeated option runs its setter again, so the
// last value wins.
Cli parse(int argc, char** argv) {
    Cli cli;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i], value;
        // Only the first equals sign splits, so "--link=/tmp/a=b" gives the value "/tmp/a=b".
        size_t eq = word.find('=');
        if (eq != std::string::npos) {
            value = word.substr(eq + 1);
            word.resize(eq);
        }
        const CliOption* option = nullptr;
        for (const CliOption& s : cliOptions())
            if (word == s.name) option = &s;
        if (!option) throw std::runtime_error("unknown option " + word);
        // The test is on the equals sign, not on an empty value, so "--link=" passes an empty
        // string instead of swallowing the next word.
        if (option->arg && eq == std::string::npos) {
            if (i + 1 >= argc) throw std::runtime_error(word + " needs " + option->arg);
            // The next word is taken whatever it looks like, even if it begins with dashes.
            value = argv[++i];
        } else if (!option->arg && eq != std::string::npos) {
            throw std::runtime_error(word + " takes no value");
        }
        // Puts the option's name in front, giving for instance "--baud: 'x' is not a number from 0
        // to 10000000".
        try {
            option->set(cli, value);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(word + ": " + e.what());
        }
    }
    return cli;
}

void printHelp() {
    std::printf(
        "Usage: km7316b-sim [OPTION...]\n"
        "Simulated KM7316B board on a pseudo-terminal. Prints the device path as its first line,\n"
        "then serves until standard input ends (when it is a pipe, socket or terminal) or until\n"
        "SIGINT, SIGTERM or SIGHUP. Figures (bytes sent, RxData payload, lag) go to stderr at exit.\n"
        "SIGUSR1 pulls the board out: the --link goes and the pty hangs up. SIGUSR2 plugs it in:\n"
        "after a pull on a new pty (another socket), the board restarted, whose path is printed\n"
        "as a new line; then the --link is made to it.\n\n");
    for (const CliOption& s : cliOptions()) {
        std::string left = std::string(s.name) + (s.arg ? std::string(" ") + s.arg : "");
        std::printf("  %-28s %s", left.c_str(), s.help);
        if (*s.byDefault) std::printf(" [default: %s]", s.byDefault);
        std::printf("\n");
    }
}

// Serves until stdin ends or a stop signal comes. Returns the exit status.
int serve(const sim::Options& options, const std::string& link, bool unplugged) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&stopSignals, sig);
    // Blocked before the board's thread starts, so only the signalfd below receives them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a pipe whose reader has gone then fails with an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    int sigFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    sim::Board board(options);
    board.start();
    if (unplugged) board.pull();
    else if (!link.empty()) board.plug(link);
    std::printf("%s\n", board.path().c_str());
    // Stdout is fully buffered when it is a pipe, so without the flush a program waiting for the
    // path would wait forever.
    std::fflush(stdout);

    struct stat st {};
    // Only a pipe, socket or terminal is watched. A regular file or /dev/null would report end of
    // input and stop the simulator at once; a closed stdin fails fstat and is not watched either.
    bool watchStdin = fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(0));
    for (;;) {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, watchStdin ? 2 : 1, -1);
        // An interrupted wait is no reason to stop; other poll errors leave the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (fds[0].revents) {
            signalfd_siginfo info{};
            // Takes one signal per pass; if others are pending, the next poll returns at once.
            // Repeats of the same signal merge while pending, so two quick SIGUSR1 may arrive as
            // one.
            if (read(sigFd, &info, sizeof info) != ssize_t(sizeof info)) break;
            if (info.ssi_signo == SIGUSR1) {
                board.pull();
            } else if (info.ssi_signo == SIGUSR2) {
                // Asked before plug, because the answer afterwards would no longer tell whether
                // the board had been out. It decides whether a path line is printed: SIGUSR2 to a
                // board already plugged in prints none.
                const bool moved = board.pulled();
                try {
                    board.plug(link);
                } catch (const std::exception& e) {
                    // A failed plug is reported and serving goes on, so SIGUSR2 can be sent again.
                    std::fprintf(stderr, "km7316b-sim: %s\n", e.what());
                }
                if (moved) std::printf("%s\n", board.path().c_str());
                std::fflush(stdout);
            } else {
                // SIGINT, SIGTERM and SIGHUP end the loop, and so reach the stop and summary
                // below.
                break;
            }
            // Polls again before looking at stdin, so signals go first; unread input stays
            // readable for the next pass.
            continue;
        }
        if (fds[1].revents) {
            char buf[256];
            ssize_t r = read(0, buf, sizeof buf);
            // What was read is thrown away: stdin matters only for its end. A read of 0 is that
            // end, also when poll reported a hang-up.
            if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) break;
        }
    }
    board.stop();
    std::fprintf(stderr, "km7316b-sim: %s\n", board.summary().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Cli cli = parse(argc, argv);
        // Help comes before samples and serving, but a bad option anywhere on the line has already
        // thrown in parse.
        if (cli.help) {
            printHelp();
            return 0;
        }
        if (!cli.samplesDir.empty()) {
            sim::SamplePaths p = sim::writeSamples(cli.samplesDir, cli.fiWords, cli.dataValues);
            std::printf("%s\n%s\n%s\n", p.functionImage.c_str(), p.dataFile.c_str(), p.firmware.c_str());
            return 0;
        }
        cli.board.traceLinesKept = 0;  // the trace file is the record here
        return serve(cli.board, cli.link, cli.unplugged);
    } catch (const std::exception& e) {
        // Goes to stderr, leaving stdout to the paths that a calling program reads.
        std::fprintf(stderr, "km7316b-sim: %s (see --help)\n", e.what());
        return 2;
    }
}
