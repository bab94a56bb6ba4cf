#include "core/link/answer_waits.h"

#include <algorithm>

AnswerWaits::AnswerWaits(uint32_t baud) : secondsPerByte_(baud > 0 ? 10.0 / baud : 0.0) {}

void AnswerWaits::sent(size_t bytes, Clock::time_point at) {
    requestOut_ = true;
    requestAt_ = at;
    requestBytes_ = bytes;
}

void AnswerWaits::answered(size_t bytes, Clock::time_point at) {
    if (!requestOut_) return;
    requestOut_ = false;
    add(at - requestAt_, requestBytes_ + bytes);
}

void AnswerWaits::add(Clock::duration elapsed, size_t wireBytes) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() -
                      1000.0 * secondsPerByte_ * double(wireBytes);
    waitsMs_.push_back(std::max(ms, 0.0));
}

namespace {

// The smallest value with at least `percent` of all values at or below it (nearest rank),
// counted in whole numbers so no rounding moves the rank.
double nearestRank(const std::vector<double>& sorted, size_t percent) {
    const size_t rank = (percent * sorted.size() + 99) / 100;
    return sorted[std::max<size_t>(rank, 1) - 1];
}

}  // namespace

ExchangeFigures AnswerWaits::figures() const {
    ExchangeFigures f;
    if (waitsMs_.empty()) return f;
    std::vector<double> sorted = waitsMs_;
    std::sort(sorted.begin(), sorted.end());
    f.exchanges = uint32_t(sorted.size());
    f.medianMs = nearestRank(sorted, 50);
    f.p99Ms = nearestRank(sorted, 99);
    double sum = 0;
    for (double ms : sorted) sum += ms;
    f.beyondSeconds = sum / 1000.0;
    return f;
}
