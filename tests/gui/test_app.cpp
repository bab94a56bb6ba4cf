// The program as a whole: start-up, command line and the exception policy, each run as a
// child process under the same display.
#include <string>

#include "tests/gui/harness.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int countLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

const Environment kNoPorts = {{"ZERAVEL_PORTS", ""}, {"ZERAVEL_NO_CONFIG", "1"}};

}  // namespace

// What escapes an event handler: survived with a warning, or the box and the end.
TEST(AppTest, ExceptionPolicy) {
    struct Case {
        const char* thrown;
        const char* warning;  // on stderr; nullptr: none
        bool box;             // the "Unhandled exception" box, then the end
        bool survives;        // the window stays and works
    };
    const Case cases[] = {
        {"int", "Warning: Caught an int 7 in MyApp.", false, true},
        {"myexception", "Warning: Caught MyException(x) in MyApp.", false, true},
        {"portnotopened", nullptr, true, false},
        {"unhandled", "Warning: Caught MyException(y) in MyApp.", false, false},
    };
    const std::string child = testProgramDir() + "/child_exception";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thrown);
        const ChildResult run = runChild({child, c.thrown}, kNoPorts);
        ASSERT_TRUE(run.exited) << "killed after the time limit; stdout:\n" << run.out;
        if (c.warning) {
            EXPECT_TRUE(contains(run.err, c.warning)) << run.err;
        } else {
            EXPECT_FALSE(contains(run.err, "Caught")) << run.err;
        }
        EXPECT_EQ(contains(run.out, "BOX wxExcept Sample|Unhandled exception caught, program will "
                                    "terminate.|error\n"),
                  c.box)
            << run.out;
        EXPECT_EQ(contains(run.out, "ALIVE ZERAVEL-22 Demonstrator V1.0.3\n"), c.survives)
            << run.out;
        if (c.survives) {
            EXPECT_EQ(run.exitCode, 0);
        } else {
            EXPECT_NE(run.exitCode, 0);
        }
    }
}

TEST(AppTest, UnknownOptionEndsTheProgramBeforeAnyWindow) {
    const ChildResult run = runChild({ZERAVEL_DEMO_EXE, "--no-such-option"}, kNoPorts,
                                     std::chrono::seconds(20));
    ASSERT_TRUE(run.exited) << "still running: a window was shown";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(contains(run.err, "no-such-option")) << run.err;
}

TEST(AppTest, StartsWithExactlyOneWindowWithItsTitle) {
    ChildProcess program({ZERAVEL_DEMO_EXE}, kNoPorts);
    ASSERT_TRUE(program.started());
    const ChildResult search =
        runChild({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                  "^ZERAVEL-22 Demonstrator V1\\.0\\.3$"},
                 {}, std::chrono::seconds(20));
    EXPECT_TRUE(search.exited);
    EXPECT_EQ(countLines(search.out), 1) << search.out;
    EXPECT_TRUE(program.running());
    program.stop();
}
