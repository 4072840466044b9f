#pragma once

#include <cstdint>
#include <string_view>

namespace pelmora {

// Playback runs at the movie's own rate times a speed factor of 2 to the power of a speed step:
// a quarter, a half, once, twice or four times. Powers of two keep the scaled frame time exact
// in a double, so a frame falls due at the same millisecond however often the speed changed.
inline constexpr std::int32_t kSlowestSpeed = -2;
inline constexpr std::int32_t kNormalSpeed = 0;
inline constexpr std::int32_t kFastestSpeed = 2;

enum class SpeedChange { Slower, Faster, Normal };

// The speed step after change, held between the slowest and the fastest.
std::int32_t ChangedSpeed(std::int32_t speed, SpeedChange change);

// 2 to the power of speed.
double SpeedFactor(std::int32_t speed);

// The time between two frames on the playback clock: the movie's frame time divided by the
// speed factor. Every rule of the clock (the due frame, the wakeup, the re-base) runs on it.
double PlaybackFrameTime(double frameTime, std::int32_t speed);

// The speed as the window shows it beside the counter ("1/4x", "2x"); empty at normal speed.
std::string_view SpeedCaption(std::int32_t speed);

}  // namespace pelmora
