#pragma once

// Playback as a person watches it: a compressed demo movie played in the real viewer window
// on the real clock, and how well the frames shown keep to the times they fall due.
//
// A frame counts as shown when the window's repaint after it (the pass that paints every widget
// it changed: the picture's rows that changed, the counter, the slider) has finished; its
// lateness is that moment minus the moment the clock makes it due (ClockBase + n * FrameTime,
// exactly, on the window's own clock). Frame 0 is shown before playback starts (the run
// begins on frame 0, as after one step), so frames 1 onwards are measured.

#include <vector>

namespace pelmora::bench {

struct PlaybackRun {
    int framesPerSecond = 30;
    bool drop = false;  // "Drop" instead of "No Drop"
    int zoom = 2;       // one of the zoom buttons: 1, 2, 3, 4 or 8
    double seconds = 3.0;
    int width = 320;
    int height = 240;
};

struct PlaybackFigures {
    int framesDue = 0;    // frames after frame 0 that fell due while the movie played
    int framesShown = 0;  // of those, the frames whose repaint finished
    double medianLatenessMs = 0.0;
    double p95LatenessMs = 0.0;
    double maxLatenessMs = 0.0;
    // Processor time (user and system, the whole process) per second of playback, in percent
    // of one core.
    double cpuPercent = 0.0;
    // The same, over as long a time in the same window just before playing, with a timer of
    // Timer1's kind ticking once a frame time and nothing due: what the wakeups cost on their
    // own on this machine (the event loop's and the kernel's), the floor under cpuPercent.
    double ticksAloneCpuPercent = 0.0;
    // Timer1's wakeups while the movie played, and per frame shown: one wakeup per frame due is
    // the least a player can do; early wakeups and lookups in vain add to it.
    int timerWakeups = 0;
    double wakeupsPerFrame = 0.0;
    double seconds = 0.0;            // playback time measured
    int errors = 0;                  // boxes the window showed (there should be none)
    std::vector<double> latenessMs;  // of every frame shown, in the order shown
};

// Plays run in a new viewer window. Needs a QApplication; runs its event loop for the length
// of the run. Throws std::runtime_error when the demo movie cannot be written or opened.
PlaybackFigures MeasurePlayback(const PlaybackRun& run);

}  // namespace pelmora::bench
