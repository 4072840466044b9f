#pragma once

#include <cstdint>

#include "playback/playback_rate.h"
#include "playback/transport.h"

namespace pelmora {

// What the viewer is doing, as opposed to what the open movie is (MovieInfo, FrameIndex) and
// the memory it uses (WorkingBuffers). One instance lives as long as the window. The members
// carry the start-up values.
//
// Invariants:
// - while a movie is open, at start and after Close, ScaleX == ScaleY * PixelAspect;
// - between two handlers, -1 <= CurrentFrame <= LastFrame;
// - MovieOpen is 1 only while the movie file is open and the working buffers exist;
// - PlayState is Playing or Paused only while PlayingControls is applied; Timer1 runs only
//   while it is Playing.
struct ViewerState {
    double ScaleX = 1.0;             // zoom factor times PixelAspect: picture pixels across
    std::int32_t ScaleY = 1;         // the zoom factor 1, 2, 3, 4 or 8
    std::int32_t CurrentFrame = -1;  // frame on screen; -1 for the poster or no movie
    // The playback clock counts milliseconds since the program started (PlaybackClock). Both
    // are 64-bit: a difference of two readings, or a frame number times a long frame time,
    // does not fit 32 bits in every movie.
    std::int64_t ClockBase = 0;      // clock reading at which frame 0 is (or was) due, in ms
    std::int64_t Elapsed = 0;        // ClockNow - ClockBase at the last tick, in ms
    std::int32_t TimerInterval = 8;  // Timer1's interval for the open movie, in ms
    std::int32_t Busy = 0;           // 1 while a frame fetch works, and after one failed
    PlayStatus PlayState = PlayStatus::Stopped;
    DropPolicy DropMode = DropPolicy::NoDrop;
    std::int32_t MovieOpen = 0;  // 1 while a movie is open

    // The viewer's comforts, kept across movies within a run.
    std::int32_t Speed = kNormalSpeed;  // a speed step (playback_rate.h)
    bool Loop = false;                  // playback goes on from frame 0 after the last frame
    bool ZoomToFit = false;  // ScaleY is the largest zoom that fits, and follows a resize
};

}  // namespace pelmora
