/*
 * Turns a transfer's kind and progress counts into the figures and sentences shown to the
 * operator. For the progress line, counts become bytes, bytes over elapsed time become a rate, and
 * the rate gives the time left. The gauge works from the raw counts alone. Only the throttle keeps
 * state between calls: the time of the last report it let through.
 */
#include "core/transfer/transfer_status.h"

#include <cstdio>

#include "core/link/command_frame.h"

namespace {

// Before this, one or two exchanges (and opening the port) say nothing about the wire.
constexpr double kRateSettles = 0.2;

std::string timeLeftText(double seconds) {
    // Rounded before the form is chosen, so 59.6 becomes 60 and reads "1 min 00 s left", not "60 s
    // left".
    const unsigned long whole = (unsigned long)(seconds + 0.5);
    char text[48];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%lu s left", whole);
    else
        std::snprintf(text, sizeof text, "%lu min %02lu s left", whole / 60, whole % 60);
    return text;
}

}  // namespace

const char* transferName(TransferKind kind) {
    switch (kind) {
    case TransferKind::FunctionImage: return "Function Image upload";
    case TransferKind::Data: return "Data upload";
    case TransferKind::Flash: return "Flash";
    }
    return "";
}

uint64_t progressBytes(TransferKind kind, uint32_t units) {
    // Widened before multiplying, so a large block count does not wrap at 32 bits.
    return kind == TransferKind::Flash ? uint64_t(units) * msg::kFlashBlockSize : units;
}

TransferRate rateOf(TransferKind kind, const Progress& progress, double elapsed) {
    TransferRate rate;
    // This return also keeps zero out of both divisions below.
    if (progress.done == 0 || elapsed < kRateSettles) return rate;
    rate.known = true;
    rate.bytesPerSecond = double(progressBytes(kind, progress.done)) / elapsed;
    // The subtraction is unsigned and would wrap if done passed total; such a report leaves 0
    // instead.
    const uint32_t left = progress.total > progress.done ? progress.total - progress.done : 0;
    // 65536 of 262140 bytes after 8 s is 8192 bytes per second, so the remaining 196604 bytes take
    // about 24 s.
    rate.secondsLeft = double(progressBytes(kind, left)) / rate.bytesPerSecond;
    return rate;
}

std::string progressText(TransferKind kind, const Progress& progress, double elapsed) {
    char amount[96];
    std::snprintf(amount, sizeof amount, "%s: %lu of %lu %s", transferName(kind),
                  (unsigned long)progress.done, (unsigned long)progress.total,
                  kind == TransferKind::Flash ? "blocks" : "bytes");
    std::string text = amount;
    const TransferRate rate = rateOf(kind, progress, elapsed);
    if (!rate.known) return text;
    char pace[32];
    std::snprintf(pace, sizeof pace, ", %.1f kB/s, ", rate.bytesPerSecond / 1000.0);
    return text + pace + timeLeftText(rate.secondsLeft);
}

int gaugeValue(TransferKind kind, const Progress& progress) {
    int from = 0, to = 100;
    if (kind == TransferKind::FunctionImage) from = 50, to = 75;
    if (kind == TransferKind::Data) from = 25, to = 75;
    // An empty total would divide by zero below; the gauge stays at the start of its range.
    if (progress.total == 0) return from;
    const uint32_t done = progress.done < progress.total ? progress.done : progress.total;
    // Multiplies in 64 bits before dividing, and rounds down: 65536 of 262140 in the range 50 to
    // 75 gives 50 + 6 = 56.
    return from + int(uint64_t(to - from) * done / progress.total);
}

std::string cancelText(TransferKind kind, const Outcome& outcome) {
    switch (kind) {
    case TransferKind::FunctionImage:
        return "Function Image upload cancelled: load it again before Start";
    case TransferKind::Data: return "Data upload cancelled: load the data file again before Start";
    case TransferKind::Flash: break;
    }
    char where[64];
    // With no block finished there is none to name after "after", so the text names the first
    // block instead.
    if (outcome.done == 0)
        std::snprintf(where, sizeof where, "before block 1 of %lu",
                      (unsigned long)outcome.total);
    else
        std::snprintf(where, sizeof where, "after block %lu of %lu",
                      (unsigned long)outcome.done, (unsigned long)outcome.total);
    return std::string("Flash cancelled ") + where +
           ": the board stays in its bootloader; flash a whole file before using it";
}

std::string busyText(TransferKind kind) {
    return std::string(transferName(kind)) + " running: wait for it to end or cancel it";
}

std::string cancellingText(TransferKind kind) {
    return std::string(transferName(kind)) + ": cancelling after the exchange in flight";
}

std::string closeQuestion(TransferKind kind) {
    switch (kind) {
    case TransferKind::FunctionImage:
        return "The Function Image upload is still running.\n\nClose anyway? The upload is "
               "cancelled, and the Function Image has to be loaded again.";
    case TransferKind::Data:
        return "The data upload is still running.\n\nClose anyway? The upload is cancelled, "
               "and the data file has to be loaded again.";
    case TransferKind::Flash: break;
    }
    return "The flash is still running.\n\nClose anyway? It is cancelled after the block in "
           "flight: the board stays in its bootloader and may be left without working "
           "firmware until a whole file is flashed.";
}

bool ProgressThrottle::due(Clock::time_point now) {
    // A report held back leaves shown_ unchanged, so the interval runs from the last one shown:
    // after one at 0 ms, 99 ms is held back and 100 ms passes.
    if (shownAny_ && now - shown_ < kInterval) return false;
    shownAny_ = true;
    shown_ = now;
    return true;
}
