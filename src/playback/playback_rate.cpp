/*
 * Derives a factor, a scaled frame time and a caption from a speed step, clamping it first so that
 * a step out of range acts as the nearest end.
 */
#include "playback/playback_rate.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pelmora {

namespace {

// Indexed by speed - kSlowestSpeed.
constexpr std::string_view kSpeedCaptions[] = {"1/4x", "1/2x", "", "2x", "4x"};
static_assert(std::size(kSpeedCaptions) == kFastestSpeed - kSlowestSpeed + 1);

std::int32_t HeldSpeed(std::int32_t speed) {
    return std::clamp(speed, kSlowestSpeed, kFastestSpeed);
}

}  // namespace

std::int32_t ChangedSpeed(std::int32_t speed, SpeedChange change) {
    switch (change) {
        case SpeedChange::Slower:
            // Clamped before and after the move: a stray 7 becomes 2, then 1.
            return HeldSpeed(HeldSpeed(speed) - 1);
        case SpeedChange::Faster:
            return HeldSpeed(HeldSpeed(speed) + 1);
        case SpeedChange::Normal:
            break;
    }
    return kNormalSpeed;
}

double SpeedFactor(std::int32_t speed) { return std::ldexp(1.0, HeldSpeed(speed)); }

// At 40 ms per frame, step 2 gives 10 ms and step -2 gives 160.
double PlaybackFrameTime(double frameTime, std::int32_t speed) {
    return frameTime / SpeedFactor(speed);
}

std::string_view SpeedCaption(std::int32_t speed) {
    return kSpeedCaptions[static_cast<std::size_t>(HeldSpeed(speed) - kSlowestSpeed)];
}

}  // namespace pelmora
