// zeravel-cli against simulated boards paced like a 115200-baud wire, each km7316b-sim a
// process of its own on its own pty (each board has its own wire).
//   bench_cli flash [runs]    the flash of a 130,560-byte file: 8 boards at once against 1
//                             (wall-time ratio, CPU of zeravel-cli per board)
//   bench_cli load-fi [runs]  load-fi of two blocks of 65535 words against the wire bound
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/fi_wire.h"

// Runs zeravel-cli as a child process against simulator processes and measures the whole command
// in wall time and CPU. main picks one of two benches; both go through runCli, which starts the
// boards, passes their ports to the command, waits for it and collects its JSON lines. Process
// owns each child's pipes and process id, and its end() supplies the exit status and CPU time. The
// order matters: a board's port must be read before the command starts, and the boards are ended
// only after the command.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kBaud = 115200;
constexpr unsigned kWords = 65535;
constexpr size_t kFirmwareBytes = 130560;

// The first field of /proc/loadavg is the 1-minute average; "unknown" stands in when it cannot be
// read.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first.empty() ? "unknown" : first;
}

double cpuSeconds(const struct rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Ended {
    // The raw wait status, to be read with WIFEXITED and its kin. The initial -1 does not count as
    // a normal exit, so a failed wait shows up as a failure.
    int status = -1;
    double cpu = 0;  // user + system seconds of the process
};

// A child with stdin on a pipe (closing it stops km7316b-sim) and stdout on a pipe.
class Process {
public:
    Process(std::vector<std::string> args, const std::string& outFile = std::string()) {
        int in[2], out[2];
        // Close-on-exec keeps these ends out of children started later. If another child held a
        // copy of a board's stdin pipe, closing it here would not give that board end of file. The
        // duplicates made on 0 and 1 below do not carry the flag.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) std::exit(2);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        if (outFile.empty())
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        else
            posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        // The pointers lead into args, the constructor's own copy, which lives until the spawn has
        // returned. The list must end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", args[0].c_str());
            std::exit(2);
        }
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    // Only a child not yet waited for is killed; end() sets pid_ to -1, so a process id that may
    // since have been reused gets no signal.
    ~Process() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            end();
        }
        if (out_ >= 0) ::close(out_);
    }
    std::string readLine() {
        std::string line;
        char c;
        // The 10 s limit applies to each byte, not to the line. On a timeout or end of file the
        // caller gets what has arrived so far, perhaps an empty string. Reading single bytes
        // leaves whatever follows the newline in the pipe.
        pollfd p{out_, POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Closes its stdin and waits for its end.
    Ended end() {
        // Closing comes before waiting, since a simulator runs until its stdin closes. A second
        // call finds both members at -1 and returns a default Ended.
        if (in_ >= 0) ::close(in_);
        in_ = -1;
        Ended e;
        struct rusage usage {};
        if (pid_ > 0 && ::wait4(pid_, &e.status, 0, &usage) == pid_) e.cpu = cpuSeconds(usage);
        pid_ = -1;
        return e;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

std::unique_ptr<Process> startBoard(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {KM7316B_SIM_EXE, "--baud", std::to_string(kBaud)};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(args);
}

// A figure of zeravel-cli's JSON line: the number after "name":.
double jsonNumber(const std::string& line, const std::string& name) {
    // at is the opening quote, and the 3 covers two quotes and the colon: with "seconds":1.5 at
    // index 10, the number starts at 10 + 7 + 3 = 20. A missing name gives -1.
    const size_t at = line.find("\"" + name + "\":");
    return at == std::string::npos ? -1 : std::atof(line.c_str() + at + name.size() + 3);
}

struct CliRun {
    double wall = 0;
    double cpu = 0;
    double boardsCpu = 0;
    std::vector<std::string> lines;
};

CliRun runCli(unsigned boards, const std::vector<std::string>& command, const std::string& dir) {
    std::vector<std::unique_ptr<Process>> sims;
    std::vector<std::string> args = {ZERAVEL_CLI_EXE, "--json"};
    for (unsigned i = 0; i < boards; ++i) {
        sims.push_back(startBoard());
        args.push_back("--port");
        // Waits until the board has printed its port, so board start-up stays outside the timed
        // part.
        args.push_back(sims.back()->readLine());
    }
    args.insert(args.end(), command.begin(), command.end());
    const std::string out = dir + "/cli.out";
    const auto start = Clock::now();
    // The output goes to a file because end() waits without reading; a filled pipe would block the
    // command forever.
    Process cli(args, out);
    const Ended e = cli.end();
    CliRun run;
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpu = e.cpu;
    // The wall time is already taken, so stopping the boards does not add to it.
    for (auto& s : sims) run.boardsCpu += s->end().cpu;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    // A run counts only with exit status 0 and exactly one line per board. Callers rely on this
    // when they index or average the lines.
    if (!WIFEXITED(e.status) || WEXITSTATUS(e.status) != 0 || run.lines.size() != boards) {
        std::fprintf(stderr, "zeravel-cli failed:\n");
        for (const std::string& l : run.lines) std::fprintf(stderr, "%s\n", l.c_str());
        std::exit(1);
    }
    return run;
}

int benchFlash(int runs, const std::string& dir) {
    const std::string file = dir + "/km7316b_F03.01.02.bin";
    {
        // The enclosing block closes the stream, so the file is complete before the command opens
        // it.
        std::ofstream f(file, std::ios::binary);
        for (size_t i = 0; i < kFirmwareBytes; ++i) f.put(char((i * 131 + 7) & 0xFF));
    }
    std::printf("flash of a %zu-byte file (255 blocks) at %u baud: the whole command (VERSION, "
                "RE-FLASH, bootloader, flash, script, VERSION, CRC); load %s\n",
                kFirmwareBytes, kBaud, loadAverage().c_str());
    double wall[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        // Index 0 holds the single board and index 1 the eight, the order the final ratio depends
        // on.
        const unsigned boards = which == 0 ? 1 : 8;
        double cpu = 0, simCpu = 0, flashSeconds = 0, best = 1e9, worst = 0;
        for (int r = 0; r < runs; ++r) {
            const CliRun run = runCli(boards, {"flash", file}, dir);
            wall[which] += run.wall / runs;
            best = run.wall < best ? run.wall : best;
            worst = run.wall > worst ? run.wall : worst;
            cpu += run.cpu / runs;
            simCpu += run.boardsCpu / runs;
            for (const std::string& l : run.lines) flashSeconds += jsonNumber(l, "seconds");
        }
        // The sum holds one figure per board and run: 3 runs of 8 boards add 24 figures, hence the
        // division by 24.
        flashSeconds /= double(runs) * boards;
        std::printf("%u board%s: wall %.3f s mean of %d (best %.3f, worst %.3f); flash part %.3f s "
                    "a board; zeravel-cli CPU %.3f s = %.3f s a board; simulators' CPU %.3f s a "
                    "board; load %s\n",
                    boards, boards == 1 ? "" : "s", wall[which], runs, best, worst, flashSeconds,
                    cpu, cpu / boards, simCpu / boards, loadAverage().c_str());
    }
    // 1.0 would mean that eight boards take no longer than one.
    std::printf("wall-time ratio, 8 boards / 1 board: %.4f\n", wall[1] / wall[0]);
    return 0;
}

int benchLoadFi(int runs, const std::string& dir) {
    Process writer({KM7316B_SIM_EXE, "--write-samples", dir, "--fi-words", std::to_string(kWords)});
    const std::string image = writer.readLine();
    // Waits for the writer to exit, so the samples are finished before the first upload.
    writer.end();
    const WireCount wire = wireOf(kWords);
    const double bound = double(wire.bytes) * 10.0 / kBaud;
    std::printf("load-fi of two blocks of %u words: %llu exchanges, %llu bytes on the wire, bound "
                "%.3f s at %u baud; load %s\n",
                kWords, wire.exchanges, wire.bytes, bound, kBaud, loadAverage().c_str());
    double upload = 0, wall = 0, cpu = 0, best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const CliRun run = runCli(1, {"load-fi", image}, dir);
        // Index 0 exists because runCli ends the process unless one board gave one line.
        const double s = jsonNumber(run.lines[0], "seconds");
        std::printf("  run %d: request to FILoaded %.3f s (bound / time %.4f); whole command "
                    "%.3f s; zeravel-cli CPU %.3f s; load %s\n",
                    r + 1, s, bound / s, run.wall, run.cpu, loadAverage().c_str());
        upload += s / runs;
        wall += run.wall / runs;
        cpu += run.cpu / runs;
        best = s < best ? s : best;
    }
    std::printf("mean of %d: request to FILoaded %.3f s, bound / mean %.4f (best %.4f); whole "
                "command %.3f s, bound / that %.4f; zeravel-cli CPU %.3f s\n",
                runs, upload, bound / upload, bound / best, wall, bound / wall, cpu);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 3;
    if (what != "flash" && what != "load-fi") {
        std::fprintf(stderr, "usage: bench_cli flash|load-fi [runs]\n");
        return 2;
    }
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("bench-cli-" + std::to_string(getpid())))
                                .string();
    std::filesystem::create_directories(dir);
    const int status = what == "flash" ? benchFlash(runs, dir) : benchLoadFi(runs, dir);
    std::filesystem::remove_all(dir);
    return status;
}
