// Received data through the real application window under X: km7316b-sim (its own process)
// sends RxData back to back (--rx-wire) at a wire rate; this process runs the application's own
// RtcmApp and TopFrame with a scripted operator (pick the sample image, Load, Start in RX RTCM,
// Stop). Printed: the share of one core this process used while data flowed (utime + stime
// from /proc/self/stat), the RxData payload rate against the most the wire carries with these
// frames, the simulator's schedule lag (time its writes waited on a full pty because the host
// did not read: bytes a real wire would have lost), and whether rx_log.txt holds exactly the
// RxData bytes the simulator sent, and the growth of the resident memory while measured. Exit
// status 1 when rx_log.txt differs, or when a paced run (--baud above 0) had any lag.
//
// Usage: bench_rx_window [--frame-bytes N] [--seconds S] [--baud B] [--flush-ms MS] [--sim PATH]
//                        [--link-view on|off|both] [--rtcm on|off]
// (--baud 0: the simulator sends as fast as the host reads; --flush-ms: configLog's gathering
// interval instead of the program's own; --link-view off: the run is not counted, the strip and
// the rate plot stay still; both: a run of each, one after the other, off first; --rtcm on: the
// simulator sends RTCM 3 frames, so the radio frames vary in length and the scan finds frames)
// Run under X, e.g. xvfb-run -a -s '-screen 0 1280x1024x24' with GDK_BACKEND=x11.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/textctrl.h>

#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "gui/top_frame_probe.h"
#include "tests/gui/window_lookup.h"
#include "bench/window_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    unsigned frameBytes = 255;
    double seconds = 60;
    unsigned baud = 115200;
    long flushMs = -1;  // configLog's gathering interval; -1: the program's own
    std::string sim = KM7316B_SIM_EXE;
    std::string linkView = "on";
    bool rtcm = false;
} settings;

struct Result {
    bool fiLoaded = false;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    unsigned long long rxLogBytes = 0;  // written to rx_log.txt while measured
    unsigned long long lines = 0;
    double rssStartMiB = 0, rssEndMiB = 0;  // resident memory when measuring began and ended
    wxString stripFrames;                   // the strip's Frames field at the end
} result;

// VmRSS of /proc/self/status, in MiB; 0 when it cannot be read.
double residentMiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

unsigned long long rxLogSize() {
    std::error_code ignored;
    const auto size = std::filesystem::file_size("rx_log.txt", ignored);
    return ignored ? 0 : size;
}

// A scripted operator: one step a tick, each waiting for its condition.
class Operator : public wxEvtHandler {
public:
    Operator(TopFrame& frame, std::string image) : frame_(frame), image_(std::move(image)) {
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &Operator::OnTick, this);
        timer_.Start(20);
        stepStart_ = Clock::now();
    }

private:
    void send(wxWindow* control, wxEventType type) {
        wxCommandEvent event(type, control->GetId());
        event.SetEventObject(control);
        control->GetEventHandler()->ProcessEvent(event);
    }
    void next() {
        ++step_;
        stepStart_ = Clock::now();
    }
    double inStep() const { return std::chrono::duration<double>(Clock::now() - stepStart_).count(); }
    void quit(const char* why) {
        if (why) std::fprintf(stderr, "%s\n", why);
        timer_.Stop();
        frame_.Close(true);
    }

    void OnTick(wxTimerEvent&) {
        switch (step_) {
        case 0: {
            auto* picker = controlOf<wxFilePickerCtrl>(&frame_, ID_FI_PICKER);
            picker->SetPath(image_);
            wxFileDirPickerEvent picked(wxEVT_FILEPICKER_CHANGED, picker, ID_FI_PICKER, image_);
            picker->GetEventHandler()->ProcessEvent(picked);
            send(frame_.FindWindow(ID_LOAD_FI), wxEVT_BUTTON);
            next();
            break;
        }
        case 1:
            if (TopFrameProbe(frame_).fiLoaded()) {
                result.fiLoaded = true;
                controlOf<wxTextCtrl>(&frame_, ID_DATA_LENGTH)
                    ->ChangeValue(wxString::Format("%u", settings.frameBytes));
                controlOf<wxTextCtrl>(&frame_, ID_FRAMES)->ChangeValue("65535");
                auto* mode = controlOf<wxChoice>(&frame_, ID_MODE);
                mode->SetSelection(0);
                send(mode, wxEVT_CHOICE);
                send(frame_.FindWindow(ID_START), wxEVT_BUTTON);
                next();
            } else if (inStep() > 30) {
                quit("the Function Image was not loaded");
            }
            break;
        case 2:  // settle, then measure
            if (inStep() >= 1) {
                cpuStart_ = cpuSecondsOfThisProcess();
                wallStart_ = Clock::now();
                rxLogStart_ = rxLogSize();
                result.rssStartMiB = residentMiB();
                next();
            }
            break;
        case 3:
            if (inStep() >= settings.seconds) {
                result.cpuSeconds = cpuSecondsOfThisProcess() - cpuStart_;
                result.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart_).count();
                result.rxLogBytes = rxLogSize() - rxLogStart_;
                result.rssEndMiB = residentMiB();
                send(frame_.FindWindow(ID_STOP), wxEVT_BUTTON);
                next();
            }
            break;
        case 4:  // what is on its way arrives
            if (inStep() >= 2) {
                TopFrameProbe(frame_).flushConfigLog();
                result.lines = findLogWindow(&frame_, 0)->GetNumberOfLines();
                result.stripFrames = controlOf<wxTextCtrl>(&frame_, ID_LINK_FRAMES)->GetValue();
                quit(nullptr);
            }
            break;
        }
    }

    TopFrame& frame_;
    std::string image_;
    wxTimer timer_;
    int step_ = 0;
    Clock::time_point stepStart_;
    double cpuStart_ = 0;
    Clock::time_point wallStart_;
    unsigned long long rxLogStart_ = 0;
};

std::string benchImage;
long long flushMs = 0;

// The RxData payloads of the simulator's trace, as the receive log shows them.
std::string expectedRxLog(const std::string& tracePath) {
    std::ifstream in(tracePath);
    std::string line, expected;
    while (std::getline(in, line)) {
        if (line.rfind("B>H 7E 93 ", 0) != 0) continue;
        // "B>H 7E 93 LL b1 b2 ...": the payload starts after the length byte.
        for (size_t at = 13; at + 2 <= line.size(); at += 3) {
            expected += "0x";
            expected += line.substr(at, 2);
            expected += ", ";
        }
        expected += '\n';
    }
    return expected;
}

// The receive run's bytes in the simulator's trace, from its StartDemo echo to its StopDemo
// echo: all of them (frame heads, the board's "Frame k of N" texts, RxData) and the RxData
// payload among them.
struct StreamBytes {
    unsigned long long all = 0;
    unsigned long long payload = 0;
};

StreamBytes streamBytes(const std::string& tracePath) {
    std::ifstream in(tracePath);
    std::string line;
    StreamBytes stream;
    bool running = false;
    while (std::getline(in, line)) {
        if (line.rfind("B>H ", 0) != 0) continue;
        if (line == "B>H 7E 8E 00") running = true;
        if (line == "B>H 7E 8F 00") break;
        if (!running) continue;
        const unsigned long long bytes = (line.size() - 3) / 3;
        stream.all += bytes;
        if (line.rfind("B>H 7E 93 ", 0) == 0) stream.payload += bytes - 3;
    }
    return stream;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// --link-view both: this program again with off, then on, each in a process of its own (the
// toolkit starts once a process); the exit status is the worse of the two.
int runBoth(int argc, char** argv) {
    int worst = 0;
    for (const char* view : {"off", "on"}) {
        std::vector<std::string> args(argv, argv + argc);
        for (size_t i = 1; i + 1 < args.size(); i += 2)
            if (args[i] == "--link-view") args[i + 1] = view;
        std::vector<char*> childArgv;
        for (std::string& a : args) childArgv.push_back(a.data());
        childArgv.push_back(nullptr);
        std::fflush(stdout);
        pid_t pid = -1;
        int status = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, childArgv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid) {
            std::fprintf(stderr, "could not run the link view %s\n", view);
            return 1;
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        worst = std::max(worst, code);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--frame-bytes") settings.frameBytes = unsigned(std::stoul(value));
        else if (name == "--seconds") settings.seconds = std::stod(value);
        else if (name == "--baud") settings.baud = unsigned(std::stoul(value));
        else if (name == "--sim") settings.sim = value;
        else if (name == "--flush-ms") settings.flushMs = std::stol(value);
        else if (name == "--link-view" && (value == "on" || value == "off" || value == "both"))
            settings.linkView = value;
        else if (name == "--rtcm" && (value == "on" || value == "off")) settings.rtcm = value == "on";
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    if (settings.linkView == "both") return runBoth(argc, argv);
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("bench-rx-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    {
        SimProcess writer({settings.sim, "--write-samples", dir}, dir + "/samples.err");
    }
    benchImage = dir + "/sample_fi.h";
    const std::string trace = dir + "/trace.txt", simErr = dir + "/sim.err";
    std::vector<std::string> simArgs = {settings.sim, "--rx-wire", "--baud",
                                        std::to_string(settings.baud), "--trace", trace};
    if (settings.rtcm) simArgs.push_back("--rtcm");
    SimProcess sim(simArgs, simErr);
    setenv("ZERAVEL_PORTS", sim.path().c_str(), 1);
    setenv("ZERAVEL_NO_CONFIG", "1", 1);  // figures of the window, not of a user's settings

    double loadAtStart = 0;
    getloadavg(&loadAtStart, 1);
    runWindow(argv[0], [](TopFrame& frame) {
        TopFrameProbe probe(frame);
        if (settings.flushMs >= 0)
            probe.setConfigLogFlush(std::chrono::milliseconds(settings.flushMs));
        probe.setLinkView(settings.linkView == "on");
        flushMs = probe.configLogFlush().count();
        return new Operator(frame, benchImage);
    });
    sim.finish();

    if (!result.fiLoaded) return 1;
    const std::string simFigures = fileText(simErr);
    double lagMax = 0, lagTotal = 0;
    unsigned long long waits = 0, payload = 0;
    const char* lag = std::strstr(simFigures.c_str(), "lag max");
    if (lag)
        std::sscanf(lag, "lag max %lf ms total %lf ms in %llu waits", &lagMax, &lagTotal, &waits);
    const char* rx = std::strstr(simFigures.c_str(), "RxData payload");
    if (rx) std::sscanf(rx, "RxData payload %llu", &payload);

    const std::string expected = expectedRxLog(trace);
    const std::string got = fileText(dir + "/rx_log.txt");
    const StreamBytes stream = streamBytes(trace);
    const double wireBytes = settings.baud / 10.0;
    std::printf("%u-byte RxData frames, simulator at %u baud (%.1f x 115200), %.0f s measured, "
                "configLog shown every %lld ms, link view %s, %s, machine load %.2f at the start\n",
                settings.frameBytes, settings.baud, settings.baud / 115200.0, result.wallSeconds,
                flushMs, settings.linkView.c_str(),
                settings.rtcm ? "RTCM 3 frames (--rtcm)" : "invented data", loadAtStart);
    std::printf("  CPU of the window's process: %.2f s in %.2f s = %.1f%% of one core\n",
                result.cpuSeconds, result.wallSeconds,
                100.0 * result.cpuSeconds / result.wallSeconds);
    std::printf("  resident memory: %.1f MiB when measuring began, %.1f MiB at its end (%+.1f MiB)\n",
                result.rssStartMiB, result.rssEndMiB, result.rssEndMiB - result.rssStartMiB);
    if (settings.linkView == "on")
        std::printf("  the strip's Frames at Stop: %s (what came after Stop is not counted)\n",
                    result.stripFrames.utf8_string().c_str());
    std::printf("  simulator: %s", simFigures.c_str());
    // Each payload byte is six characters in rx_log.txt, each frame adds a line end.
    const double perByte = 6.0 + 1.0 / settings.frameBytes;
    const double rate = result.rxLogBytes / perByte / result.wallSeconds;
    std::printf("  RxData payload while measured: %.0f bytes/s; %llu bytes in the whole run; "
                "configLog %llu lines\n",
                rate, payload, result.lines);
    if (settings.baud > 0 && stream.all > 0) {
        const double share = double(stream.payload) / double(stream.all);
        std::printf("  most these frames allow on the wire: %.0f bytes/s of RxData payload "
                    "(%.3f of the %.0f bytes/s the wire carries; the rest is frame heads and "
                    "the board's texts): reached %.3f\n",
                    wireBytes * share, share, wireBytes, rate / (wireBytes * share));
    }
    const bool lost = settings.baud > 0 && waits > 0;
    if (settings.baud == 0)
        std::printf("  schedule lag: total %.1f ms, longest %.1f ms, %llu waits (no wire: lag "
                    "shows where the host's reading falls behind)\n",
                    lagTotal, lagMax, waits);
    else if (!lost)
        std::printf("  schedule lag 0: the pty never filled; a real wire would have lost "
                    "nothing\n");
    else
        std::printf("  schedule lag: total %.1f ms, longest %.1f ms, %llu waits: the pty was full "
                    "because the host did not read; a real wire would have lost about %.0f bytes\n",
                    lagTotal, lagMax, waits, lagTotal / 1000.0 * wireBytes);
    std::printf("  rx_log.txt: %zu bytes, %s the simulator's RxData (%zu bytes expected)\n",
                got.size(), got == expected ? "equal to" : "DIFFERENT FROM", expected.size());
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return got == expected && !lost ? 0 : 1;
}
