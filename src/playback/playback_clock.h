#pragma once

#include <cstdint>

#include "playback/transport.h"

namespace pelmora {

// The playback clock: milliseconds on a monotonic clock since the program started. It does not
// restart at midnight and does not move when the system clock is set, so a movie keeps playing
// across both. Tests substitute their own clock.
class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    virtual std::int64_t ClockNow() = 0;
};

class MonotonicClock final : public PlaybackClock {
public:
    MonotonicClock();
    std::int64_t ClockNow() override;

private:
    std::int64_t start_;
};

// A clock that reads whatever the test last set.
class ScriptedClock final : public PlaybackClock {
public:
    std::int64_t ClockNow() override { return now; }
    std::int64_t now = 0;
};

// The clock origin that makes currentFrame due now: now - trunc(currentFrame * frameTime).
// For the poster (-1) the origin lies trunc(frameTime) in the future.
std::int64_t RebasedClockBase(std::int64_t now, std::int32_t currentFrame, double frameTime);

// The frame due after elapsed milliseconds: trunc(elapsed / frameTime), the fraction dropped
// toward zero, so anything between -frameTime and frameTime gives 0. Saturates at the ends of
// the 32-bit range; a frame time that is not positive makes no frame due (returns 0 for
// elapsed in its first frame time, never more).
std::int32_t DueFrame(std::int64_t elapsed, double frameTime);

// The first clock reading at which frame falls due on the origin clockBase: the first at which
// DueFrame gives frame or more. Frame 0 falls due a whole frame time before the origin (see
// DueFrame). A frame time that is not positive makes no frame after 0 ever due: then the
// largest reading. Playback wakes once per frame at this time instead of looking often.
std::int64_t FrameDueAt(std::int64_t clockBase, std::int32_t frame, double frameTime);

// Milliseconds from now until the frame after currentFrame falls due; 0 when it is due already
// (a playback that fell behind looks again at once).
std::int64_t WaitForNextFrame(std::int64_t now, std::int64_t clockBase, std::int32_t currentFrame,
                              double frameTime);

// What one tick does once it found a frame due beyond the one on screen.
struct TickPlan {
    std::int32_t decodeFirst = 0;  // frames decoded without being shown (Drop, compressed)
    std::int32_t decodeLast = -1;  // empty when decodeLast < decodeFirst
    std::int32_t show = 0;         // the frame to show
    bool reachesEnd = false;       // show is LastFrame and playback stops after it
    // Looping: how many times playback ran past the last frame and began again at frame 0. The
    // clock origin moves on by as many runs of the movie (LoopedClockBase).
    std::int32_t laps = 0;
};

// The tick's rule. "No Drop" shows exactly one frame further however late the tick is; "Drop"
// jumps to the due frame, first decoding the frames it skips when the movie is compressed so
// that the reference chain stays whole. Without loop, playback ends on the last frame; with
// it, the frame after the last is frame 0 and the due frame counts on from there, so playback
// never ends. Precondition: due > currentFrame.
TickPlan PlanTick(std::int32_t currentFrame, std::int32_t due, std::int32_t lastFrame,
                  DropPolicy dropMode, std::int32_t compressMode, bool loop = false);

// The clock origin after laps runs of a movie of frameCount frames: frame 0 of the new run
// falls due when frame frameCount would have on the old origin, to the millisecond that
// RebasedClockBase would give it.
std::int64_t LoopedClockBase(std::int64_t clockBase, std::int32_t laps, std::int32_t frameCount,
                             double frameTime);

// The timer interval for a movie: round(frameTime * 0.25), halves to even, clamped to what a
// timer takes. 0 or less means the timer never runs.
int TimerIntervalFor(double frameTime);

}  // namespace pelmora
