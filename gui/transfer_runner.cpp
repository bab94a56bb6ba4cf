#include "gui/transfer_runner.h"

#if defined(__linux__)
#include <pthread.h>
#endif

#include <chrono>
#include <exception>
#include <utility>

TransferRunner::TransferRunner(ProgressSink progress, DoneSink done)
    : progress_(std::move(progress)), done_(std::move(done)) {}

TransferRunner::~TransferRunner() {
    cancel();
    join();
}

bool TransferRunner::start(TransferKind kind, Job job) {
    if (running_) return false;
    // The last worker has handed on its outcome and ended; only the thread is left to reap.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    kind_ = kind;
    cancel_.store(false);
    const uint64_t serial = ++serial_;
    worker_ = std::thread([this, serial, kind, job = std::move(job)] { work(serial, kind, job); });
    return true;
}

void TransferRunner::join() {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    ++serial_;
}

void TransferRunner::work(uint64_t serial, TransferKind kind, const Job& job) {
#if defined(__linux__)
    // Named for debuggers, sanitizer reports and the test that none is left after a close.
    pthread_setname_np(pthread_self(), "transfer");
#endif
    using Clock = ProgressThrottle::Clock;
    const Clock::time_point began = Clock::now();
    ProgressThrottle throttle;
    TransferHooks hooks;
    hooks.cancel = &cancel_;
    hooks.progress = [&](const Progress& progress) {
        const Clock::time_point now = Clock::now();
        if (!throttle.due(now)) return;
        const double elapsed = std::chrono::duration<double>(now - began).count();
        CallAfter([this, serial, kind, progress, elapsed] {
            if (serial == serial_ && running_) progress_(kind, progress, elapsed);
        });
    };
    Outcome outcome;
    std::exception_ptr error;
    try {
        outcome = job(hooks);
    } catch (...) {
        // Not the port's failures (those are outcomes): rethrown on the GUI thread, where the
        // application's exception policy meets it as it would any handler's.
        error = std::current_exception();
    }
    CallAfter([this, serial, kind, outcome, error] { finish(serial, kind, outcome, error); });
}

void TransferRunner::finish(uint64_t serial, TransferKind kind, const Outcome& outcome,
                            std::exception_ptr error) {
    if (serial != serial_ || !running_) return;
    worker_.join();  // it has nothing left to do but return
    running_ = false;
    if (!error) {
        done_(kind, outcome);
        return;
    }
    // Shown as a failed transfer first, so where the exception policy lets the program go on,
    // the window is as after any failure: buttons, gauge, poll.
    Outcome failed;
    failed.kind = Outcome::Kind::PortFailed;
    failed.fault = PortFault::Io;
    failed.text = "The transfer ended with an unexpected error.";
    done_(kind, failed);
    std::rethrow_exception(error);
}
