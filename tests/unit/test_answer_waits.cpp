// The waits for the board's answers beyond the wire (median, 99th percentile, their sum) and the
// line that explains a slow link.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/link/answer_waits.h"
#include "core/protocol/slow_link.h"

namespace {

using Ms = std::chrono::milliseconds;
using Clock = AnswerWaits::Clock;

// At 10000 baud a byte takes exactly 1 ms on the wire.
constexpr uint32_t kMsBaud = 10000;

struct Exchange {
    int elapsedMs;
    size_t wireBytes;
};

std::vector<Exchange> waitsFromOneTo(int n) {
    std::vector<Exchange> all;
    // Sent in descending order: the figures must not depend on it.
    for (int ms = n; ms >= 1; --ms) all.push_back({ms + 3, 3});
    return all;
}

TEST(AnswerWaits, MedianPercentileAndSumBeyondTheWire) {
    struct Case {
        const char* name;
        std::vector<Exchange> exchanges;
        uint32_t count;
        double median, p99, beyondSeconds;
    };
    const Case cases[] = {
        {"nothing answered", {}, 0, 0, 0, 0},
        {"one exchange: its wire time taken off", {{25, 5}}, 1, 20, 20, 0.020},
        {"faster than the wire counts as no wait", {{3, 5}, {9, 5}}, 2, 0, 4, 0.004},
        {"even count: the lower middle", {{4, 3}, {7, 3}, {5, 3}, {6, 3}}, 4, 2, 4, 0.010},
        {"one late answer in a hundred is above the 99th percentile",
         [] {
             std::vector<Exchange> v(99, Exchange{4, 3});
             v.push_back({203, 3});
             return v;
         }(),
         100, 1, 1, 0.299},
        {"200 waits: 99th percentile is the 198th", waitsFromOneTo(200), 200, 100, 198, 20.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerWaits waits(kMsBaud);
        for (const Exchange& e : c.exchanges) waits.add(Ms(e.elapsedMs), e.wireBytes);
        const ExchangeFigures f = waits.figures();
        EXPECT_EQ(f.exchanges, c.count);
        EXPECT_NEAR(f.medianMs, c.median, 1e-9);
        EXPECT_NEAR(f.p99Ms, c.p99, 1e-9);
        EXPECT_NEAR(f.beyondSeconds, c.beyondSeconds, 1e-9);
    }
}

// Only an answer to a request sent is timed, from the request's start to the answer's end.
TEST(AnswerWaits, AnAnswerIsTimedOnlyAgainstTheRequestBeforeIt) {
    AnswerWaits waits(kMsBaud);
    const Clock::time_point t0{};
    waits.answered(3, t0);                 // stale: no request out
    waits.sent(4, t0 + Ms(10));
    waits.answered(3, t0 + Ms(27));        // 17 ms, 7 of them on the wire
    waits.answered(3, t0 + Ms(40));        // an unasked verdict after it
    waits.sent(5, t0 + Ms(50));            // never answered (the board fell silent)
    waits.sent(6, t0 + Ms(60));
    waits.answered(1, t0 + Ms(90));        // 30 ms, 7 on the wire
    const ExchangeFigures f = waits.figures();
    EXPECT_EQ(f.exchanges, 2u);
    EXPECT_NEAR(f.medianMs, 10, 1e-9);
    EXPECT_NEAR(f.p99Ms, 23, 1e-9);
    EXPECT_NEAR(f.beyondSeconds, 0.033, 1e-9);
}

ExchangeFigures figures(double median, bool lowLatency = false) {
    ExchangeFigures f;
    f.exchanges = 2055;
    f.medianMs = median;
    f.p99Ms = 17.2;
    f.seconds = 60.1;
    f.beyondSeconds = 35.0;
    f.lowLatency = lowLatency;
    return f;
}

TEST(SlowLink, SaidAboveAFewMillisecondsWithThePlatformsFix) {
    struct Case {
        const char* name;
        ExchangeFigures figures;
        LinkPlatform platform;
        std::vector<std::string> says;      // empty: no line at all
        std::vector<std::string> saysNot;
    };
    const std::string cost =
        "The board's answers came 16 ms later than the wire allows (median of 2055 exchanges; "
        "99th percentile 17 ms): this transfer took 60.1 s instead of about 25.1 s. A USB "
        "serial adapter's latency timer is the usual cause.";
    const Case cases[] = {
        {"a direct line", figures(0.1), LinkPlatform::Linux, {}, {}},
        {"an adapter with low latency set", figures(1.0, true), LinkPlatform::Linux, {}, {}},
        {"just at the limit", figures(kSlowAnswerMs), LinkPlatform::Windows, {}, {}},
        {"nothing timed", ExchangeFigures(), LinkPlatform::Linux, {}, {}},
        {"Linux, low latency refused",
         figures(16),
         LinkPlatform::Linux,
         {cost, "Low latency could not be set on this port", "latency_timer to 1",
          "ATTR{latency_timer}=\"1\"", "low_latency"},
         {"Latency Timer\" to 1 ms"}},
        {"Linux, low latency set yet slow",
         figures(16, true),
         LinkPlatform::Linux,
         {cost, "Low latency is set on this port", "latency_timer to 1"},
         {"could not be set"}},
        {"Windows",
         figures(16),
         LinkPlatform::Windows,
         {cost, "\"Latency Timer\" to 1 ms", "Device Manager", "Port Settings, Advanced"},
         {"udev", "Low latency"}},
        {"elsewhere, a short transfer",
         [] {
             ExchangeFigures f = figures(9.5);
             f.seconds = 0.434;
             f.beyondSeconds = 0.3;
             return f;
         }(),
         LinkPlatform::Other,
         {"came 9.5 ms later", "took 0.43 s instead of about 0.13 s", "latency timer to 1 ms"},
         {"udev", "Device Manager"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = slowLinkText(c.figures, c.platform);
        if (c.says.empty()) {
            EXPECT_EQ(text, "");
            continue;
        }
        // One line of the log.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
        for (const std::string& part : c.saysNot) EXPECT_EQ(text.find(part), std::string::npos) << part;
    }
}

// The line this build shows names its own platform's fix.
TEST(SlowLink, ThisBuildNamesItsOwnPlatformsFix) {
#ifdef _WIN32
    const char* const fix = "Set the adapter's \"Latency Timer\" to 1 ms";
#else
    const char* const fix = "a udev rule";
#endif
    EXPECT_NE(slowLinkText(figures(16)).find(fix), std::string::npos) << slowLinkText(figures(16));
}

}  // namespace
