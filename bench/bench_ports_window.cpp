// The window following the ports: the share of one core the window uses with the port closed
// while the Device choice watches the ports (the machine's own list, then a folder of links as
// ZERAVEL_PORTS_DIR), and how long the window takes to follow a simulated board (km7316b-sim,
// its own process) plugged in (until its entry is shown), pulled while open (until configLog
// says it is gone) and plugged back on a new pty (until its entry is shown, and until its port
// is open again), each at a random moment between two looks.
//
// Usage: bench_ports_window [--seconds S] [--rounds N] [--sim PATH]
// Run under X, e.g. xvfb-run -a -s '-screen 0 1280x1024x24' with GDK_BACKEND=x11.
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "bench/window_bench.h"
#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "gui/top_frame_probe.h"
#include "tests/gui/window_lookup.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kLinkName = "usb-Zeravel_KM7316B_B0001-if00-port0";

struct Settings {
    double seconds = 20;
    int rounds = 5;
    std::string sim = KM7316B_SIM_EXE;
} settings;

struct Result {
    double machineIdle = -1, folderIdle = -1;  // percent of one core
    std::vector<double> shownMs, goneMs, backMs;
    std::string failed;
} result;

double percentOf(double cpu, Clock::time_point since) {
    const double wall = std::chrono::duration<double>(Clock::now() - since).count();
    return wall > 0 ? 100.0 * cpu / wall : 0;
}

// Each step is started by a one-shot timer, so nothing of the bench wakes the window while the
// idle share is measured; the follow steps are watched by a 1 ms timer.
class Operator : public wxEvtHandler {
public:
    Operator(TopFrame& frame, pid_t sim, std::string folder)
        : frame_(frame), sim_(sim), folder_(std::move(folder)) {
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &Operator::OnTick, this);
        next(Step::MachineIdle, 2.0);  // the window settles after start-up
    }

private:
    enum class Step { MachineIdle, FolderIdle, Plug, Shown, Pull, Gone, Back, End };

    void next(Step step, double seconds) {
        step_ = step;
        timer_.StartOnce(std::max(1, int(seconds * 1000)));
    }
    void watch(Step step) {
        step_ = step;
        since_ = Clock::now();
        timer_.Start(1);
    }
    double elapsedMs() const {
        return std::chrono::duration<double, std::milli>(Clock::now() - since_).count();
    }
    void measureIdle() {
        cpu_ = cpuSecondsOfThisProcess();
        since_ = Clock::now();
    }
    // A moment between 0.2 and 1.7 s, so plugs and pulls fall anywhere between two looks.
    double someTime() { return std::uniform_real_distribution<double>(0.2, 1.7)(random_); }
    double idleShare() const { return percentOf(cpuSecondsOfThisProcess() - cpu_, since_); }
    wxChoice* devices() { return controlOf<wxChoice>(&frame_, ID_DEVICE); }
    wxString log() { return findLogWindow(&frame_, 0)->GetValue(); }
    bool timedOut(const char* what) {
        if (elapsedMs() < 5000) return false;
        result.failed = what;
        stop();
        return true;
    }
    void stop() {
        timer_.Stop();
        frame_.Close(true);
    }

    void OnTick(wxTimerEvent&) {
        switch (step_) {
        case Step::MachineIdle:
        case Step::FolderIdle:
            if (!measuring_) {
                measuring_ = true;
                measureIdle();
                next(step_, settings.seconds);
                return;
            }
            measuring_ = false;
            if (step_ == Step::FolderIdle) {
                result.folderIdle = idleShare();
                next(Step::Plug, 0);
                return;
            }
            result.machineIdle = idleShare();
            setenv("ZERAVEL_PORTS_DIR", folder_.c_str(), 1);
            next(Step::FolderIdle, 2.0);
            return;
        case Step::Plug:
            kill(sim_, SIGUSR2);
            watch(Step::Shown);
            return;
        case Step::Shown: {
            const int at = devices()->FindString(kLinkName);
            if (at == wxNOT_FOUND) {
                timedOut("the plugged board was not shown");
                return;
            }
            result.shownMs.push_back(elapsedMs());
            // Back after a pull: the window opens it by itself, timed from the same plug.
            if (picked_) {
                step_ = Step::Back;
                return;
            }
            timer_.Stop();
            picked_ = true;
            devices()->SetSelection(at);
            wxCommandEvent picked(wxEVT_CHOICE, ID_DEVICE);
            picked.SetEventObject(devices());
            devices()->GetEventHandler()->ProcessEvent(picked);
            if (!TopFrameProbe(frame_).portOpen()) {
                result.failed = "the picked port did not open";
                stop();
                return;
            }
            next(Step::Pull, someTime());
            return;
        }
        case Step::Pull:
            logBefore_ = log().length();
            kill(sim_, SIGUSR1);
            watch(Step::Gone);
            return;
        case Step::Gone:
            if (!log().Mid(logBefore_).Contains("is gone")) {
                timedOut("the pull was not logged");
                return;
            }
            result.goneMs.push_back(elapsedMs());
            timer_.Stop();
            next(Step::Plug, someTime());
            return;
        case Step::Back:
            if (!TopFrameProbe(frame_).portOpen()) {
                timedOut("the board back was not opened");
                return;
            }
            result.backMs.push_back(elapsedMs());
            timer_.Stop();
            if (int(result.backMs.size()) < settings.rounds)
                next(Step::Pull, someTime());
            else
                stop();
            return;
        case Step::End: return;
        }
    }

    TopFrame& frame_;
    pid_t sim_;
    std::string folder_;
    wxTimer timer_;
    Step step_ = Step::MachineIdle;
    bool measuring_ = false;
    double cpu_ = 0;
    Clock::time_point since_;
    size_t logBefore_ = 0;
    bool picked_ = false;
    std::mt19937 random_{20};
};

void printFigures(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    std::printf("  %-34s %zu times: min %.0f ms, median %.0f ms, max %.0f ms\n", what, ms.size(),
                ms.front(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--seconds") settings.seconds = std::stod(value);
        else if (name == "--rounds") settings.rounds = std::max(1, std::stoi(value));
        else if (name == "--sim") settings.sim = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    std::string folder = (std::filesystem::temp_directory_path() / "ports-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder for the links\n");
        return 1;
    }
    const std::string link = folder + "/" + kLinkName;
    // The machine's own ports first: neither test variable is set.
    unsetenv("ZERAVEL_PORTS");
    unsetenv("ZERAVEL_PORTS_DIR");
    {
        SimProcess sim({settings.sim, "--link", link, "--unplugged"}, std::string());
        runWindow(argv[0], [&](TopFrame& frame) { return new Operator(frame, sim.pid(), folder); });
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::printf("Window following the ports, a look every 1.5 s; idle %.0f s each\n",
                settings.seconds);
    std::printf("  port closed, machine's own ports:  %.2f%% of one core\n", result.machineIdle);
    std::printf("  port closed, folder of links:      %.2f%% of one core\n", result.folderIdle);
    printFigures("plugged -> shown in the choice", result.shownMs);
    printFigures("pulled while open -> logged gone", result.goneMs);
    printFigures("plugged back -> open again", result.backMs);
    if (!result.failed.empty()) {
        std::printf("  failed: %s\n", result.failed.c_str());
        return 1;
    }
    return 0;
}
