// The harness's own safety nets: a surprise dialog or a wx assertion fails the test instead
// of hanging it or passing unnoticed.
#include <gtest/gtest-spi.h>

#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "tests/gui/harness.h"

namespace {

// Hands back ShowModal's result, so a test can see which answer the harness gave in the user's
// place.
int showSurprise() {
    wxMessageDialog box(nullptr, "surprise", "Surprise");
    return box.ShowModal();
}

}  // namespace

TEST(HarnessTest, DialogOutsideAnyExpectationIsReportedAndCancelled) {
    // Starts at 0, which is not wxID_CANCEL, so the last check passes only if the dialog call
    // really returned the cancel answer.
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = showSurprise(), "unexpected message box \"Surprise\"");
    EXPECT_EQ(answer, wxID_CANCEL);
}

TEST(HarnessTest, DialogOtherThanTheExpectedOneIsReportedAndCancelled) {
    int answer = 0;
    // A message box cannot meet an expectation of a file dialog.
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG(answer = showSurprise(), ExpectFile("/tmp/x.txt")),
                            "was shown unexpectedly");
    EXPECT_EQ(answer, wxID_CANCEL);
}

TEST(HarnessTest, ExpectedDialogThatNeverCameIsReported) {
    SeenMessage seen;
    // The empty statement shows no dialog, leaving the expectation unmet.
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG((void)0, ExpectMessage(&seen)), "was not shown");
}

TEST(HarnessTest, WxAssertionFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("harness check"), "harness check");
}

TEST(HarnessTest, PumpUntilRunsTimersAndGivesUpAtItsLimit) {
    bool fired = false;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { fired = true; });
    // One shot after 20 ms, delivered only while events are pumped.
    timer.StartOnce(20);
    EXPECT_TRUE(pumpUntil([&] { return fired; }));
    // The condition never holds, so only the 50 ms limit can end this wait.
    EXPECT_FALSE(pumpUntil([] { return false; }, std::chrono::milliseconds(50)));
}
