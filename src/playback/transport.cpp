/*
 * Decides what a command from the playback controls changes and returns it as a TransportPlan;
 * nothing here touches the timer, the clock or the picture itself. Each function names just the
 * fields its command affects, and an empty plan answers a command with no effect. rebaseClock is
 * set where the current frame must become the one due now, so that playback goes on from it.
 */
#include "playback/transport.h"

namespace pelmora {

TransportPlan PlanPlayButton(PlayStatus playState) {
    switch (playState) {
        case PlayStatus::Stopped:
            return {.timer = TimerChange::Start,
                    .controls = ControlSet::Playing,
                    .playCaption = kPlayingCaption,
                    .playState = PlayStatus::Playing,
                    .rebaseClock = true};
        case PlayStatus::Playing:  // pause: the caption, the controls and the picture stay
            return {.timer = TimerChange::Stop, .playState = PlayStatus::Paused};
        case PlayStatus::Paused:
            // Without the re-base, the time spent paused would count as elapsed and make later
            // frames due.
            return {
                .timer = TimerChange::Start, .playState = PlayStatus::Playing, .rebaseClock = true};
    }
    return {};
}

TransportPlan PlanStop() {
    return {.timer = TimerChange::Stop,
            .controls = ControlSet::Stopped,
            .playCaption = kStoppedCaption,
            .playState = PlayStatus::Stopped};
}

TransportPlan PlanDropModeSwitch(DropPolicy dropMode) {
    if (dropMode != DropPolicy::NoDrop) {
        return {.dropCaption = kNoDropCaption, .dropMode = DropPolicy::NoDrop};
    }
    // No Drop may have fallen behind the clock; on the old origin, Drop would jump ahead to catch
    // up.
    return {.dropCaption = kDropCaption, .dropMode = DropPolicy::Drop, .rebaseClock = true};
}

TransportPlan PlanSpeedChange(SpeedChange change, std::int32_t speed) {
    const std::int32_t changed = ChangedSpeed(speed, change);
    if (changed == speed) return {};
    // On the old origin, frame 100 at 40 ms stands at 4000 ms elapsed, which at double speed would
    // make frame 200 due.
    return {.speed = changed, .rebaseClock = true};
}

namespace {

TransportPlan ShowFramePlan(std::int32_t frame) {
    return {.currentFrame = frame, .fetch = FrameFetch::CurrentFrame};
}

}  // namespace

// All comparisons are signed: -1, the poster, lies before frame 0.
TransportPlan PlanStep(Step step, std::int32_t currentFrame, std::int32_t lastFrame) {
    switch (step) {
        case Step::First:
            if (currentFrame > 0) return ShowFramePlan(0);
            break;
        case Step::Previous:
            if (currentFrame > 0) return ShowFramePlan(currentFrame - 1);
            if (currentFrame == 0) return {.currentFrame = -1, .fetch = FrameFetch::Poster};
            break;
        case Step::Next:
            // From the poster (-1) this shows frame 0.
            if (currentFrame < lastFrame) return ShowFramePlan(currentFrame + 1);
            break;
        case Step::Last:
            if (currentFrame < lastFrame) return ShowFramePlan(lastFrame);
            break;
    }
    return {};
}

TransportPlan PlanSeek(std::int32_t position, std::int32_t currentFrame) {
    if (position == currentFrame) return {};
    TransportPlan plan = ShowFramePlan(position);
    plan.rebaseClock = true;
    return plan;
}

}  // namespace pelmora
