/*
 * Converts between clock readings and movie frames, and decides what a playback tick decodes and
 * shows. Times are whole milliseconds, counted from a clock origin that the caller keeps and
 * passes in; apart from MonotonicClock, nothing here holds state. DueFrame maps elapsed time to a
 * frame, and FrameDueAt inverts it, using DueFrame itself to settle the rounding so that a wakeup
 * and the tick after it agree. When a looping plan reports laps, LoopedClockBase moves the origin
 * on to match.
 */
#include "playback/playback_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace pelmora {

namespace {

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// trunc(value) as a 64-bit integer, saturating instead of overflowing.
std::int64_t Truncate64(double value) {
    if (std::isnan(value)) return 0;
    constexpr double kLimit = 9.2e18;
    // Half the range leaves room for the caller to add or subtract an ordinary clock reading
    // without overflow.
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max() / 2;
    if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min() / 2;
    return static_cast<std::int64_t>(std::trunc(value));
}

}  // namespace

MonotonicClock::MonotonicClock() : start_(SteadyMilliseconds()) {}

std::int64_t MonotonicClock::ClockNow() { return SteadyMilliseconds() - start_; }

std::int64_t RebasedClockBase(std::int64_t now, std::int32_t currentFrame, double frameTime) {
    return now - Truncate64(static_cast<double>(currentFrame) * frameTime);
}

std::int32_t DueFrame(std::int64_t elapsed, double frameTime) {
    if (!(frameTime > 0.0)) return 0;
    const double due = std::trunc(static_cast<double>(elapsed) / frameTime);
    // Clamped while still a double, since casting a value outside the 32-bit range is undefined.
    return static_cast<std::int32_t>(std::clamp<double>(
        due, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Estimates the reading by multiplication, then corrects it against DueFrame. With a frame time of
// 62.5, frame 3 starts at 187.5, rounded up to 188: DueFrame gives 3 there and 2 at 187, so the
// result is clockBase + 188.
std::int64_t FrameDueAt(std::int64_t clockBase, std::int32_t frame, double frameTime) {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max() / 4;
    // Frame n >= 1 is due from elapsed = n * frameTime, frame 0 from the first whole millisecond
    // past -frameTime; the division in DueFrame decides the last millisecond either way.
    const double start = frame > 0 ? std::ceil(static_cast<double>(frame) * frameTime)
                                   : std::floor(-frameTime) + 1.0;
    constexpr double kFarthest = 1e15;  // milliseconds: some 30,000 years
    // The negated tests also catch NaN and infinity, which the cast below could not take.
    if (!(frameTime > 0.0) || !(std::fabs(start) < kFarthest)) return frame > 0 ? kNever : -kNever;
    std::int64_t elapsed = static_cast<std::int64_t>(start);
    // The product and the division round apart by a millisecond at most.
    for (int step = 0; step < 2 && DueFrame(elapsed, frameTime) < frame; ++step) ++elapsed;
    for (int step = 0; step < 2 && DueFrame(elapsed - 1, frameTime) >= frame; ++step) --elapsed;
    return clockBase + elapsed;
}

std::int64_t WaitForNextFrame(std::int64_t now, std::int64_t clockBase, std::int32_t currentFrame,
                              double frameTime) {
    // currentFrame + 1 would overflow here.
    if (currentFrame == std::numeric_limits<std::int32_t>::max()) return 0;
    const std::int64_t dueAt = FrameDueAt(clockBase, currentFrame + 1, frameTime);
    return dueAt > now ? dueAt - now : 0;
}

namespace {

// The looping tick: the frame after the last is frame 0 again.
TickPlan PlanLoopingTick(std::int32_t currentFrame, std::int32_t due, std::int32_t lastFrame,
                         DropPolicy dropMode, std::int32_t compressMode) {
    TickPlan plan;
    const std::int64_t frameCount = std::int64_t{lastFrame} + 1;
    const std::int64_t wanted =
        dropMode == DropPolicy::Drop ? std::int64_t{due} : std::int64_t{currentFrame} + 1;
    // With 10 frames, a due frame of 23 under Drop gives 2 laps and show 3; if compressed, frames
    // 0 to 2 are decoded first and the lap skipped whole is not.
    plan.laps = static_cast<std::int32_t>(wanted / frameCount);
    plan.show = static_cast<std::int32_t>(wanted % frameCount);
    if (dropMode == DropPolicy::Drop && compressMode != 0) {
        // Within the run, the frames between; past its end, those of the new run before show.
        plan.decodeFirst = plan.laps == 0 ? currentFrame + 1 : 0;
        plan.decodeLast = plan.show - 1;
    }
    return plan;
}

}  // namespace

TickPlan PlanTick(std::int32_t currentFrame, std::int32_t due, std::int32_t lastFrame,
                  DropPolicy dropMode, std::int32_t compressMode, bool loop) {
    // A lastFrame below 0 would make the frame count 0 or less, and the looping plan divides by
    // it.
    if (loop && lastFrame >= 0) {
        return PlanLoopingTick(currentFrame, due, lastFrame, dropMode, compressMode);
    }
    TickPlan plan;
    if (dropMode == DropPolicy::Drop) {
        if (compressMode != 0) {
            plan.decodeFirst = currentFrame + 1;
            // From frame 3 with 7 due, frames 4 to 6 are decoded and 7 is shown; if the last frame
            // is 5, just frame 4 is decoded. With 4 due the range is empty.
            plan.decodeLast = std::min(due, lastFrame) - 1;
        }
        plan.show = due;
    } else {
        plan.show = currentFrame + 1;
    }
    if (plan.show >= lastFrame) {
        plan.show = lastFrame;
        plan.reachesEnd = true;
    }
    return plan;
}

std::int64_t LoopedClockBase(std::int64_t clockBase, std::int32_t laps, std::int32_t frameCount,
                             double frameTime) {
    // Multiplied as doubles, because laps * frameCount can exceed 32 bits.
    const double runs = static_cast<double>(laps) * static_cast<double>(frameCount);
    return clockBase + Truncate64(runs * frameTime);
}

int TimerIntervalFor(double frameTime) {
    const double quarter = frameTime * 0.25;
    if (!(quarter > 0.0)) return 0;
    constexpr double kLongest = std::numeric_limits<int>::max();
    if (quarter >= kLongest) return std::numeric_limits<int>::max();
    return static_cast<int>(std::nearbyint(quarter));  // the default mode rounds half to even
}

}  // namespace pelmora
