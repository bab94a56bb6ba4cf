// One long transfer of the board session (Function Image upload, data upload, flash) on a
// worker thread, so that the window goes on repainting and answering while it runs.
//
// The worker owns the session, and so the port, from start() until the transfer returns: the
// window sends nothing meanwhile (its handlers ask running() first). Only the cancel flag
// crosses from the window to the worker. Progress and the result cross the other way as
// queued calls, run on the GUI thread by its event loop; the worker never touches a control.
// On Linux the worker thread is named "transfer".
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

#include <wx/event.h>

#include "core/protocol/board_session.h"  // Outcome, through the session
#include "core/transfer/transfer_status.h"

class TransferRunner : public wxEvtHandler {
public:
    // The transfer: runs on the worker with these hooks and returns its outcome.
    using Job = std::function<Outcome(const TransferHooks&)>;
    // GUI thread: a progress report (at most ten a second) with the seconds since the start.
    using ProgressSink = std::function<void(TransferKind, const Progress&, double elapsed)>;
    // GUI thread: the transfer's outcome, once, after its last progress report. When the
    // transfer threw, a PortFailed outcome, and then the exception is rethrown on the GUI
    // thread for the application's exception policy.
    using DoneSink = std::function<void(TransferKind, const Outcome&)>;

    TransferRunner(ProgressSink progress, DoneSink done);
    // Cancels and waits for a transfer still running; its result is dropped.
    ~TransferRunner() override;
    TransferRunner(const TransferRunner&) = delete;
    TransferRunner& operator=(const TransferRunner&) = delete;

    // GUI thread. Starts `job` on a new worker; false (nothing started) while one runs.
    bool start(TransferKind kind, Job job);
    // GUI thread. From start() until the done sink has had the outcome, or join() returned.
    bool running() const { return running_; }
    // The transfer running (or the last one).
    TransferKind kind() const { return kind_; }
    // Any thread. The transfer ends with Cancelled before its next stop-and-wait exchange;
    // the exchange in flight is finished first.
    void cancel() { cancel_.store(true); }
    bool cancelRequested() const { return cancel_.load(); }
    // GUI thread. Waits for the worker, at most the exchange in flight with its read timeout
    // once cancelled. Its progress and outcome still queued are dropped: the caller has
    // decided what follows (the window closing).
    void join();

private:
    void work(uint64_t serial, TransferKind kind, const Job& job);
    void finish(uint64_t serial, TransferKind kind, const Outcome& outcome,
                std::exception_ptr error);

    ProgressSink progress_;
    DoneSink done_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    // GUI thread only. serial_ tells the calls queued by an earlier (joined) worker apart.
    bool running_ = false;
    uint64_t serial_ = 0;
    TransferKind kind_ = TransferKind::FunctionImage;
};
