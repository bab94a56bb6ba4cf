/*
 * Runs the two programs as child processes and collects what they leave behind. SimBoard starts
 * the simulator, reads the pty's path from its stdout and holds its stdin open while the board is
 * wanted; stop() closes it and reaps the process, and trace() and summary() call stop() before
 * they read the files. Child sends a program's output to files, which wait() reads once the
 * process is gone. runCli is a Child started and waited for in one call.
 */
#include "cli_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace clitest {

namespace {

// The array that exec wants, ended by a null pointer. It points into `strings`, which must stay
// alive and unchanged until the spawn is done.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// The environment with `env` replacing or adding variables.
std::vector<std::string> environmentWith(
    const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // With the "=" in the comparison, ZERAVEL_PORTS replaces its own entry but leaves
        // ZERAVEL_PORTS_DIR alone.
        for (const auto& [name, value] : env) replaced |= entry.rfind(name + "=", 0) == 0;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/clitest.XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string TempDir::write(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> fileLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

SimBoard::SimBoard(const std::string& traceFile, const std::vector<std::string>& options)
    : traceFile_(traceFile) {
    std::vector<std::string> args = {KM7316B_SIM_EXE, "--trace", traceFile};
    args.insert(args.end(), options.begin(), options.end());
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other children. A later child that inherited in[1]
    // would hold the board's stdin open, and closing it in stop() would no longer end the board.
    // dup2 clears the flag on the copies the board gets as 0 and 1.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (traceFile + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = pointers(args);
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (failed) {
        ::close(out[0]);
        throw std::runtime_error("cannot start km7316b-sim");
    }
    // Its first line is the pty's path.
    char c;
    // The 10 s run anew for each byte; a timeout or an early exit ends the loop with what has come
    // so far.
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    ::close(out[0]);
    if (path_.empty()) throw std::runtime_error("km7316b-sim printed no path");
}

void SimBoard::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

// May be called again: both members are set to -1 once dealt with.
void SimBoard::stop() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
        int status = 0;
        // Up to 500 waits of 10 ms, 5 s in all, for a normal exit. If the loop has reaped the
        // board, the next waitpid returns -1, not 0, and nothing is killed.
        for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
}

SimBoard::~SimBoard() { stop(); }

std::vector<std::string> SimBoard::trace() {
    stop();
    return fileLines(traceFile_);
}

std::string SimBoard::summary() {
    stop();
    return readFile(traceFile_ + ".err");
}

Child::Child(const std::vector<std::string>& argv,
             const std::vector<std::pair<std::string, std::string>>& env,
             const std::string& workingDir) {
    // The pid keeps test programs running side by side apart, the counter the children of one
    // program.
    static int serial = 0;
    const std::string base = "/tmp/clitest-child-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++serial);
    outPath_ = base + ".out";
    errPath_ = base + ".err";
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    const int failed = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
}

void Child::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

// After the first call pid_ is -1, so a second one returns a default Result. A process killed at
// the limit has not exited by itself: `exited` is false and `code` is -1.
Result Child::wait(std::chrono::milliseconds limit) {
    Result r;
    if (pid_ <= 0) return r;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        ::usleep(5000);
    }
    pid_ = -1;
    r.exited = WIFEXITED(status);
    r.code = r.exited ? WEXITSTATUS(status) : -1;
    r.out = readFile(outPath_);
    r.err = readFile(errPath_);
    return r;
}

Result runCli(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env,
              const std::string& workingDir) {
    std::vector<std::string> argv = {ZERAVEL_CLI_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    // The temporary Child lives until the Result is made, then removes its two output files.
    return Child(argv, env, workingDir).wait();
}

}  // namespace clitest
