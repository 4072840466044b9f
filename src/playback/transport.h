#pragma once

// The transport's rules: what the play, stop and drop mode buttons, the four stepping buttons
// and the frame slider do, as plans that the window carries out on its controls. The rules
// know nothing of widgets, so they are tested without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "playback/playback_rate.h"

namespace pelmora {

// The viewer's PlayState. The timer runs exactly while it is Playing; Playing and Paused show
// the playing control set.
enum class PlayStatus : std::int32_t { Stopped = 0, Playing = 1, Paused = 2 };

// The viewer's DropMode: NoDrop shows every frame, however late; Drop keeps time by skipping
// the frames that are late.
enum class DropPolicy : std::int32_t { NoDrop = 0, Drop = 1 };

// The control enable sets, each of which enables or disables the window's buttons and slider.
enum class ControlSet : std::int32_t { NoMovie = 0, Stopped = 1, Playing = 2, Saving = 3 };
inline constexpr std::size_t kControlSetCount = 4;

// The captions that carry the transport's state. The play button names the state (stopped, or
// playing and paused); the drop mode button names the mode in force, not the one a click
// would choose.
inline constexpr std::string_view kStoppedCaption = "|>";
inline constexpr std::string_view kPlayingCaption = "||";
inline constexpr std::string_view kNoDropCaption = "No Drop";
inline constexpr std::string_view kDropCaption = "Drop";

// Which picture a plan fetches once CurrentFrame holds the new frame.
enum class FrameFetch { None, Poster, CurrentFrame };

enum class TimerChange { Keep, Start, Stop };

// What the window does for one action. The window carries out the parts that are present in
// this order: stop the timer, apply the control set, set the captions, write PlayState,
// DropMode, the speed and CurrentFrame, re-base the clock (at the new speed), fetch the picture,
// start the timer. The clock is re-based for the new CurrentFrame, so the frame shown is the one
// due; a fetch that fails leaves CurrentFrame at the new frame and the timer as it was. A plan with
// nothing present does nothing.
struct TransportPlan {
    TimerChange timer = TimerChange::Keep;
    std::optional<ControlSet> controls = std::nullopt;
    std::optional<std::string_view> playCaption = std::nullopt;
    std::optional<std::string_view> dropCaption = std::nullopt;
    std::optional<PlayStatus> playState = std::nullopt;
    std::optional<DropPolicy> dropMode = std::nullopt;
    std::optional<std::int32_t> speed = std::nullopt;  // a speed step (playback_rate.h)
    std::optional<std::int32_t> currentFrame = std::nullopt;
    bool rebaseClock = false;
    FrameFetch fetch = FrameFetch::None;

    bool operator==(const TransportPlan&) const = default;
};

// The play button, by PlayState: play from the frame shown (the poster, a frame stepped or
// seeked to, or the last frame), pause, or resume without counting the time spent paused.
TransportPlan PlanPlayButton(PlayStatus playState);

// The stop button, and the end of playback: the frame shown stays, and so do the drop mode
// and the clock.
TransportPlan PlanStop();

// The drop mode button, in every play state. Switching to Drop re-bases the clock, so a
// playback that fell behind goes on from the frame shown instead of jumping ahead; switching
// back leaves the clock alone.
TransportPlan PlanDropModeSwitch(DropPolicy dropMode);

// A change of playback speed, in every play state. The clock is re-based at the new speed, so
// playback goes on from the frame shown without a jump; a change that leaves the speed as it
// is does nothing.
TransportPlan PlanSpeedChange(SpeedChange change, std::int32_t speed);

enum class Step { First, Previous, Next, Last };

// A stepping button. Previous from frame 0 goes back to the poster (-1); a step that would
// leave the movie, or one to the frame already shown, does nothing.
TransportPlan PlanStep(Step step, std::int32_t currentFrame, std::int32_t lastFrame);

// The slider, moved by the user to position. A position already shown does nothing, so a
// slider that reports one position several times fetches the frame once. Otherwise the clock
// is re-based in every play state, so a seek while playing goes on from the chosen frame.
TransportPlan PlanSeek(std::int32_t position, std::int32_t currentFrame);

}  // namespace pelmora
