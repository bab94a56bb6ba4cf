// Soak: a long receive run through the real window, watched from outside. Runs bench_rx_window
// (the application's RtcmApp and TopFrame with a scripted operator, km7316b-sim streaming
// RxData back to back at the 115200 wire rate) as a child for --seconds, samples the child's
// resident memory and the growth of its rx_log.txt every second, and prints a table of samples,
// the memory growth per megabyte received, and the child's own figures (share of a core,
// schedule lag, whether rx_log.txt equals what the simulator sent). It passes only when
// rx_log.txt is equal and the schedule lag is 0: a wait of the simulator on a full pty is time a
// real wire would have lost bytes.
//
// Usage: bench_soak [--seconds S] [--every S] [--bench PATH]   (under X, like bench_rx_window)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of a process in KiB, 0 when it has gone.
unsigned long long residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

unsigned long long fileSize(const std::string& path) {
    std::error_code ignored;
    const auto size = std::filesystem::file_size(path, ignored);
    return ignored ? 0 : size;
}

// Payload bytes that a receive log of `size` characters holds: each byte is "0x%02X, " and each
// frame of `frameBytes` bytes ends with a line feed.
double payloadBytes(unsigned long long size, unsigned frameBytes) {
    return double(size) * frameBytes / (6.0 * frameBytes + 1.0);
}

struct Sample {
    double seconds;
    unsigned long long rssKiB;
    unsigned long long rxLog;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 600, every = 60;
    std::string bench = BENCH_RX_WINDOW_EXE;
    const unsigned frameBytes = 255;
    const unsigned baud = 115200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--seconds") seconds = std::stod(value);
        else if (name == "--every") every = std::stod(value);
        else if (name == "--bench") bench = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }

    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string secondsText = std::to_string(int(seconds));
    std::vector<std::string> args = {bench, "--seconds", secondsText, "--frame-bytes",
                                     std::to_string(frameBytes), "--baud", std::to_string(baud)};
    std::vector<char*> argvChild;
    for (auto& a : args) argvChild.push_back(a.data());
    argvChild.push_back(nullptr);
    pid_t pid = -1;
    double loadAtStart = 0;
    getloadavg(&loadAtStart, 1);
    if (posix_spawn(&pid, bench.c_str(), &actions, nullptr, argvChild.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", bench.c_str());
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // The child works in its own scratch folder, named after its process id.
    const std::string rxLog =
        (std::filesystem::temp_directory_path() / ("bench-rx-" + std::to_string(pid)) / "rx_log.txt").string();
    std::vector<Sample> samples;
    const auto start = Clock::now();
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        const auto rss = residentKiB(pid);
        if (rss != 0) samples.push_back({now, rss, fileSize(rxLog)});
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::string childOut;
    char chunk[4096];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) childOut.append(chunk, size_t(got));
    close(out[0]);
    double loadAtEnd = 0;
    getloadavg(&loadAtEnd, 1);

    // From the first sample with data to the last before the receive log stopped growing.
    size_t first = 0, last = 0;
    while (first < samples.size() && samples[first].rxLog == 0) ++first;
    for (size_t i = first; i < samples.size(); ++i)
        if (samples[i].rxLog > samples[last].rxLog || last < first) last = i;
    if (first >= samples.size() || last <= first) {
        std::printf("no data was received\n%s", childOut.c_str());
        return 1;
    }
    const Sample& a = samples[first];
    const Sample& b = samples[last];
    const double mb = (payloadBytes(b.rxLog, frameBytes) - payloadBytes(a.rxLog, frameBytes)) / 1e6;
    const double growthMiB = (double(b.rssKiB) - double(a.rssKiB)) / 1024.0;

    std::printf("Soak: %s for %d s; machine load %.2f at the start, %.2f at the end\n", bench.c_str(),
                int(seconds), loadAtStart, loadAtEnd);
    std::printf("  %8s %12s %14s %16s\n", "time s", "RSS MiB", "rx_log MB", "payload MB");
    double nextRow = 0;
    for (size_t i = first; i <= last; ++i) {
        if (samples[i].seconds - a.seconds < nextRow && i != last) continue;
        nextRow += every;
        std::printf("  %8.0f %12.1f %14.2f %16.3f\n", samples[i].seconds - a.seconds,
                    samples[i].rssKiB / 1024.0, samples[i].rxLog / 1e6,
                    payloadBytes(samples[i].rxLog, frameBytes) / 1e6);
    }
    std::printf("  resident memory: %.1f MiB when data began, %.1f MiB after %.0f s of data: "
                "%+.1f MiB for %.3f MB of payload = %.2f MiB per MB received\n",
                a.rssKiB / 1024.0, b.rssKiB / 1024.0, b.seconds - a.seconds, growthMiB, mb,
                growthMiB / mb);
    std::printf("  payload in rx_log.txt: %.0f bytes (%llu characters)\n",
                payloadBytes(b.rxLog, frameBytes), b.rxLog);
    std::printf("--- bench_rx_window ---\n%s", childOut.c_str());
    // The simulator's own figures, as its summary line gives them.
    double lagMax = 0, lagTotal = 0;
    unsigned long long waits = 0;
    const char* lag = std::strstr(childOut.c_str(), "lag max");
    const bool lagRead = lag && std::sscanf(lag, "lag max %lf ms total %lf ms in %llu waits",
                                            &lagMax, &lagTotal, &waits) == 3;
    const bool equal = childOut.find("rx_log.txt: ") != std::string::npos &&
                       childOut.find(", equal to the simulator's RxData") != std::string::npos;
    std::printf("--- result ---\n");
    if (!lagRead)
        std::printf("  FAIL: no schedule lag in the simulator's figures\n");
    else if (waits == 0)
        std::printf("  schedule lag 0: the host always read in time, a real wire would have lost "
                    "nothing\n");
    else
        std::printf("  FAIL: schedule lag %.1f ms in %llu waits (longest %.1f ms): a real wire "
                    "would have lost about %.0f bytes\n",
                    lagTotal, waits, lagMax, lagTotal / 1000.0 * baud / 10.0);
    std::printf("  rx_log.txt %s the RxData the simulator sent\n",
                equal ? "holds exactly" : "FAIL: does not hold");
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && lagRead && waits == 0 && equal;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        std::printf("  bench_rx_window failed (status %d)\n", status);
    std::printf("  %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
