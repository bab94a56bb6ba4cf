// zeravel-cli: the board from a shell, and many boards at once (one thread per board).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_code.h"
#include "cli/invocation.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "core/link/io_device.h"
#include "zeravel_version.h"

namespace {

std::atomic<bool> interrupted{false};

// The first Ctrl-C asks every board to finish (a receive run sends Stop); a second one ends
// the program at once.
extern "C" void onInterrupt(int) {
    if (interrupted.exchange(true)) _exit(kExitInterrupted);
}

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void printLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
}

int listPorts(const Invocation& inv) {
    const std::vector<PortEntry> ports = findSerialDevices();
    if (ports.empty()) std::fprintf(stderr, "No KM7316B devices found!\n");
    for (const PortEntry& p : ports) {
        if (inv.json) {
            JsonObject line;
            line.add("command", "list")
                .add("port", p.port)
                .add("description", p.description)
                .add("hardware_id", p.hardwareId);
            printLine(line.str());
        } else {
            printLine(p.port + "\t" + p.description + "\t" + p.hardwareId);
        }
    }
    return kExitOk;
}

void printResults(const Invocation& inv, const std::vector<BoardResult>& results) {
    for (const BoardResult& r : results)
        printLine(inv.json ? jsonResultLine(inv.command, r) : textResultLine(r));
    std::fflush(stdout);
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
    printResults(inv, results);
    return kExitFileRefused;
}

int runOnBoards(const Invocation& inv) {
    const bool several = inv.ports.size() > 1;
    ProgressDisplay display(stderr, isatty(STDERR_FILENO) != 0, inv.ports);
    std::vector<BoardResult> results(inv.ports.size());
    for (const std::string& line : fileAnnouncement(inv))
        for (size_t i = 0; i < inv.ports.size(); ++i) display.note(i, line);
    const auto runOne = [&](size_t i) {
        results[i] = runOnBoard(inv, inv.ports[i], i, several, display, interrupted);
    };
    if (several) {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < inv.ports.size(); ++i) threads.emplace_back(runOne, i);
        for (std::thread& t : threads) t.join();
    } else {
        runOne(0);
    }
    display.finish();
    printResults(inv, results);
    // Ctrl-C ending a receive run is how an open-ended run is meant to stop.
    std::vector<Verdict> verdicts;
    for (const BoardResult& r : results) verdicts.push_back(r.verdict);
    return combinedExitCode(verdicts);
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
    if (inv.ports.empty()) {
        // As the window: the first port listed is the board's.
        const std::vector<PortEntry> ports = findSerialDevices();
        if (ports.empty()) {
            std::fprintf(stderr, "zeravel-cli: No KM7316B devices found! Name the board's "
                                 "port with --port.\n");
            return kExitPortFailure;
        }
        inv.ports.push_back(ports.front().port);
    }
    if (const auto why = refuseFile(inv)) return refuse(inv, *why);
    catchInterrupts();
    return runOnBoards(inv);
}
