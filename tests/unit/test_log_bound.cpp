// Which whole lines a bounded log window drops from its top.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/log_bound.h"

namespace {

// Where each line of `text` starts, as a text window counts lines: a text ending in a line
// feed has an empty last line.
std::vector<size_t> lineStarts(const std::string& text) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

std::string repeat(const std::string& line, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += line;
    return text;
}

size_t drop(const LogBound& bound, const std::string& text, size_t kept) {
    const std::vector<size_t> starts = lineStarts(text);
    return linesToDrop(bound, text.size(), starts.size(), kept,
                       [&](size_t line) { return starts.at(line); });
}

}  // namespace

TEST(LogBound, DropsTheFewestWholeLinesThatLeaveAtMostKeep) {
    const LogBound bound{100, 60};
    const std::string ten = "123456789\n";
    struct Case {
        const char* what;
        std::string text;
        size_t kept;
        size_t end;
    };
    const Case cases[] = {
        {"within the bound", repeat(ten, 10), 0, 0},
        {"one over: 101 - 5 x 10 = 51", repeat(ten, 10) + "x", 0, 5},
        {"exactly keep is enough: 110 - 5 x 10 = 60", repeat(ten, 11), 0, 5},
        {"a note at the top stays: 5 + 106 - 5 - 5 x 10 = 56", "note\n" + repeat(ten, 10) + "x",
         1, 6},
        {"the last line is never dropped, however long", "a\n" + repeat("b", 200), 0, 1},
        {"the last line is never dropped, after a note", "note\nc\n" + repeat("d", 200), 1, 2},
        {"nothing whole to drop: one line", repeat("e", 200), 0, 0},
        {"nothing whole to drop: a note and one line", "note\n" + repeat("f", 200), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drop(bound, c.text, c.kept), c.end);
    }
}

// The window is asked for few line positions, however many lines it holds.
TEST(LogBound, AsksForLogarithmicallyManyLinePositions) {
    const size_t lines = 1000000;
    size_t asked = 0;
    const size_t end = linesToDrop(LogBound{5000000, 2000000}, 10 * lines, lines + 1, 0,
                                   [&](size_t line) {
                                       ++asked;
                                       return 10 * line;
                                   });
    EXPECT_EQ(end, 800000u);
    EXPECT_LE(asked, 22u);
}
