// The simulated board as the Windows tests meet it: scripts/test-windows runs km7316b-sim
// natively, maps its pty into the Wine prefix as a COM port named in ZERAVEL_TEST_COM, and names
// the board's trace file in ZERAVEL_TEST_TRACE.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace com_board {

using Lines = std::vector<std::string>;

inline std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The board's trace file: one line per unit on the link, "H>B" or "B>H" and the bytes in hex.
class Trace {
public:
    explicit Trace(std::string path = environment("ZERAVEL_TEST_TRACE")) : path_(std::move(path)) {}

    bool named() const { return !path_.empty(); }
    Lines all() const {
        Lines lines;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Forgets what the trace holds so far: since() then gives only what comes after.
    void mark() { start_ = all().size(); }
    Lines since() const {
        const Lines lines = all();
        return Lines(lines.begin() + long(std::min(start_, lines.size())), lines.end());
    }

private:
    std::string path_;
    size_t start_ = 0;
};

}  // namespace com_board
