// zeravel-cli as a program against km7316b-sim as a program: a scratch folder, the simulated
// board on its pty with a trace, and the command line run as a child process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace clitest {

// A scratch folder, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes `content` into the file `name` in this folder and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
std::vector<std::string> fileLines(const std::string& path);

// km7316b-sim with `options` and --trace into `traceFile`; stopped (its stdin closed) at the
// end of the scope.
class SimBoard {
public:
    SimBoard(const std::string& traceFile, const std::vector<std::string>& options = {});
    ~SimBoard();
    SimBoard(const SimBoard&) = delete;
    SimBoard& operator=(const SimBoard&) = delete;
    const std::string& path() const { return path_; }
    // SIGUSR1 pulls it out, SIGUSR2 plugs it back in.
    void signal(int sig);
    // Stops the board, so that its trace is complete, and returns the trace's lines.
    std::vector<std::string> trace();
    // Stops the board and returns the figures it printed at exit (its stderr).
    std::string summary();

private:
    void stop();
    int pid_ = -1;
    int stdin_ = -1;
    std::string path_;
    std::string traceFile_;
};

struct Result {
    bool exited = false;
    int code = -1;
    std::string out;
    std::string err;
};

// A program started with its output going to files; killed if still running at the end.
class Child {
public:
    Child(const std::vector<std::string>& argv,
          const std::vector<std::pair<std::string, std::string>>& env = {},
          const std::string& workingDir = std::string());
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    void signal(int sig);
    // Waits for the end; killed (SIGKILL) when it outlives the limit.
    Result wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    int pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// zeravel-cli with `args`, run to its end.
Result runCli(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              const std::string& workingDir = std::string());

// Waits until `condition` holds, or the limit passes; returns the condition's last value.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace clitest

#include <thread>

template <typename Condition>
bool clitest::waitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
