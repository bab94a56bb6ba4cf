// How much text a log window keeps. Appending to a text window never frees anything, so a
// day of received data would keep gigabytes; the receive log file keeps everything instead.
#pragma once

#include <cstddef>
#include <functional>

// Once a window holds more than `most` characters, whole lines are dropped from its top until
// at most `keep` remain: trims come in big steps, not at every append.
struct LogBound {
    size_t most;
    size_t keep;
};

// The lines to drop from a window of `lines` lines holding `length` characters, where
// lineStart(i) is the position at which line i starts (increasing, lineStart(0) == 0). The
// first `kept` lines are never dropped (a note at the top), nor is the last line, which may
// still be being written. Returns `end`: drop the lines from `kept` up to, not including,
// `end`; end == kept when the window is within `most` or nothing whole can go. Calls
// lineStart about log2(lines) times.
size_t linesToDrop(const LogBound& bound, size_t length, size_t lines, size_t kept,
                   const std::function<size_t(size_t)>& lineStart);
