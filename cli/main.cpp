// zeravel-cli: the board from a shell, and many boards at once (one thread per board).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "core/protocol/board_session.h"
#include "core/protocol/ports.h"
#include "core/transfer/binary_file.h"
#include "zeravel_version.h"

namespace {

Interruption interruption;

// The first Ctrl-C (or SIGTERM, SIGHUP) asks every board to finish (a receive run sends Stop);
// a second one ends the program at once, leaving its ports openable by the next program.
extern "C" void onInterrupt(int sig) {
    int none = 0;
    interruption.signal.compare_exchange_strong(none, sig);
    if (interruption.requested.exchange(true)) {
        BoardSession::releasePortsForExit();
        _exit(128 + sig);
    }
}

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    // A closed pipe is a failed write, said as one, not a silent end.
    signal(SIGPIPE, SIG_IGN);
}

void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

// After the last line of results: lost results are a failure of the run, said on stderr.
int resultsWritten(int code) {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    const int error = errno;
    std::fprintf(stderr, "zeravel-cli: could not write the results to stdout: %s\n",
                 error != 0 ? std::strerror(error) : "the write failed");
    return kExitWriteFailed;
}

// One line a port: what it shows (name and what it is), VID:PID, serial number, and the
// stable name --port also takes; tab-separated, empty fields kept.
int listPorts(const Invocation& inv) {
    const std::vector<PortEntry> ports = findSerialDevices();
    if (ports.empty()) std::fprintf(stderr, "No KM7316B devices found!\n");
    for (const PortEntry& p : ports) {
        if (inv.json) {
            JsonObject line;
            line.add("command", "list")
                .add("port", p.port)
                .add("name", p.name)
                .add("description", p.description)
                .add("vid_pid", p.usbIds())
                .add("serial", p.serialNumber)
                .add("identity", p.identity)
                .add("hardware_id", p.hardwareId);
            printLine(line.str());
        } else {
            printLine(p.label() + "\t" + p.usbIds() + "\t" + p.serialNumber + "\t" + p.identity);
        }
    }
    return resultsWritten(kExitOk);
}

// The result lines; `code` when they were written, else kExitWriteFailed.
int printResults(const Invocation& inv, const std::vector<BoardResult>& results, int code) {
    for (const BoardResult& r : results)
        printLine(inv.json ? jsonResultLine(inv.command, r) : textResultLine(r));
    return resultsWritten(code);
}

// Nothing is sent when the file is refused: one line per board says so.
int refuse(const Invocation& inv, const std::string& why) {
    std::vector<BoardResult> results;
    for (const std::string& board : inv.ports) {
        BoardResult r;
        r.board = board;
        r.verdict = Verdict::FileRefused;
        r.message = why;
        results.push_back(std::move(r));
    }
    return printResults(inv, results, kExitFileRefused);
}

int runOnBoards(const Invocation& inv, const BinaryFile& firmware) {
    const bool several = inv.ports.size() > 1;
    ProgressDisplay display(stderr, isatty(STDERR_FILENO) != 0, inv.ports);
    std::vector<BoardResult> results(inv.ports.size());
    for (const std::string& line : fileAnnouncement(inv))
        for (size_t i = 0; i < inv.ports.size(); ++i) display.note(i, line);
    const auto runOne = [&](size_t i) {
        results[i] = runOnBoard(inv, firmware, inv.ports[i], i, several, display, interruption);
    };
    if (several) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < inv.ports.size(); ++i) threads.emplace_back(runOne, i);
        for (std::thread& t : threads) t.join();
    } else {
        runOne(0);
    }
    display.finish();
    // Ctrl-C ending a receive run is how an open-ended run is meant to stop.
    std::vector<Verdict> verdicts;
    for (const BoardResult& r : results) verdicts.push_back(r.verdict);
    return printResults(inv, results, combinedExitCode(verdicts, interruption.signal));
}

}  // namespace

int main(int argc, char** argv) {
    // Board texts are decoded in the user's encoding, as in the window; numbers stay "C".
    std::setlocale(LC_CTYPE, "");
    const ParsedCommandLine parsed =
        parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.kind == ParsedCommandLine::Kind::Help) {
        std::fputs(helpText().c_str(), stdout);
        return kExitOk;
    }
    if (parsed.kind == ParsedCommandLine::Kind::Version) {
        std::puts("zeravel-cli " ZERAVEL_VERSION);
        return kExitOk;
    }
    if (parsed.kind == ParsedCommandLine::Kind::UsageError) {
        std::fprintf(stderr, "zeravel-cli: %s\n", parsed.error.c_str());
        return kExitUsage;
    }
    Invocation inv = parsed.invocation;
    if (inv.command == Command::List) return listPorts(inv);
    const std::vector<PortEntry> ports = findSerialDevices();
    // A stable name (or a listed port's short name) stands for its port.
    for (std::string& port : inv.ports) port = portForName(port, ports);
    if (inv.ports.empty()) {
        // As the window: the first port listed is the board's.
        if (ports.empty()) {
            std::fprintf(stderr, "zeravel-cli: No KM7316B devices found! Name the board's "
                                 "port with --port.\n");
            return kExitPortFailure;
        }
        inv.ports.push_back(ports.front().port);
    }
    // Taken before the file is read: a signal then still ends the run as one.
    catchInterrupts();
    BinaryFile firmware;
    if (const auto why = refuseFile(inv, firmware)) return refuse(inv, *why);
    return runOnBoards(inv, firmware);
}
