// How long the board kept a transfer waiting for its answers beyond what the wire needs. On a
// direct line an answer follows its request by little more than the bytes' time on the wire; a
// USB adapter that holds short packets adds its latency timer to every exchange.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// The figures of one transfer. All zero when no exchange was answered.
struct ExchangeFigures {
    uint32_t exchanges = 0;    // exchanges whose answer arrived and was timed
    double medianMs = 0;       // the wait for an answer beyond its wire time: the median,
    double p99Ms = 0;          // and the 99th percentile (nearest rank), milliseconds
    double beyondSeconds = 0;  // those waits added up
    double seconds = 0;        // the whole transfer, from its request to its end
    bool lowLatency = false;   // the port's driver had its low-latency mode on
};

// Collects the exchanges of one transfer: sent() when a request starts to go out, answered()
// once its whole answer has been read. An answer with no request before it (an unasked
// verdict) is not timed.
class AnswerWaits {
public:
    using Clock = std::chrono::steady_clock;

    // `baud`: the wire's rate, 10 bits a byte (8N1).
    explicit AnswerWaits(uint32_t baud);

    void sent(size_t bytes, Clock::time_point at = Clock::now());
    void answered(size_t bytes, Clock::time_point at = Clock::now());
    // One exchange that took `elapsed` from its request's first byte to its answer's last, with
    // `wireBytes` on the wire both ways. A wait shorter than the wire time counts as 0.
    void add(Clock::duration elapsed, size_t wireBytes);

    // exchanges, medianMs, p99Ms and beyondSeconds; the caller fills in the rest.
    ExchangeFigures figures() const;

private:
    double secondsPerByte_;
    std::vector<double> waitsMs_;
    bool requestOut_ = false;
    Clock::time_point requestAt_{};
    size_t requestBytes_ = 0;
};
