// Playback at another speed and in a loop, without a window: the speed steps, the looping tick
// and the clock origin of a new run, and whole playbacks on a fake clock woken as the window's
// timer wakes it.

#include "playback/playback_rate.h"

#include <gtest/gtest.h>

#include <vector>

#include "playback/playback_clock.h"
#include "playback/transport.h"

namespace pelmora {
namespace {

TEST(PlaybackRate, SpeedStepsHoldAtTheEndsAndNameThemselves) {
    struct Case {
        std::int32_t speed;
        SpeedChange change;
        std::int32_t changed;
    };
    const Case cases[] = {
        {0, SpeedChange::Faster, 1},  {1, SpeedChange::Faster, 2},   {2, SpeedChange::Faster, 2},
        {0, SpeedChange::Slower, -1}, {-2, SpeedChange::Slower, -2}, {2, SpeedChange::Normal, 0},
        {-2, SpeedChange::Normal, 0}, {9, SpeedChange::Slower, 1},  // a stray step is held first
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChangedSpeed(c.speed, c.change), c.changed) << c.speed;
    }
    const char* const captions[] = {"1/4x", "1/2x", "", "2x", "4x"};
    const double factors[] = {0.25, 0.5, 1.0, 2.0, 4.0};
    for (std::int32_t speed = kSlowestSpeed; speed <= kFastestSpeed; ++speed) {
        EXPECT_EQ(SpeedCaption(speed), captions[speed + 2]);
        EXPECT_EQ(SpeedFactor(speed), factors[speed + 2]);
        EXPECT_EQ(PlaybackFrameTime(100.0 / 3.0, speed), 100.0 / 3.0 / factors[speed + 2]);
    }
}

TEST(PlaybackRate, ASpeedChangeRebasesAndAChangeThatChangesNothingDoesNothing) {
    EXPECT_EQ(PlanSpeedChange(SpeedChange::Faster, 0),
              (TransportPlan{.speed = 1, .rebaseClock = true}));
    EXPECT_EQ(PlanSpeedChange(SpeedChange::Normal, -2),
              (TransportPlan{.speed = 0, .rebaseClock = true}));
    EXPECT_EQ(PlanSpeedChange(SpeedChange::Faster, kFastestSpeed), TransportPlan{});
    EXPECT_EQ(PlanSpeedChange(SpeedChange::Normal, kNormalSpeed), TransportPlan{});
}

TEST(PlaybackRate, LoopingTicksGoOnFromFrameZero) {
    constexpr DropPolicy kNoDrop = DropPolicy::NoDrop;
    constexpr DropPolicy kDrop = DropPolicy::Drop;
    struct Case {
        const char* name;
        std::int32_t current, due, last;
        DropPolicy drop;
        std::int32_t compress;
        std::int32_t decodeFirst, decodeLast, show, laps;
    };
    const Case cases[] = {
        {"no drop within the run", 4, 9, 89, kNoDrop, 1, 0, -1, 5, 0},
        {"no drop shows the last frame and goes on", 88, 95, 89, kNoDrop, 1, 0, -1, 89, 0},
        {"no drop after the last frame: frame 0", 89, 93, 89, kNoDrop, 1, 0, -1, 0, 1},
        {"drop within the run decodes the skipped", 10, 14, 89, kDrop, 1, 11, 13, 14, 0},
        {"drop past the end, compressed", 87, 93, 89, kDrop, 1, 0, 2, 3, 1},
        {"drop past the end onto frame 0", 88, 90, 89, kDrop, 1, 0, -1, 0, 1},
        {"drop past the end, raw", 87, 93, 89, kDrop, 0, 0, -1, 3, 1},
        {"drop more than a run late", 50, 185, 89, kDrop, 0, 0, -1, 5, 2},
        {"one-frame movie", 0, 1, 0, kNoDrop, 0, 0, -1, 0, 1},
    };
    for (const Case& c : cases) {
        const TickPlan plan = PlanTick(c.current, c.due, c.last, c.drop, c.compress, true);
        EXPECT_EQ(plan.show, c.show) << c.name;
        EXPECT_EQ(plan.laps, c.laps) << c.name;
        EXPECT_FALSE(plan.reachesEnd) << c.name;
        if (c.decodeLast >= c.decodeFirst) {
            EXPECT_EQ(plan.decodeFirst, c.decodeFirst) << c.name;
            EXPECT_EQ(plan.decodeLast, c.decodeLast) << c.name;
        } else {
            EXPECT_LT(plan.decodeLast, plan.decodeFirst) << c.name;
        }
    }
}

TEST(PlaybackRate, ANewRunStartsWhereTheFrameAfterTheLastWouldFallDue) {
    // 90 frames of 100/3 ms: the run lasts 3000 ms.
    EXPECT_EQ(LoopedClockBase(1000, 1, 90, 100.0 / 3.0), 4000);
    EXPECT_EQ(LoopedClockBase(1000, 2, 90, 100.0 / 3.0), 7000);
    // 7 frames of 33.3667 ms: 233.5669 ms, truncated as a re-base truncates.
    EXPECT_EQ(LoopedClockBase(0, 1, 7, 33.3667), 233);
}

// A playback as the window runs it: the timer wakes when the next frame falls due (or, with
// wakeEvery, on a coarse timer that makes Drop skip), each wakeup runs the tick's rule, and a
// run past the end moves the origin on. Returns every frame shown, in order.
struct Playback {
    std::int32_t lastFrame = 29;
    double frameTime = 100.0 / 3.0;  // 30 frames per second
    std::int32_t speed = kNormalSpeed;
    DropPolicy drop = DropPolicy::NoDrop;
    std::int32_t compress = 1;
    bool loop = false;
    std::int64_t wakeEvery = 0;  // 0: at each frame's due time

    struct Result {
        std::vector<std::int32_t> shown;
        bool stopped = false;
    };

    Result Play(std::int64_t duration) const {
        const double clockFrameTime = PlaybackFrameTime(frameTime, speed);
        std::int64_t now = 0;
        std::int64_t base = RebasedClockBase(now, -1, clockFrameTime);
        std::int32_t current = -1;
        Result result;
        while (now <= duration) {
            const std::int32_t due = DueFrame(now - base, clockFrameTime);
            if (due > current) {
                const TickPlan plan = PlanTick(current, due, lastFrame, drop, compress, loop);
                if (plan.laps > 0) {
                    base = LoopedClockBase(base, plan.laps, lastFrame + 1, clockFrameTime);
                }
                current = plan.show;
                result.shown.push_back(current);
                if (plan.reachesEnd) {
                    result.stopped = true;
                    break;
                }
            }
            const std::int64_t wait =
                wakeEvery > 0 ? wakeEvery : WaitForNextFrame(now, base, current, clockFrameTime);
            now += wait > 0 ? wait : 1;
        }
        return result;
    }
};

TEST(PlaybackRate, TwoSecondsAtEachSpeedAdvanceTheFramesTheSpeedGives) {
    struct Case {
        std::int32_t speed;
        std::size_t frames;  // shown in 2 s of a 30-frame-per-second movie
    };
    // From the poster, frame 0 shows at once and frame n falls due n + 1 frame times later.
    const Case cases[] = {{-2, 15}, {-1, 30}, {0, 60}, {1, 120}, {2, 240}};
    for (const Case& c : cases) {
        Playback playback;
        playback.lastFrame = 999;
        playback.speed = c.speed;
        const Playback::Result result = playback.Play(2000);
        ASSERT_EQ(result.shown.size(), c.frames) << c.speed;
        for (std::size_t i = 0; i < result.shown.size(); ++i) {
            ASSERT_EQ(result.shown[i], static_cast<std::int32_t>(i)) << c.speed;  // none skipped
        }
    }
}

TEST(PlaybackRate, DropSkipsAtTheChosenRate) {
    // Woken only every 100 ms, Drop shows the frame due: at 2x, every sixth frame (frame n
    // falls due n + 1 frame times after the start).
    Playback playback;
    playback.lastFrame = 999;
    playback.speed = 1;
    playback.drop = DropPolicy::Drop;
    playback.wakeEvery = 100;
    const std::vector<std::int32_t> shown = playback.Play(1000).shown;
    const std::vector<std::int32_t> expected = {0, 5, 11, 17, 23, 29, 35, 41, 47, 53, 59};
    EXPECT_EQ(shown, expected);
}

TEST(PlaybackRate, LoopPlaysEveryRunWholeAndNeverStops) {
    // Three-second movies (90 frames at 30 per second) played four seconds.
    Playback playback;
    playback.lastFrame = 89;
    const Playback::Result once = playback.Play(4000);
    EXPECT_TRUE(once.stopped);
    EXPECT_EQ(once.shown.back(), 89);
    EXPECT_EQ(once.shown.size(), 90U);

    for (const DropPolicy drop : {DropPolicy::NoDrop, DropPolicy::Drop}) {
        playback.loop = true;
        playback.drop = drop;
        const Playback::Result looped = playback.Play(4000);
        EXPECT_FALSE(looped.stopped);
        // 0..89, then 0..29 of the second run: the 120 frames due in 4 s, in order.
        ASSERT_EQ(looped.shown.size(), 120U);
        for (std::size_t i = 0; i < looped.shown.size(); ++i) {
            EXPECT_EQ(looped.shown[i], static_cast<std::int32_t>(i % 90)) << i;
        }
    }
}

}  // namespace
}  // namespace pelmora
