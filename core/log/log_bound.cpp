#include "core/log/log_bound.h"

size_t linesToDrop(const LogBound& bound, size_t length, size_t lines, size_t kept,
                   const std::function<size_t(size_t)>& lineStart) {
    if (length <= bound.most || lines < kept + 2) return kept;
    const size_t note = lineStart(kept);
    // The fewest lines whose removal leaves at most `keep`; at most all but the last.
    size_t low = kept + 1, high = lines - 1;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (note + (length - lineStart(mid)) <= bound.keep)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}
