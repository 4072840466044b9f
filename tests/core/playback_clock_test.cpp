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

// The wakeup time is the tick's own rule turned round: the millisecond before it makes the
// frame not yet due, the millisecond it names makes it due, for frame times that are whole,
// fractional, and those of the movies' stored rates.
TEST(PlaybackClock, FrameDueAtIsTheFirstMillisecondTheTickFindsTheFrameDue) {
    const double frameTimes[] = {33.0, 33.3667,       100.0 / 3.0, 1001.0 / 30.0,
                                 40.0, 7000.0 / 60.0, 2.5};
    constexpr std::int64_t kBase = 5000;
    for (const double frameTime : frameTimes) {
        for (std::int32_t frame = 0; frame <= 70000; frame += frame < 300 ? 1 : 997) {
            const std::int64_t dueAt = FrameDueAt(kBase, frame, frameTime);
            ASSERT_GE(DueFrame(dueAt - kBase, frameTime), frame) << frameTime << " " << frame;
            ASSERT_LT(DueFrame(dueAt - 1 - kBase, frameTime), frame) << frameTime << " " << frame;
        }
    }
    // Frame 0 is due as soon as the clock passes the origin less a frame time.
    EXPECT_EQ(FrameDueAt(1000, 0, 33.3667), 1000 - 33);
    EXPECT_EQ(FrameDueAt(1000, 1, 33.3667), 1034);
}

TEST(PlaybackClock, WaitForNextFrameIsNoneWhenLateAndNeverWithoutAFrameTime) {
    // Frame 4 of 33 ms frames on base 1000 falls due at 1132.
    EXPECT_EQ(WaitForNextFrame(1100, 1000, 3, 33.0), 32);
    EXPECT_EQ(WaitForNextFrame(1131, 1000, 3, 33.0), 1);
    EXPECT_EQ(WaitForNextFrame(1132, 1000, 3, 33.0), 0);
    EXPECT_EQ(WaitForNextFrame(9000, 1000, 3, 33.0), 0);  // behind: look again at once
    // From the poster on an origin one frame ahead, frame 0 is due at once.
    EXPECT_EQ(WaitForNextFrame(1000, RebasedClockBase(1000, -1, 33.3667), -1, 33.3667), 0);
    // Without a positive frame time no frame after 0 ever falls due.
    for (const double frameTime : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity()}) {
        EXPECT_GT(WaitForNextFrame(0, 0, 0, frameTime), std::int64_t{1} << 60) << frameTime;
    }
    EXPECT_EQ(WaitForNextFrame(0, 0, std::numeric_limits<std::int32_t>::max(), 33.0), 0);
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
