// The transport's rules without a window: what the play, stop and drop mode buttons, the
// stepping buttons and the slider ask the window to do.

#include "playback/transport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pelmora {

// Failures print the plan field by field.
void PrintTo(const TransportPlan& plan, std::ostream* out) {
    static const char* const kTimer[] = {"keep", "start", "stop"};
    static const char* const kFetch[] = {"none", "poster", "current frame"};
    *out << "{timer " << kTimer[static_cast<int>(plan.timer)];
    if (plan.controls) *out << ", controls " << static_cast<int>(*plan.controls);
    if (plan.playCaption) *out << ", play caption \"" << *plan.playCaption << '"';
    if (plan.dropCaption) *out << ", drop caption \"" << *plan.dropCaption << '"';
    if (plan.playState) *out << ", PlayState " << static_cast<int>(*plan.playState);
    if (plan.dropMode) *out << ", DropMode " << static_cast<int>(*plan.dropMode);
    if (plan.speed) *out << ", speed " << *plan.speed;
    if (plan.currentFrame) *out << ", CurrentFrame " << *plan.currentFrame;
    if (plan.rebaseClock) *out << ", re-base";
    *out << ", fetch " << kFetch[static_cast<int>(plan.fetch)] << '}';
}

namespace {

const TransportPlan kNothing{};

TEST(Transport, PlayButtonPlaysPausesAndResumes) {
    struct Case {
        PlayStatus from;
        TransportPlan expected;
    };
    const Case cases[] = {
        // Play from whatever is shown: controls first, then the caption, the state, the clock
        // and the timer.
        {PlayStatus::Stopped,
         {.timer = TimerChange::Start,
          .controls = ControlSet::Playing,
          .playCaption = "||",
          .playState = PlayStatus::Playing,
          .rebaseClock = true}},
        // Pause touches only the timer and the state: the caption stays "||", the controls
        // stay, and the frame stays on screen.
        {PlayStatus::Playing, {.timer = TimerChange::Stop, .playState = PlayStatus::Paused}},
        // Resume re-bases, so the time spent paused does not count.
        {PlayStatus::Paused,
         {.timer = TimerChange::Start, .playState = PlayStatus::Playing, .rebaseClock = true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlanPlayButton(c.from), c.expected) << "from " << static_cast<int>(c.from);
    }
}

TEST(Transport, StopKeepsTheFrameTheDropModeAndTheClock) {
    const TransportPlan expected{.timer = TimerChange::Stop,
                                 .controls = ControlSet::Stopped,
                                 .playCaption = "|>",
                                 .playState = PlayStatus::Stopped};
    EXPECT_EQ(PlanStop(), expected);
}

TEST(Transport, DropModeSwitchRebasesOnlyWhenDroppingStarts) {
    EXPECT_EQ(
        PlanDropModeSwitch(DropPolicy::NoDrop),
        (TransportPlan{.dropCaption = "Drop", .dropMode = DropPolicy::Drop, .rebaseClock = true}));
    EXPECT_EQ(PlanDropModeSwitch(DropPolicy::Drop),
              (TransportPlan{.dropCaption = "No Drop", .dropMode = DropPolicy::NoDrop}));
}

TEST(Transport, StepsMoveOneFrameOrToAnEndAndStopAtTheEnds) {
    const auto show = [](std::int32_t n) {
        return TransportPlan{.currentFrame = n, .fetch = FrameFetch::CurrentFrame};
    };
    const TransportPlan poster{.currentFrame = -1, .fetch = FrameFetch::Poster};
    struct Case {
        const char* name;
        Step step;
        std::int32_t current, last;
        TransportPlan expected;
    };
    const Case cases[] = {
        {"first from the poster", Step::First, -1, 9, kNothing},
        {"previous from the poster", Step::Previous, -1, 9, kNothing},
        {"next from the poster", Step::Next, -1, 9, show(0)},
        {"last from the poster", Step::Last, -1, 9, show(9)},
        {"first at frame 0", Step::First, 0, 9, kNothing},
        {"previous at frame 0 goes to the poster", Step::Previous, 0, 9, poster},
        {"first from the middle", Step::First, 5, 9, show(0)},
        {"previous from the middle", Step::Previous, 5, 9, show(4)},
        {"next from the middle", Step::Next, 5, 9, show(6)},
        {"last from the middle", Step::Last, 5, 9, show(9)},
        {"next at the last frame", Step::Next, 9, 9, kNothing},
        {"last at the last frame", Step::Last, 9, 9, kNothing},
        {"previous at the last frame", Step::Previous, 9, 9, show(8)},
        {"next from the poster, one frame", Step::Next, -1, 0, show(0)},
        {"last from the poster, one frame", Step::Last, -1, 0, show(0)},
        {"next at the one frame", Step::Next, 0, 0, kNothing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanStep(c.step, c.current, c.last), c.expected) << c.name;
}

TEST(Transport, SeekShowsANewPositionAndRebases) {
    struct Case {
        const char* name;
        std::int32_t position, current;
        TransportPlan expected;
    };
    const Case cases[] = {
        {"the frame already shown", 7, 7, kNothing},
        // The slider stays at 0 while the poster is shown: 0 still differs from -1.
        {"frame 0 with the poster shown",
         0,
         -1,
         {.currentFrame = 0, .rebaseClock = true, .fetch = FrameFetch::CurrentFrame}},
        {"backwards",
         3,
         7,
         {.currentFrame = 3, .rebaseClock = true, .fetch = FrameFetch::CurrentFrame}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlanSeek(c.position, c.current), c.expected) << c.name;
}

// The window as far as the transport concerns it, changed by plans the way the window changes
// its widgets.
struct Transport {
    PlayStatus playState = PlayStatus::Stopped;
    DropPolicy dropMode = DropPolicy::NoDrop;
    ControlSet controls = ControlSet::Stopped;
    std::string playCaption = "|>";
    std::string dropCaption = "No Drop";
    bool timerRunning = false;
    int rebases = 0;

    void Apply(const TransportPlan& plan) {
        if (plan.timer == TimerChange::Stop) timerRunning = false;
        if (plan.controls) controls = *plan.controls;
        if (plan.playCaption) playCaption = *plan.playCaption;
        if (plan.dropCaption) dropCaption = *plan.dropCaption;
        if (plan.playState) playState = *plan.playState;
        if (plan.dropMode) dropMode = *plan.dropMode;
        if (plan.rebaseClock) ++rebases;
        if (plan.timer == TimerChange::Start) timerRunning = true;
    }
};

// Every sequence of up to six presses of play, stop and the drop mode switch, with stop pressed
// only while its button is enabled (the playing set): after each press the timer runs exactly
// while playing, the playing set shows exactly while playing or paused, and the two captions
// name the state and the mode in force.
TEST(Transport, EveryButtonSequenceKeepsStateControlsTimerAndCaptionsInStep) {
    enum Press { Play, Stop, Switch };
    std::vector<std::vector<Press>> sequences{{}};
    for (int length = 1; length <= 6; ++length) {
        std::vector<std::vector<Press>> longer;
        for (const auto& sequence : sequences) {
            if (static_cast<int>(sequence.size()) != length - 1) continue;
            for (Press press : {Play, Stop, Switch}) {
                auto next = sequence;
                next.push_back(press);
                longer.push_back(next);
            }
        }
        sequences.insert(sequences.end(), longer.begin(), longer.end());
    }
    int checked = 0;
    for (const auto& sequence : sequences) {
        Transport transport;
        std::string trail;
        for (Press press : sequence) {
            if (press == Stop && transport.controls != ControlSet::Playing) break;
            const int rebasesBefore = transport.rebases;
            const PlayStatus before = transport.playState;
            switch (press) {
                case Play:
                    transport.Apply(PlanPlayButton(transport.playState));
                    break;
                case Stop:
                    transport.Apply(PlanStop());
                    break;
                case Switch:
                    transport.Apply(PlanDropModeSwitch(transport.dropMode));
                    break;
            }
            trail += "PSD"[press];
            const bool playing = transport.playState == PlayStatus::Playing;
            const bool stopped = transport.playState == PlayStatus::Stopped;
            EXPECT_EQ(transport.timerRunning, playing) << trail;
            EXPECT_EQ(transport.controls == ControlSet::Playing, !stopped) << trail;
            EXPECT_EQ(transport.playCaption, stopped ? "|>" : "||") << trail;
            EXPECT_EQ(transport.dropCaption,
                      transport.dropMode == DropPolicy::Drop ? "Drop" : "No Drop")
                << trail;
            // Every start of the timer comes with a re-base, so the frame shown is the one due.
            if (playing && before != PlayStatus::Playing) {
                EXPECT_EQ(transport.rebases, rebasesBefore + 1) << trail;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);  // the walk reached the long sequences
}

}  // namespace
}  // namespace pelmora
