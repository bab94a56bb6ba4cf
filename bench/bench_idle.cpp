// The idle window: the application's own RtcmApp and TopFrame under X with nothing to do.
// Printed: the share of one core this process used over --seconds with the port closed, then
// over --seconds with the port open and the simulated board (km7316b-sim, its own process,
// not counted) saying nothing, and how long the first answer after that quiet spell took
// (the ID button, until reflashLog shows the board's identity).
//
// Usage: bench_idle [--seconds S] [--sim PATH]
// Run under X, e.g. xvfb-run -a -s '-screen 0 1280x1024x24' with GDK_BACKEND=x11.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/choice.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "gui/top_frame_probe.h"
#include "tests/gui/window_lookup.h"
#include "bench/window_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    double seconds = 20;
    std::string sim = KM7316B_SIM_EXE;
} settings;

struct Share {
    double cpu = 0;
    double wall = 0;
    double percent() const { return wall > 0 ? 100.0 * cpu / wall : 0; }
};

struct Result {
    Share closed;
    Share open;
    bool portOpened = false;
    double answerMs = -1;
} result;

// User and system time of every thread of this process, in seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Steps of the run, each started by a one-shot timer, so the bench adds no wake-ups of its own
// while it measures.
class Operator : public wxEvtHandler {
public:
    explicit Operator(TopFrame& frame) : frame_(frame) {
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &Operator::OnTick, this);
        after(2.0);  // the window settles after start-up
    }

private:
    void after(double seconds) { timer_.StartOnce(int(seconds * 1000)); }
    void begin() {
        cpuStart_ = cpuSeconds();
        wallStart_ = Clock::now();
    }
    Share end() const {
        return {cpuSeconds() - cpuStart_,
                std::chrono::duration<double>(Clock::now() - wallStart_).count()};
    }
    void send(wxWindow* control, wxEventType type) {
        wxCommandEvent event(type, control->GetId());
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
    }

    void OnTick(wxTimerEvent&) {
        switch (step_++) {
        case 0:
            begin();
            after(settings.seconds);
            break;
        case 1:
            result.closed = end();
            controlOf<wxChoice>(&frame_, ID_DEVICE)->SetSelection(0);
            send(controlOf<wxChoice>(&frame_, ID_DEVICE), wxEVT_CHOICE);
            result.portOpened = TopFrameProbe(frame_).portOpen();
            after(2.0);
            break;
        case 2:
            begin();
            after(settings.seconds);
            break;
        case 3:
            result.open = end();
            findLogWindow(&frame_, 2)->Clear();
            asked_ = Clock::now();
            send(frame_.FindWindow(ID_DEVICE_ID), wxEVT_BUTTON);
            timer_.Start(1);  // watching for the answer; the measuring is over
            break;
        default:
            if (findLogWindow(&frame_, 2)->GetValue().Contains("Device is")) {
                result.answerMs =
                    std::chrono::duration<double, std::milli>(Clock::now() - asked_).count();
            } else if (Clock::now() - asked_ < std::chrono::seconds(5)) {
                return;
            }
            timer_.Stop();
            frame_.Close(true);
        }
    }

    TopFrame& frame_;
    wxTimer timer_;
    int step_ = 0;
    double cpuStart_ = 0;
    Clock::time_point wallStart_;
    Clock::time_point asked_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--seconds") settings.seconds = std::stod(value);
        else if (name == "--sim") settings.sim = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    SimProcess sim({settings.sim}, std::string());
    setenv("ZERAVEL_PORTS", sim.path().c_str(), 1);
    setenv("ZERAVEL_NO_CONFIG", "1", 1);  // figures of the window, not of a user's settings
    double loadAtStart = 0, loadAtEnd = 0;
    getloadavg(&loadAtStart, 1);
    runWindow(argv[0], [](TopFrame& frame) { return new Operator(frame); });
    getloadavg(&loadAtEnd, 1);

    std::printf("Idle window, %.0f s each, machine load %.2f at the start, %.2f at the end\n",
                settings.seconds, loadAtStart, loadAtEnd);
    std::printf("  port closed:             %.3f s of CPU in %.2f s = %.2f%% of one core\n",
                result.closed.cpu, result.closed.wall, result.closed.percent());
    if (!result.portOpened) {
        std::printf("  the port did not open\n");
        return 1;
    }
    std::printf("  port open, board quiet:  %.3f s of CPU in %.2f s = %.2f%% of one core\n",
                result.open.cpu, result.open.wall, result.open.percent());
    if (result.answerMs < 0) {
        std::printf("  no answer to ID within 5 s\n");
        return 1;
    }
    std::printf("  ID after the quiet spell: answer shown after %.1f ms\n", result.answerMs);
    return 0;
}
