// The playback clock rules: re-basing, the due frame, and what a tick shows.

#include "playback/playback_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelmora {
namespace {

TEST(PlaybackClock, RebaseTruncatesTheCurrentFramesStart) {
    struct Case {
        std::int64_t now;
        std::int32_t frame;
        double frameTime;
        std::int64_t base;
    };
    const Case cases[] = {
        {1000, -1, 33.3667, 1033},  // the poster: frame 0 falls due 33 ms from now
        {1000, 0, 33.3667, 1000},     {1000, 3, 33.3667, 900},               // trunc(100.1)
        {1000, 10, 100.0 / 3.0, 667}, {0, 65535, 1e12, -65535000000000000},  // far beyond 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RebasedClockBase(c.now, c.frame, c.frameTime), c.base) << c.frame;
    }
}

TEST(PlaybackClock, DueFrameTruncatesTowardZero) {
    struct Case {
        std::int64_t elapsed;
        double frameTime;
        std::int32_t due;
    };
    const Case cases[] = {
        {-33, 33.3667, 0},
        {-34, 33.3667, -1},
        {0, 33.3667, 0},
        {33, 33.3667, 0},
        {34, 33.3667, 1},
        {1000, 40.0, 25},
        {999, 40.0, 24},
        {1000, 0.0, 0},
        {1000, -5.0, 0},
        {std::numeric_limits<std::int64_t>::max() / 2, 2.5,
         std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DueFrame(c.elapsed, c.frameTime), c.due) << c.elapsed << " / " << c.frameTime;
    }
}

TEST(PlaybackClock, TickPlans) {
    constexpr DropPolicy kNoDrop = DropPolicy::NoDrop;
    constexpr DropPolicy kDrop = DropPolicy::Drop;
    struct Case {
        const char* name;
        std::int32_t current, due, last;
        DropPolicy drop;
        std::int32_t compress;
        std::int32_t decodeFirst, decodeLast, show;
        bool end;
    };
    const Case cases[] = {
        {"no drop: one frame however late", 4, 9, 100, kNoDrop, 1, 0, -1, 5, false},
        {"no drop from the poster", -1, 0, 100, kNoDrop, 1, 0, -1, 0, false},
        {"drop, compressed: decode the skipped frames", 10, 14, 100, kDrop, 1, 11, 13, 14, false},
        {"drop, compressed: next frame, nothing skipped", 10, 11, 100, kDrop, 1, 11, 10, 11, false},
        {"drop past the end", 97, 105, 100, kDrop, 1, 98, 99, 100, true},
        {"drop, raw: jump", 10, 14, 100, kDrop, 0, 0, -1, 14, false},
        {"no drop reaches the last frame", 99, 100, 100, kNoDrop, 0, 0, -1, 100, true},
        {"one-frame movie", -1, 0, 0, kNoDrop, 0, 0, -1, 0, true},
        {"last frame shown again", 100, 101, 100, kNoDrop, 1, 0, -1, 100, true},
    };
    for (const Case& c : cases) {
        const TickPlan plan = PlanTick(c.current, c.due, c.last, c.drop, c.compress);
        EXPECT_EQ(plan.show, c.show) << c.name;
        EXPECT_EQ(plan.reachesEnd, c.end) << c.name;
        if (c.decodeLast >= c.decodeFirst) {
            EXPECT_EQ(plan.decodeFirst, c.decodeFirst) << c.name;
            EXPECT_EQ(plan.decodeLast, c.decodeLast) << c.name;
        } else {
            EXPECT_LT(plan.decodeLast, plan.decodeFirst) << c.name;
        }
    }
}

TEST(PlaybackClock, TimerIntervalRoundsHalfToEven) {
    EXPECT_EQ(TimerIntervalFor(100.0 / 3.0), 8);
    EXPECT_EQ(TimerIntervalFor(50.0), 12);
    EXPECT_EQ(TimerIntervalFor(30.0), 8);
    EXPECT_EQ(TimerIntervalFor(2.0), 0);  // never runs
    EXPECT_EQ(TimerIntervalFor(2.1), 1);
    EXPECT_EQ(TimerIntervalFor(0.0), 0);
    EXPECT_EQ(TimerIntervalFor(-40.0), 0);
    EXPECT_EQ(TimerIntervalFor(1e300), std::numeric_limits<int>::max());
}

TEST(PlaybackClock, MonotonicClockStartsNearZeroAndNeverGoesBack) {
    MonotonicClock clock;
    const std::int64_t first = clock.ClockNow();
    EXPECT_GE(first, 0);
    EXPECT_LE(clock.ClockNow() - first, 60'000);
    EXPECT_GE(clock.ClockNow(), first);
}

}  // namespace
}  // namespace pelmora
