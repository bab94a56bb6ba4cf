// How fast the port list follows the bench: the cost of one look at the list (the machine's
// ports, and a ZERAVEL_PORTS_DIR folder), how long after a plug a look lists the board, and how
// long after a pull the open port's poll fails and a look says the board is gone. The simulated
// board (in process) is plugged and pulled through a folder of links at random moments between
// looks, as a person would.
//
// Usage: bench_ports [TRIALS] [LOOK_MS] [POLL_MS]   (defaults 10, 1000, 100: the window's pace)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/board_session.h"
#include "core/protocol/ports.h"
#include "sim/board.h"

namespace {

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// This thread's CPU time: the boards' threads are not the look's cost.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    void print(const char* what) const {
        if (values.empty()) return;
        double sum = 0;
        for (double v : values) sum += v;
        std::printf("%-46s mean %8.1f ms  min %8.1f  max %8.1f  (%zu)\n", what,
                    sum / double(values.size()), *std::min_element(values.begin(), values.end()),
                    *std::max_element(values.begin(), values.end()), values.size());
    }
};

// Wall and CPU time of one look, over `looks` looks.
void timeLooks(const char* what, int looks) {
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    size_t listed = 0;
    for (int i = 0; i < looks; ++i) listed = findSerialDevices().size();
    const double wallUs = msBetween(t0, Clock::now()) * 1000.0 / looks;
    const double cpuUs = (cpuSeconds() - cpu0) * 1e6 / looks;
    std::printf("%-46s %8.1f us wall, %8.1f us CPU a look (%zu ports); at one look a second "
                "%.4f%% of a core\n",
                what, wallUs, cpuUs, listed, cpuUs / 1e4);
}

// The window's loop in small: a look every lookMs, a poll every pollMs, until `done` or 10 s.
class Bench {
public:
    Bench(int lookMs, int pollMs) : look_(lookMs), poll_(pollMs) {}

    // Runs looks and polls; `event` is called once at `at`. Returns false on the 10 s bound.
    bool run(Clock::time_point at, const std::function<void()>& event,
             const std::function<bool(const PortWatch::Changes*, const Outcome*)>& done) {
        bool fired = false;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            const auto now = Clock::now();
            if (!fired && now >= at) {
                event();
                fired = true;
            }
            if (now >= nextLook_) {
                const PortWatch::Changes c = watch.look(findSerialDevices());
                nextLook_ = now + look_;
                if (fired && done(&c, nullptr)) return true;
            }
            if (now >= nextPoll_) {
                nextPoll_ = now + poll_;
                if (session.isOpen()) {
                    std::vector<Reply> replies;
                    const Outcome o = session.poll(replies);
                    if (fired && done(nullptr, &o)) return true;
                }
            }
            auto wake = std::min(nextLook_, nextPoll_);
            if (!fired) wake = std::min(wake, at);
            std::this_thread::sleep_until(wake);
        }
        return false;
    }
    // A moment at random between this look and the next.
    Clock::time_point randomMoment() {
        std::uniform_int_distribution<int> within(0, int(look_.count()) - 1);
        return nextLook_ + std::chrono::milliseconds(within(random_));
    }

    PortWatch watch;
    BoardSession session;

private:
    std::chrono::milliseconds look_, poll_;
    Clock::time_point nextLook_ = Clock::now(), nextPoll_ = Clock::now();
    std::mt19937 random_{7316};
};

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::atoi(argv[1]) : 10;
    const int lookMs = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int pollMs = argc > 3 ? std::atoi(argv[3]) : 100;
    if (trials < 1 || lookMs < 1 || pollMs < 1) {
        std::fprintf(stderr, "usage: bench_ports [TRIALS] [LOOK_MS] [POLL_MS]\n");
        return 2;
    }
    double load[3] = {};
    if (getloadavg(load, 3) > 0) std::printf("machine load %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    unsetenv("ZERAVEL_PORTS");
    unsetenv("ZERAVEL_PORTS_DIR");
    timeLooks("look at the machine's ports", 200);

    char folderName[] = "/tmp/bench_ports_XXXXXX";
    if (!mkdtemp(folderName)) return 1;
    const std::string folder = folderName;
    setenv("ZERAVEL_PORTS_DIR", folder.c_str(), 1);
    {
        std::vector<std::unique_ptr<sim::Board>> boards;
        for (int i = 0; i < 16; ++i) {
            boards.push_back(std::make_unique<sim::Board>());
            boards.back()->start();
            boards.back()->plug(folder + "/board-" + std::to_string(i));
        }
        timeLooks("look at ZERAVEL_PORTS_DIR, 16 links", 2000);
    }
    timeLooks("look at ZERAVEL_PORTS_DIR, empty", 2000);

    std::printf("looks every %d ms, polls every %d ms, %d trials\n", lookMs, pollMs, trials);
    Figures plugShown, pullPolled, pullLooked, backOpened;
    sim::Board board;
    board.start();
    board.pull();
    Bench bench(lookMs, pollMs);
    const std::string link = folder + "/board-a";
    for (int t = 0; t < trials; ++t) {
        // Plugged in: the look that lists it.
        Clock::time_point at = bench.randomMoment();
        bool ok = bench.run(at, [&] { board.plug(link); },
                            [&](const PortWatch::Changes* c, const Outcome*) {
                                if (!c || c->appeared.empty()) return false;
                                plugShown.add(msBetween(at, Clock::now()));
                                return true;
                            });
        if (!ok || !bench.session.selectPort(link).ok()) return 1;
        bench.watch.follow(bench.watch.ports().front());

        // Pulled while open: the poll that fails, and the look that says it is gone.
        at = bench.randomMoment();
        bool polled = false, looked = false;
        ok = bench.run(at, [&] { board.pull(); },
                       [&](const PortWatch::Changes* c, const Outcome* o) {
                           if (o && !polled && o->kind == Outcome::Kind::PortFailed) {
                               polled = true;
                               pullPolled.add(msBetween(at, Clock::now()));
                               bench.session.close();
                           }
                           if (c && !looked && c->followedGone) {
                               looked = true;
                               pullLooked.add(msBetween(at, Clock::now()));
                           }
                           return polled && looked;
                       });
        if (!ok) return 1;

        // Back on another pty: the look that hands it over, opened again.
        at = bench.randomMoment();
        ok = bench.run(at, [&] { board.plug(link); },
                       [&](const PortWatch::Changes* c, const Outcome*) {
                           if (!c || !c->returned) return false;
                           if (!bench.session.selectPort(c->returned->port).ok()) return false;
                           backOpened.add(msBetween(at, Clock::now()));
                           return true;
                       });
        if (!ok) return 1;
        bench.session.close();
        bench.watch.stopFollowing();
        board.pull();
        bench.run(Clock::now(), [] {}, [](const PortWatch::Changes* c, const Outcome*) {
            return c != nullptr;
        });
    }
    plugShown.print("plug -> listed by a look");
    pullPolled.print("pull -> the open port's poll fails");
    pullLooked.print("pull -> a look says the followed board is gone");
    backOpened.print("back on another pty -> handed over and open");
    board.stop();
    std::filesystem::remove_all(folder);
    return 0;
}
