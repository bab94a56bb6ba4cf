// The receive rate over a run, for a plot: the bytes received so far, sampled at a steady pace.
// Memory stays fixed however long the run: when the samples reach their bound every other one
// goes and only every other later one is kept, so the whole run keeps its shape at half the
// detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RateSeries {
public:
    struct Point {
        double seconds;         // since the start, at the end of the span it covers
        double bytesPerSecond;  // over the span since the point before
    };

    // `maxSamples`: at least 3; fewer is taken as 3.
    explicit RateSeries(size_t maxSamples = 256);

    // Forgets everything; the run starts at 0 s with 0 bytes.
    void clear();
    // The bytes received in all at `seconds` since the start. Called at a steady pace; a
    // sample no later than the last one kept is ignored.
    void add(double seconds, uint64_t bytes);
    // One point per span between kept samples, oldest first.
    std::vector<Point> points() const;
    size_t samples() const { return samples_.size(); }

private:
    struct Sample {
        double seconds;
        uint64_t bytes;
    };
    size_t max_;
    size_t stride_ = 1;  // keep one call of add() in stride_
    size_t calls_ = 0;   // calls since the last sample kept
    std::vector<Sample> samples_;
};

// The top of a plot's axis for values up to `peak`: the smallest 1, 2 or 5 times a power of ten
// at or above it; 1 for a peak of 0 or less (an empty run still has an axis).
double axisTop(double peak);
