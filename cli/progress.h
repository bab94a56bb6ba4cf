// Progress and the boards' reports on stderr, from any board's thread. On a terminal one line
// is redrawn (a bar for one board, a percentage per board for several); otherwise plain lines,
// one per tenth of the way, so a log file stays short and readable.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class ProgressDisplay {
public:
    // `out` is not owned. `terminal`: draw a bar instead of plain lines.
    ProgressDisplay(std::FILE* out, bool terminal, std::vector<std::string> boards);
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Board `board` (its index in the list given) has done `done` of `total` of `stage`.
    void update(size_t board, const std::string& stage, uint64_t done, uint64_t total);
    // A line of its own: "BOARD: text" (a trailing line end of `text` is dropped).
    void note(size_t board, const std::string& text);
    // Clears a drawn bar, so that what follows starts on a clean line.
    void finish();

    // The bar line for these boards, at most `width` columns. Exposed for tests.
    struct Entry {
        std::string board;
        std::string stage;
        unsigned percent = 0;
        bool started = false;
    };
    static std::string barLine(const std::vector<Entry>& entries, size_t width);

private:
    void drawLocked(bool force);
    void clearLocked();

    std::mutex mutex_;
    std::FILE* out_;
    bool terminal_;
    std::vector<Entry> entries_;
    std::vector<int> printedTenth_;  // plain lines: the last tenth printed per board
    std::chrono::steady_clock::time_point drawn_{};
    size_t drawnWidth_ = 0;
};

// The width of the terminal on `file`, or 80 when it cannot be told.
size_t terminalWidth(std::FILE* file);
