// The receive rate kept for the window's plot, and the plot's axis.
#include <gtest/gtest.h>

#include <cmath>

#include "core/receive/rate_series.h"

TEST(RateSeries, RateOverEachSpan) {
    RateSeries series;
    EXPECT_TRUE(series.points().empty());
    series.add(0.5, 500);
    series.add(1.0, 500);    // nothing in this span
    series.add(1.0, 900);    // no later than the last: ignored
    series.add(0.8, 900);    // earlier: ignored
    series.add(1.25, 1500);  // 1000 bytes in a quarter second
    const auto points = series.points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_DOUBLE_EQ(points[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ(points[0].bytesPerSecond, 1000);
    EXPECT_DOUBLE_EQ(points[1].bytesPerSecond, 0);
    EXPECT_DOUBLE_EQ(points[2].seconds, 1.25);
    EXPECT_DOUBLE_EQ(points[2].bytesPerSecond, 4000);
    series.clear();
    EXPECT_TRUE(series.points().empty());
}

// A long run in a small bound: fixed memory, the whole run still there, its spans equal, and a
// change of rate kept where it happened. Bounds of both parities, since halving keeps the
// samples at even places and so drops the newest one in one of them.
TEST(RateSeries, LongRunKeepsItsShapeInFixedMemory) {
    for (size_t bound : {7u, 8u, 9u}) {
        SCOPED_TRACE(bound);
        RateSeries series(bound);
        // 100 bytes a second for 50 s, then 300; sampled every 0.25 s for 100 s.
        uint64_t bytes = 0;
        for (int tick = 1; tick <= 400; ++tick) {
            bytes += tick <= 200 ? 25 : 75;
            series.add(tick * 0.25, bytes);
            ASSERT_LT(series.samples(), bound);
        }
        const auto points = series.points();
        ASSERT_GE(points.size(), 3u);
        const double span = points[0].seconds;
        for (size_t i = 0; i < points.size(); ++i) {
            const double end = points[i].seconds;
            EXPECT_NEAR(end, span * double(i + 1), 1e-9) << "point " << i;
            const double expected = end <= 50 ? 100 : end - span >= 50 ? 300 : -1;
            if (expected > 0) {
                EXPECT_NEAR(points[i].bytesPerSecond, expected, 1e-9) << i;
            }
        }
        EXPECT_GT(points.back().seconds, 100 - span - 1e-9) << "the end of the run is kept";
    }
}

TEST(RateSeries, AxisTopIsOneTwoOrFiveTimesAPowerOfTen) {
    const struct {
        double peak, top;
    } cases[] = {{0, 1},     {-3, 1},      {NAN, 1},   {0.3, 0.5},     {1, 1},
                 {1.01, 2},  {2, 2},       {200, 200}, {201, 500},     {999, 1000},
                 {5000, 5000}, {5001, 10000}, {11520, 20000}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(axisTop(c.peak), c.top) << c.peak;
}
