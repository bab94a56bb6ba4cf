// What a running or cancelled transfer tells the operator: the progress line with its rate and
// time left, the gauge within the transfer's range, the cancel texts, the busy text, and the
// pace of progress reports.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/transfer/transfer_status.h"

namespace {

using K = TransferKind;

Progress progress(uint32_t done, uint32_t total) { return Progress{Step::None, done, total}; }

TEST(TransferStatus, ProgressTextShowsPhaseAmountRateAndTimeLeft) {
    struct Case {
        K kind;
        uint32_t done, total;
        double elapsed;
        const char* text;
    };
    const Case cases[] = {
        // Nothing done yet, or too early to say: amount only.
        {K::FunctionImage, 0, 262140, 3.0, "Function Image upload: 0 of 262140 bytes"},
        {K::Data, 128, 8448, 0.1, "Data upload: 128 of 8448 bytes"},
        // 65536 bytes in 6 s: 10923 bytes/s, 196604 left.
        {K::FunctionImage, 65536, 262140, 6.0,
         "Function Image upload: 65536 of 262140 bytes, 10.9 kB/s, 18 s left"},
        // Flash progress counts 512-byte blocks: 41 blocks in 1.9 s, 214 left.
        {K::Flash, 41, 255, 1.9, "Flash: 41 of 255 blocks, 11.0 kB/s, 10 s left"},
        // Over a minute left: minutes and seconds.
        {K::Flash, 1, 255, 0.3, "Flash: 1 of 255 blocks, 1.7 kB/s, 1 min 16 s left"},
        {K::Data, 8448, 8448, 0.8, "Data upload: 8448 of 8448 bytes, 10.6 kB/s, 0 s left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressText(c.kind, progress(c.done, c.total), c.elapsed), c.text)
            << transferName(c.kind) << " " << c.done;
}

TEST(TransferStatus, RateIsInBytesAndUnknownAtFirst) {
    const TransferRate flash = rateOf(K::Flash, progress(10, 20), 2.0);
    ASSERT_TRUE(flash.known);
    EXPECT_DOUBLE_EQ(flash.bytesPerSecond, 2560.0);
    EXPECT_DOUBLE_EQ(flash.secondsLeft, 2.0);
    EXPECT_FALSE(rateOf(K::Data, progress(0, 20), 5.0).known);
    EXPECT_FALSE(rateOf(K::Data, progress(5, 20), 0.0).known);
    // More done than announced (never from a transfer): no negative time.
    EXPECT_DOUBLE_EQ(rateOf(K::Data, progress(30, 20), 1.0).secondsLeft, 0.0);
}

TEST(TransferStatus, GaugeMovesWithinTheRangeOfItsPhase) {
    struct Case {
        K kind;
        uint32_t done, total;
        int gauge;
    };
    const Case cases[] = {
        {K::FunctionImage, 0, 262140, 50},  {K::FunctionImage, 131070, 262140, 62},
        {K::FunctionImage, 262140, 262140, 75}, {K::FunctionImage, 0, 0, 50},
        {K::Data, 0, 8448, 25},             {K::Data, 4224, 8448, 50},
        {K::Data, 8448, 8448, 75},          {K::Flash, 0, 255, 0},
        {K::Flash, 41, 255, 16},            {K::Flash, 255, 255, 100},
        {K::Flash, 300, 255, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gaugeValue(c.kind, progress(c.done, c.total)), c.gauge)
            << transferName(c.kind) << " " << c.done << " of " << c.total;
}

TEST(TransferStatus, CancelTextSaysWhatStateTheBoardIsIn) {
    Outcome cancelled;
    cancelled.kind = Outcome::Kind::Cancelled;
    cancelled.done = 41;
    cancelled.total = 255;
    EXPECT_EQ(cancelText(K::FunctionImage, cancelled),
              "Function Image upload cancelled: load it again before Start");
    EXPECT_EQ(cancelText(K::Data, cancelled),
              "Data upload cancelled: load the data file again before Start");
    EXPECT_EQ(cancelText(K::Flash, cancelled),
              "Flash cancelled after block 41 of 255: the board stays in its bootloader; "
              "flash a whole file before using it");
    cancelled.done = 0;
    EXPECT_EQ(cancelText(K::Flash, cancelled),
              "Flash cancelled before block 1 of 255: the board stays in its bootloader; "
              "flash a whole file before using it");
}

TEST(TransferStatus, BusyAndCloseTextsNameTheRunningTransfer) {
    EXPECT_EQ(busyText(K::Flash), "Flash running: wait for it to end or cancel it");
    EXPECT_EQ(busyText(K::Data), "Data upload running: wait for it to end or cancel it");
    EXPECT_EQ(cancellingText(K::FunctionImage),
              "Function Image upload: cancelling after the exchange in flight");
    // Only the flash can leave the board without working firmware, and says so.
    EXPECT_NE(closeQuestion(K::Flash).find("without working firmware"), std::string::npos);
    EXPECT_EQ(closeQuestion(K::FunctionImage).find("firmware"), std::string::npos);
    EXPECT_EQ(closeQuestion(K::Data).find("firmware"), std::string::npos);
}

TEST(TransferStatus, ThrottleLetsAtMostTenReportsASecondThrough) {
    using ms = std::chrono::milliseconds;
    const ProgressThrottle::Clock::time_point t0{std::chrono::seconds(1000)};
    ProgressThrottle throttle;
    EXPECT_TRUE(throttle.due(t0));  // the first always
    EXPECT_FALSE(throttle.due(t0 + ms(50)));
    EXPECT_FALSE(throttle.due(t0 + ms(99)));
    EXPECT_TRUE(throttle.due(t0 + ms(100)));
    EXPECT_FALSE(throttle.due(t0 + ms(199)));
    // A quiet spell: the next report goes through at once.
    EXPECT_TRUE(throttle.due(t0 + ms(900)));

    // A report every millisecond for a second: ten go through.
    ProgressThrottle everyMs;
    int shown = 0;
    for (int i = 0; i < 1000; ++i) shown += everyMs.due(t0 + ms(i)) ? 1 : 0;
    EXPECT_EQ(shown, 10);
}

}  // namespace
