// Shared by the benchmarks of the real window: km7316b-sim as a child process, the
// application's own RtcmApp and TopFrame run with a scripted operator, and the CPU time used.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/event.h>

#include "gui/app.h"
#include "gui/top_frame.h"

extern char** environ;

// The simulator: its first output line is the pty path; it stops, and prints its figures to
// stderr, when its standard input closes.
class SimProcess {
public:
    // errPath: where its stderr goes; empty: this program's own.
    SimProcess(const std::vector<std::string>& args, const std::string& errPath) {
        int in[2], out[2];
        // Close-on-exec, so a second simulator started later does not hold this one's input
        // open (it would never see its end).
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!errPath.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            fail("cannot start " + args[0]);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
        close(out[0]);
        if (path_.empty()) fail("the simulator printed no device path");
    }
    ~SimProcess() { finish(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& path() const { return path_; }
    pid_t pid() const { return pid_; }
    void finish() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    [[noreturn]] static void fail(const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::exit(1);
    }
    pid_t pid_ = -1;
    int stdin_ = -1;
    std::string path_;
};

// utime + stime from a stat file of /proc (a process's or one thread's), in seconds; 0 when it
// cannot be read.
inline double cpuSecondsOf(const std::string& statPath) {
    std::ifstream in(statPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold blanks.
    const size_t name = text.rfind(')');
    if (name == std::string::npos) return 0;
    std::istringstream rest(text.substr(name + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// utime + stime of this process (all its threads), in seconds.
inline double cpuSecondsOfThisProcess() { return cpuSecondsOf("/proc/self/stat"); }

// Runs the program's window until it closes; `makeOperator` gets the frame once it is up and
// returns the handler that drives it (owned here, deleted before the toolkit ends).
inline void runWindow(const char* program,
                      std::function<wxEvtHandler*(TopFrame&)> makeOperator) {
    class BenchApp : public RtcmApp {
    public:
        explicit BenchApp(std::function<wxEvtHandler*(TopFrame&)> make)
            : make_(std::move(make)) {}
        bool OnInit() override {
            if (!RtcmApp::OnInit()) return false;
            auto* frame = dynamic_cast<TopFrame*>(GetTopWindow());
            if (frame == nullptr) return false;
            operator_.reset(make_(*frame));
            return true;
        }
        int OnExit() override {
            operator_.reset();
            return RtcmApp::OnExit();
        }

    private:
        std::function<wxEvtHandler*(TopFrame&)> make_;
        std::unique_ptr<wxEvtHandler> operator_;
    };
    wxApp::SetInstance(new BenchApp(std::move(makeOperator)));
    char* args[] = {const_cast<char*>(program), nullptr};
    int count = 1;
    wxEntry(count, args);
}
