// The window while its long transfers run: a full-size Function Image upload (two blocks of
// 65535 words) and a 130,560-byte flash, each against its own km7316b-sim process paced at
// 115200 baud, driven through the application's own RtcmApp and TopFrame by a scripted operator
// (pick, Load; then the second board in the device choice, pick the firmware, Load).
// Printed side by side for each transfer and for an idle second before them:
// - the event loop's lateness: a 10 ms repeating timer in this process, the delay of each tick
//   beyond its period (p50, p99, longest), so a loop held up for a whole transfer shows as one
//   tick as late as the transfer is long;
// - the transfer's time from the Load click to its final status line, against the wire bound
//   (every byte of its exchanges at 10 bits on a 115200-baud wire and nothing else);
// - CPU of this process (all its threads) from /proc/self/stat, and of the transfer's worker
//   thread (named "transfer") from its own stat, sampled every 100 ms while it runs;
// - what the window showed meanwhile: distinct gauge values and status lines the ticks saw.
//
// Usage: bench_transfer_window [--fi-words N] [--sim PATH]
// Run under X, e.g. xvfb-run -a -s '-screen 0 1280x1024x24' with GDK_BACKEND=x11.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include "bench/fi_wire.h"
#include "bench/window_bench.h"
#include "core/link/command_frame.h"
#include "core/transfer/binary_file.h"
#include "gui/control_ids.h"
#include "gui/top_frame.h"
#include "tests/gui/window_lookup.h"
#include "sim/samples.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kBaud = 115200;
constexpr int kTickMs = 10;

struct Settings {
    unsigned fiWords = 65535;
    std::string sim = KM7316B_SIM_EXE;
} settings;

// CPU seconds of this process's thread named "transfer"; 0 while there is none.
double workerCpuSeconds() {
    double seconds = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::ifstream comm(dir + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "transfer") seconds = cpuSecondsOf(dir + "/stat");
    }
    closedir(tasks);
    return seconds;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// What one phase (idle, upload, flash) saw.
struct Phase {
    const char* name = "";
    std::vector<double> lateMs;  // each tick's delay beyond its period
    double seconds = 0;
    double cpuSeconds = 0;
    double workerCpuSeconds = 0;  // the transfer's own thread
    double boundSeconds = 0;  // 0: no transfer
    std::string finalStatus;
    std::set<int> gauge;
    std::set<std::string> statuses;
};

std::vector<Phase> phases;

// The scripted operator and the lateness probe in one 10 ms timer: every tick first notes its
// delay and what the window shows, then takes the operator's next step when its condition holds.
class Operator : public wxEvtHandler {
public:
    Operator(TopFrame& frame, std::string image, std::string firmware)
        : frame_(frame), image_(std::move(image)), firmware_(std::move(firmware)) {
        timer_.SetOwner(this);
        Bind(wxEVT_TIMER, &Operator::OnTick, this);
        last_ = stepStart_ = Clock::now();
        timer_.Start(kTickMs);
    }

private:
    template <typename T>
    T* control(int id) {
        return controlOf<T>(&frame_, id);
    }
    void send(int id, wxEventType type, int selection = -1) {
        wxWindow* c = control<wxWindow>(id);
        wxCommandEvent event(type, id);
        event.SetEventObject(c);
        if (selection >= 0) event.SetInt(selection);
        c->GetEventHandler()->ProcessEvent(event);
    }
    void pick(int id, const std::string& path) {
        auto* picker = control<wxFilePickerCtrl>(id);
        picker->SetPath(path);
        wxFileDirPickerEvent picked(wxEVT_FILEPICKER_CHANGED, picker, id, path);
        picker->GetEventHandler()->ProcessEvent(picked);
    }
    std::string status() { return frame_.GetStatusBar()->GetStatusText(0).ToStdString(); }
    void next() {
        ++step_;
        stepStart_ = Clock::now();
    }
    void begin(const char* name, double bound, int gaugeId) {
        phases.push_back(Phase());
        phases.back().name = name;
        phases.back().boundSeconds = bound;
        gaugeId_ = gaugeId;
        measuring_ = true;
        phaseStart_ = Clock::now();
        cpuStart_ = cpuSecondsOfThisProcess();
    }
    void end() {
        Phase& p = phases.back();
        p.seconds = secondsSince(phaseStart_);
        p.cpuSeconds = cpuSecondsOfThisProcess() - cpuStart_;
        p.finalStatus = status();
        measuring_ = false;
    }
    void quit(const char* why) {
        if (why) std::fprintf(stderr, "%s (status \"%s\")\n", why, status().c_str());
        timer_.Stop();
        frame_.Close(true);
    }

    void note() {
        const Clock::time_point now = Clock::now();
        const double late =
            std::chrono::duration<double, std::milli>(now - last_).count() - kTickMs;
        last_ = now;
        if (!measuring_) return;
        Phase& p = phases.back();
        p.lateMs.push_back(late > 0 ? late : 0);
        if (gaugeId_ != 0) p.gauge.insert(control<wxGauge>(gaugeId_)->GetValue());
        // The worker's figure before it ends (its thread, and its stat, go with it).
        if (gaugeId_ != 0 && p.lateMs.size() % 10 == 0)
            p.workerCpuSeconds = std::max(p.workerCpuSeconds, workerCpuSeconds());
        p.statuses.insert(status());
    }

    void OnTick(wxTimerEvent&) {
        note();
        switch (step_) {
        case 0:  // a quiet second for reference, after the window has settled
            if (secondsSince(stepStart_) >= 1) {
                begin("idle", 0, 0);
                next();
            }
            break;
        case 1:
            if (secondsSince(stepStart_) >= 2) {
                end();
                next();
            }
            break;
        case 2:
            pick(ID_FI_PICKER, image_);
            begin("Function Image upload", double(wireOf(settings.fiWords).bytes) * 10 / kBaud,
                  ID_GAUGE);
            send(ID_LOAD_FI, wxEVT_BUTTON);
            next();
            break;
        case 3:
            if (status() == "Function Image loaded") {
                end();
                next();
            } else if (status().rfind("Failed", 0) == 0 || secondsSince(stepStart_) > 120) {
                quit("the Function Image was not loaded");
            }
            break;
        case 4:  // the second board, waiting in its bootloader
            control<wxChoice>(ID_DEVICE)->SetSelection(1);
            send(ID_DEVICE, wxEVT_CHOICE, 1);
            pick(ID_FIRMWARE_PICKER, firmware_);
            next();
            break;
        case 5:
            if (secondsSince(stepStart_) >= 0.5) {
                begin("flash", (3.0 + 255 * (msg::kFlashBlockSize + 1) + 1) * 10 / kBaud,
                      ID_FLASH_GAUGE);
                send(ID_LOAD_FIRMWARE, wxEVT_BUTTON);
                next();
            }
            break;
        case 6:
            if (status() == "Flash Loaded") {
                end();
                quit(nullptr);
            } else if (status() == "File failed to load." || secondsSince(stepStart_) > 60) {
                quit("the flash did not finish");
            }
            break;
        }
    }

    TopFrame& frame_;
    std::string image_, firmware_;
    wxTimer timer_;
    int step_ = 0;
    int gaugeId_ = 0;
    bool measuring_ = false;
    Clock::time_point last_, stepStart_, phaseStart_;
    double cpuStart_ = 0;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t at = size_t(q * double(v.size()));
    return v[std::min(at, v.size() - 1)];
}

double loadAverage() {
    double load = 0;
    getloadavg(&load, 1);
    return load;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--fi-words") settings.fiWords = unsigned(std::stoul(value));
        else if (name == "--sim") settings.sim = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("bench-tw-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    const std::string image = sim::writeSamples(dir, settings.fiWords).functionImage;
    const std::string firmware = dir + "/bench_F03.01.02.bin";
    {
        std::vector<char> bytes(kMaxFirmwareBytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 512 + 3);
        std::ofstream(firmware, std::ios::binary)
            .write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string baud = std::to_string(kBaud);
    SimProcess board({settings.sim, "--baud", baud}, dir + "/board.err");
    SimProcess loader({settings.sim, "--baud", baud, "--bootloader"}, dir + "/loader.err");
    setenv("ZERAVEL_PORTS", (board.path() + ":" + loader.path()).c_str(), 1);
    setenv("ZERAVEL_NO_CONFIG", "1", 1);  // figures of the window, not of a user's settings

    const double loadAtStart = loadAverage();
    runWindow(argv[0], [&](TopFrame& frame) {
        return new Operator(frame, image, firmware);
    });
    board.finish();
    loader.finish();

    std::printf("window transfers against km7316b-sim --baud %u; Function Image two blocks of %u "
                "words, flash %llu bytes; machine load %.2f at the start, %.2f at the end\n",
                kBaud, settings.fiWords, (unsigned long long)kMaxFirmwareBytes, loadAtStart,
                loadAverage());
    std::printf("%-22s %6s %9s %9s %9s %9s %9s %8s %8s %8s %6s %7s\n", "phase", "ticks",
                "late p50", "late p99", "longest", "time s", "bound s", "ratio", "CPU",
                "worker", "gauge", "status");
    bool complete = phases.size() == 3;
    for (const Phase& p : phases) {
        std::printf("%-22s %6zu %7.1fms %7.1fms %7.1fms %9.3f", p.name, p.lateMs.size(),
                    percentile(p.lateMs, 0.5), percentile(p.lateMs, 0.99),
                    percentile(p.lateMs, 1.0), p.seconds);
        if (p.boundSeconds > 0)
            std::printf(" %9.3f %8.4f", p.boundSeconds, p.boundSeconds / p.seconds);
        else
            std::printf(" %9s %8s", "-", "-");
        std::printf(" %7.1f%% %7.1f%% %6zu %7zu\n", 100.0 * p.cpuSeconds / p.seconds,
                    100.0 * p.workerCpuSeconds / p.seconds, p.gauge.size(), p.statuses.size());
        if (p.boundSeconds > 0) std::printf("  final status: \"%s\"\n", p.finalStatus.c_str());
    }
    std::printf("(late: a %d ms timer's delay beyond its period; CPU: this process, one core = "
                "100%%, worker: its transfer thread's part of it; gauge/status: distinct values "
                "the ticks saw)\n",
                kTickMs);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return complete ? 0 : 1;
}
