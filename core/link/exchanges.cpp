/*
 * Runs a transfer as short steps that each return true to go on. Sends and receives pass byte
 * counts to one answer timer, while failures end in fail(), which stores the kind and returns
 * false so that callers can chain steps with ||. The step, running total and timer stay apart from
 * the stored outcome until outcome() merges them into a copy.
 */
#include "core/link/exchanges.h"

#include "core/link/command_frame.h"
#include "core/link/io_device.h"

Exchanges::Exchanges(IODevice& device, const TransferHooks& hooks, uint32_t total)
    : device_(device), hooks_(hooks), total_(total), waits_(IODevice::kBaudRate) {}

bool Exchanges::proceed(Step next) {
    step_ = next;
    return hooks_.cancelled() ? fail(Outcome::Kind::Cancelled) : true;
}

bool Exchanges::send(const CommandFrame& frame) {
    waits_.sent(frame.totalLength());
    // CommandFrame::send returns true on failure, the reverse of the steps here.
    return frame.send(device_) ? fail(Outcome::Kind::ShortWrite) : true;
}

bool Exchanges::write(const uint8_t* data, size_t n) {
    waits_.sent(n);
    return device_.write(data, n) != n ? fail(Outcome::Kind::ShortWrite) : true;
}

bool Exchanges::receive(CommandFrame& answer) {
    CommandFrame::Seen seen;
    const bool failed = answer.receive(device_, seen);
    // Timed before the failure check, so a whole answer with the wrong code still counts.
    if (seen.whole) waits_.answered(answer.totalLength());
    if (!failed) return true;
    return boardFailed(answer.code(), seen.whole, seen.code);
}

bool Exchanges::awaitByte(uint8_t expected) {
    uint8_t answer = 0;
    const bool arrived = device_.read(&answer, 1) == 1;
    if (arrived) waits_.answered(1);
    if (arrived && answer == expected) return true;
    // With nothing read, answer is still 0; the arrived flag tells that from a real 0 byte.
    return boardFailed(expected, arrived, answer);
}

bool Exchanges::exchange(Step next, const CommandFrame& request, CommandFrame& answer,
                         uint32_t amount) {
    if (!proceed(next) || !send(request) || !receive(answer)) return false;
    finished(amount);
    return true;
}

void Exchanges::finished(uint32_t amount) {
    done_ += amount;
    hooks_.report(step_, done_, total_);
}

bool Exchanges::fail(Outcome::Kind kind) {
    outcome_.kind = kind;
    return false;
}

bool Exchanges::boardFailed(uint8_t awaited, bool answered, uint8_t answer) {
    outcome_.awaited = awaited;
    outcome_.answered = answered;
    outcome_.answer = answer;
    return fail(Outcome::Kind::BoardFailed);
}

Outcome Exchanges::outcome() const {
    Outcome o = outcome_;
    o.step = step_;
    o.done = done_;
    o.total = total_;
    o.figures = waits_.figures();
    // Asked now: the port is still open (a flash closes it once the board took the file).
    o.figures.lowLatency = device_.isOpen() && device_.lowLatency();
    return o;
}
