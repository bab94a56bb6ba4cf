// The transfer runner on its own, with a scripted job in place of a session transfer (the
// transfers themselves run against the simulated board in test_transfer_threads): what the
// worker reports arrives on the GUI thread, thinned out, in order, then the outcome once; a
// cancel reaches the job; a join drops what is still queued; a job's exception reaches the
// GUI thread.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "gui/transfer_runner.h"
#include "tests/gui/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = Outcome::Kind;

struct Seen {
    std::vector<Progress> progress;
    std::vector<double> elapsed;
    std::vector<Outcome> outcomes;
    bool offThread = false;
};

class RunnerTest : public ::testing::Test {
protected:
    TransferRunner runner{
        [this](TransferKind kind, const Progress& p, double elapsed) {
            seen.offThread |= std::this_thread::get_id() != gui || kind != TransferKind::Data;
            EXPECT_TRUE(seen.outcomes.empty()) << "progress after the outcome";
            seen.progress.push_back(p);
            seen.elapsed.push_back(elapsed);
        },
        [this](TransferKind kind, const Outcome& o) {
            seen.offThread |= std::this_thread::get_id() != gui || kind != TransferKind::Data;
            seen.outcomes.push_back(o);
        }};
    Seen seen;
    std::thread::id gui = std::this_thread::get_id();
};

Outcome outcomeOfKind(Kind kind, uint32_t done = 0) {
    Outcome o;
    o.kind = kind;
    o.done = done;
    return o;
}

TEST_F(RunnerTest, ProgressArrivesThinnedOutOnTheGuiThreadThenTheOutcomeOnce) {
    double jobSeconds = 0;
    ASSERT_TRUE(runner.start(TransferKind::Data, [&](const TransferHooks& hooks) {
        const auto began = Clock::now();
        for (uint32_t done = 0; done <= 400; ++done) {
            hooks.report(Step::SendData, done, 400);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        jobSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        return outcomeOfKind(Kind::Done, 400);
    }));
    EXPECT_TRUE(runner.running());
    // One at a time: a second transfer is refused while the first runs.
    EXPECT_FALSE(runner.start(TransferKind::Flash, [](const TransferHooks&) { return Outcome(); }));
    ASSERT_TRUE(pumpUntil([&] { return !seen.outcomes.empty(); }));
    EXPECT_FALSE(runner.running());
    EXPECT_FALSE(seen.offThread);
    ASSERT_EQ(seen.outcomes.size(), 1u);
    EXPECT_EQ(seen.outcomes[0].done, 400u);
    // The first report always; then at most one a tenth of a second of the job's own time.
    ASSERT_FALSE(seen.progress.empty());
    EXPECT_EQ(seen.progress[0].done, 0u);
    EXPECT_LE(seen.progress.size(), 1 + size_t(jobSeconds / 0.1));
    for (size_t i = 1; i < seen.progress.size(); ++i) {
        EXPECT_GT(seen.progress[i].done, seen.progress[i - 1].done);
        EXPECT_GE(seen.elapsed[i] - seen.elapsed[i - 1], 0.1 - 1e-9);
    }
}

TEST_F(RunnerTest, CancelReachesTheJobBetweenItsSteps) {
    std::atomic<bool> looping{false};
    ASSERT_TRUE(runner.start(TransferKind::Data, [&](const TransferHooks& hooks) {
        uint32_t steps = 0;
        looping.store(true);
        while (!hooks.cancelled()) {
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return outcomeOfKind(Kind::Cancelled, steps);
    }));
    ASSERT_TRUE(pumpUntil([&] { return looping.load(); }));
    runner.cancel();
    EXPECT_TRUE(runner.cancelRequested());
    ASSERT_TRUE(pumpUntil([&] { return !seen.outcomes.empty(); }));
    EXPECT_EQ(seen.outcomes[0].kind, Kind::Cancelled);
    // The next transfer starts with the flag down.
    ASSERT_TRUE(runner.start(TransferKind::Data, [](const TransferHooks& hooks) {
        return outcomeOfKind(hooks.cancelled() ? Kind::Cancelled : Kind::Done);
    }));
    ASSERT_TRUE(pumpUntil([&] { return seen.outcomes.size() == 2; }));
    EXPECT_EQ(seen.outcomes[1].kind, Kind::Done);
}

TEST_F(RunnerTest, JoinWaitsForTheWorkerAndDropsWhatIsStillQueued) {
    std::atomic<bool> returned{false};
    ASSERT_TRUE(runner.start(TransferKind::Data, [&](const TransferHooks& hooks) {
        hooks.report(Step::SendDataHdr, 0, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        returned.store(true);
        return outcomeOfKind(Kind::Done);
    }));
    runner.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(runner.running());
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(seen.progress.empty());
    EXPECT_TRUE(seen.outcomes.empty());
}

TEST_F(RunnerTest, AnExceptionOfTheJobIsThrownOnTheGuiThread) {
    ASSERT_TRUE(runner.start(TransferKind::Data, [](const TransferHooks&) -> Outcome {
        throw std::runtime_error("job failed");
    }));
    bool thrown = false;
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!thrown && Clock::now() < end) {
        try {
            pumpOnce();
        } catch (const std::runtime_error& e) {
            thrown = std::string(e.what()) == "job failed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(runner.running());
    // Shown as a failed transfer first, so a program that goes on has its window as after one.
    ASSERT_EQ(seen.outcomes.size(), 1u);
    EXPECT_EQ(seen.outcomes[0].kind, Outcome::Kind::PortFailed);
}

}  // namespace
