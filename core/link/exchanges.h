// The stop-and-wait exchanges of one transfer, with its progress, its cancel flag and the
// Outcome it ends with. The uploads and the flash are written as a row of these steps; the
// first step that fails records why, and the transfer returns outcome().
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/link/answer_waits.h"
#include "core/link/outcome.h"

class CommandFrame;
class IODevice;

class Exchanges {
public:
    // `total`: the whole transfer in the units of Progress. `hooks` must outlive this object.
    Exchanges(IODevice& device, const TransferHooks& hooks, uint32_t total);
    Exchanges(const Exchanges&) = delete;
    Exchanges& operator=(const Exchanges&) = delete;

    // Reports done 0, runs `steps` and returns the outcome: Done unless a step failed, or
    // PortFailed (fault and text from the serial layer) when it threw. Other exceptions pass.
    template <typename Steps>
    Outcome run(Steps&& steps) {
        hooks_.report(Step::None, 0, total_);
        if (const auto failure = portFailureOf(steps)) {
            outcome_.kind = Outcome::Kind::PortFailed;
            outcome_.fault = failure->fault;
            outcome_.text = failure->text;
        }
        return outcome();
    }

    // The steps. Each returns true when the transfer may go on, false once the outcome says
    // why it cannot. Serial exceptions pass through to run().

    // Enters `next` without a cancel check (an answer that is owed, or work without sending).
    void at(Step next) { step_ = next; }
    // Enters `next` unless the cancel flag is set (then Cancelled).
    bool proceed(Step next);
    // One write of the frame's bytes; ShortWrite when it comes back short. The answer that
    // follows a request sent here or by write() is timed for the outcome's figures.
    bool send(const CommandFrame& frame);
    // One write of n raw bytes; ShortWrite when it comes back short.
    bool write(const uint8_t* data, size_t n);
    // One receive of `answer` (its size, its code checked); BoardFailed when it is missing
    // or another code came.
    bool receive(CommandFrame& answer);
    // One raw byte; BoardFailed unless it is `expected`.
    bool awaitByte(uint8_t expected);
    // proceed(next), send(request), receive(answer), then finished(amount).
    bool exchange(Step next, const CommandFrame& request, CommandFrame& answer,
                  uint32_t amount = 0);
    // The step's exchange is over: `amount` more is done; progress is reported.
    void finished(uint32_t amount);
    // Ends the transfer with `kind` at the current step (for example FileFailed).
    bool fail(Outcome::Kind kind);

    IODevice& device() { return device_; }
    // The outcome so far, with the current step, progress and the answers' figures (all but
    // seconds, which the whole operation's caller knows).
    Outcome outcome() const;

private:
    bool boardFailed(uint8_t awaited, bool answered, uint8_t answer);

    IODevice& device_;
    const TransferHooks& hooks_;
    uint32_t total_;
    uint32_t done_ = 0;
    Step step_ = Step::None;
    Outcome outcome_;
    AnswerWaits waits_;
};
