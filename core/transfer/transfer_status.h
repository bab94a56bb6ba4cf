// What the operator is told while a transfer runs on its own thread, and when it is cancelled:
// the progress line (phase, amount of the whole, rate, time left), the gauge value within the
// transfer's range, the cancel text naming the state the board is left in, and the pace at
// which progress is worth showing. Window-free arithmetic and texts; the window presents them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/link/outcome.h"

// The three transfers that hold the port for many exchanges.
enum class TransferKind : uint8_t { FunctionImage, Data, Flash };

// "Function Image upload", "Data upload", "Flash".
const char* transferName(TransferKind kind);

// Bytes that `units` of progress stand for: bytes for the uploads, 512-byte blocks (the
// last one padded) for the flash.
uint64_t progressBytes(TransferKind kind, uint32_t units);

// Rate and time left from the progress reached `elapsed` seconds after the transfer began.
// Not known before a first unit is done or before 0.2 s have passed (the first exchanges say
// too little about the wire).
struct TransferRate {
    bool known = false;
    double bytesPerSecond = 0;
    double secondsLeft = 0;
};
TransferRate rateOf(TransferKind kind, const Progress& progress, double elapsed);

// The status line while the transfer runs, e.g.
// "Function Image upload: 65536 of 262140 bytes, 10.8 kB/s, 18 s left" or
// "Flash: 41 of 255 blocks, 11.3 kB/s, 1 min 05 s left"; without rate and time left while
// they are not known.
std::string progressText(TransferKind kind, const Progress& progress, double elapsed);

// The gauge while the transfer runs, within the range its phase has on the page: the Function
// Image from 50 towards 75, the data upload from 25 towards 75, the flash from 0 to 100.
int gaugeValue(TransferKind kind, const Progress& progress);

// The text of a cancelled transfer (`outcome` of kind Cancelled), saying what state the board
// is left in, e.g. "Flash cancelled after block 41 of 255: the board stays in its bootloader;
// flash a whole file before using it". No line end.
std::string cancelText(TransferKind kind, const Outcome& outcome);

// The status line of an action refused because `kind` holds the port.
std::string busyText(TransferKind kind);
// The status line between a cancel and the end of the exchange in flight.
std::string cancellingText(TransferKind kind);
// The question asked before the window closes while `kind` runs (yes closes and cancels it).
std::string closeQuestion(TransferKind kind);

// At most one progress report per interval goes on to be shown (ten a second), the first
// always. The transfer's result follows the last report, so a final one held back is no loss.
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{100};

    // True when a report made at `now` is to be shown; it then counts as shown.
    bool due(Clock::time_point now);

private:
    bool shownAny_ = false;
    Clock::time_point shown_{};
};
