#include "core/receive/rate_series.h"

#include <algorithm>
#include <cmath>

RateSeries::RateSeries(size_t maxSamples) : max_(std::max<size_t>(maxSamples, 3)) {
    samples_.reserve(max_);
    clear();
}

void RateSeries::clear() {
    samples_.clear();
    samples_.push_back({0.0, 0});
    stride_ = 1;
    calls_ = 0;
}

void RateSeries::add(double seconds, uint64_t bytes) {
    if (!(seconds > samples_.back().seconds)) return;
    if (++calls_ < stride_) return;
    calls_ = 0;
    samples_.push_back({seconds, bytes});
    if (samples_.size() < max_) return;
    // Every other sample from the start on; the spans between those left are twice as long.
    // When the newest goes, one old stride of calls has passed since the newest left.
    const bool newestGoes = (samples_.size() - 1) % 2 == 1;
    size_t kept = 0;
    for (size_t i = 0; i < samples_.size(); i += 2) samples_[kept++] = samples_[i];
    samples_.resize(kept);
    calls_ = newestGoes ? stride_ : 0;
    stride_ *= 2;
}

std::vector<RateSeries::Point> RateSeries::points() const {
    std::vector<Point> out;
    out.reserve(samples_.size());
    for (size_t i = 1; i < samples_.size(); ++i) {
        const Sample& a = samples_[i - 1];
        const Sample& b = samples_[i];
        const double bytes = b.bytes >= a.bytes ? double(b.bytes - a.bytes) : 0.0;
        out.push_back({b.seconds, bytes / (b.seconds - a.seconds)});
    }
    return out;
}

double axisTop(double peak) {
    if (!(peak > 0)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(peak)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        // A hair of tolerance: 200 must not become 500 by a rounding error in log10 and pow.
        if (peak <= step * power * (1 + 1e-12)) return step * power;
    return 10 * power;
}
