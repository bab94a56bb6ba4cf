/*
 * Board threads report through update and note, and one mutex guards the entries, the output and
 * the record of what is drawn. On a terminal a report redraws one line in place, with drawnWidth_
 * telling how much must be blanked before other text is printed. Otherwise update prints when the
 * board's tenth or stage changes. drawLocked and clearLocked take no lock: their caller must hold
 * the mutex.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 30;

unsigned percentOf(uint64_t done, uint64_t total) {
    if (total == 0) return 100;
    if (done >= total) return 100;
    return unsigned(done * 100 / total);
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

size_t terminalWidth(std::FILE* file) {
    struct winsize size {};
    // Widths of 10 or less also fall back to 80, so barLine's width - 1 cannot wrap below zero.
    if (ioctl(fileno(file), TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
    return 80;
}

ProgressDisplay::ProgressDisplay(std::FILE* out, bool terminal, std::vector<std::string> boards)
    : out_(out), terminal_(terminal), printedTenth_(boards.size(), -1) {
    for (std::string& b : boards) entries_.push_back({std::move(b), std::string(), 0, false});
}

std::string ProgressDisplay::barLine(const std::vector<Entry>& entries, size_t width) {
    std::string line;
    if (entries.size() == 1) {
        const Entry& e = entries[0];
        // Rounds down: 50% fills 15 of 30 cells, 99% fills 29, and only 100% fills them all.
        const size_t filled = e.percent * kBarCells / 100;
        line = e.board + " " + e.stage + " [" + std::string(filled, '#') +
               std::string(kBarCells - filled, '.') + "] " + std::to_string(e.percent) + "%";
    } else {
        for (const Entry& e : entries) {
            if (!line.empty()) line += " | ";
            line += e.board + " ";
            line += e.started ? e.stage + " " + std::to_string(e.percent) + "%" : "-";
        }
    }
    // One column stays free, because a full row could move the cursor to the next row, out of
    // reach of the carriage return.
    if (line.size() > width - 1) line.resize(width - 1);
    return line;
}

void ProgressDisplay::update(size_t board, const std::string& stage, uint64_t done,
                             uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (board >= entries_.size()) return;
    Entry& e = entries_[board];
    const unsigned percent = percentOf(done, total);
    // -1 matches no tenth, so a new stage gets its first line even at the tenth where the last one
    // stopped.
    if (e.stage != stage) printedTenth_[board] = -1;
    e.stage = stage;
    e.percent = percent;
    e.started = true;
    if (terminal_) {
        drawLocked(percent == 100);
        return;
    }
    const int tenth = int(percent / 10);
    if (tenth == printedTenth_[board]) return;
    printedTenth_[board] = tenth;
    std::fprintf(out_, "%s: %s %u%% (%llu of %llu)\n", e.board.c_str(), stage.c_str(), percent,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
    std::fflush(out_);
}

void ProgressDisplay::note(size_t board, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (board >= entries_.size()) return;
    clearLocked();
    std::fprintf(out_, "%s: %s\n", entries_[board].board.c_str(), withoutLineEnd(text).c_str());
    // clearLocked has just removed the bar, so this redraw cannot wait for the 100 ms limit.
    if (terminal_ && entries_[board].started) drawLocked(true);
    std::fflush(out_);
}

void ProgressDisplay::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearLocked();
    std::fflush(out_);
}

void ProgressDisplay::drawLocked(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - drawn_ < kRedraw) return;
    drawn_ = now;
    const std::string line = barLine(entries_, terminalWidth(out_));
    // Blanks over whatever a longer line left behind.
    std::string padded = line;
    if (padded.size() < drawnWidth_) padded.resize(drawnWidth_, ' ');
    std::fprintf(out_, "\r%s", padded.c_str());
    // The unpadded length is enough, since the blanks have erased the rest: after 40 characters, a
    // line of 35 is padded to 40 and 35 is kept.
    drawnWidth_ = line.size();
    std::fflush(out_);
}

void ProgressDisplay::clearLocked() {
    if (!terminal_ || drawnWidth_ == 0) return;
    std::fprintf(out_, "\r%s\r", std::string(drawnWidth_, ' ').c_str());
    drawnWidth_ = 0;
}
