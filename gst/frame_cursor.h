#pragma once

// Frames of an open movie in any order, each exactly as decoding every frame in order from the
// open makes it, and the clock times of frames. Free of GStreamer, so the rules are plain C++.

#include <cstdint>
#include <optional>

#include "movie/frame_rate.h"
#include "session/open_movie.h"

namespace pelmora::gst {

class FrameCursor {
public:
    explicit FrameCursor(OpenMovie& movie) : movie_(movie) {}

    // Brings frame n (0..LastFrame) into ImageBuffer. A compressed frame is rebuilt from the
    // frames before it as far back as needed: nothing when n follows the frame fetched last,
    // else the chain from the frame fetched last (moving forward) or from frame 0 (moving back).
    // Throws what the frame source throws; the cursor then still knows which frame the
    // reference buffers hold, so a later fetch goes on from there.
    void Fetch(std::int32_t n);

    // Copies ImageBuffer's picture into out top row first: the same 24-bit BGR rows, each
    // RowBytes long with its zero padding, in the order a top-down picture stores them.
    void CopyTopDown(std::uint8_t* out) const;

private:
    // Puts the reference buffers back as the open left them (all pixels 00 00), where the
    // first frame of a compressed movie is rebuilt.
    void RestartChain();

    OpenMovie& movie_;
    // The compressed frame last rebuilt, with the frame before it in the other buffer; -1
    // when the buffers hold the state of the open.
    std::int32_t lastDecoded_ = -1;
};

// Clock times of a movie's frames in nanoseconds, from FrameTime.
class FrameClock {
public:
    explicit FrameClock(const MovieInfo& info);

    // The frame rate, when FrameTime gives one (a positive, finite time whose rate fits).
    const std::optional<Rational>& rate() const { return rate_; }
    // n x FrameTime; none when that is not a time (negative, not finite, too far out).
    std::optional<std::int64_t> Timestamp(std::int64_t n) const;
    // From frame n to frame n + 1; none without a frame rate.
    std::optional<std::int64_t> Duration(std::int64_t n) const;
    // Of the whole movie: the time of the frame after the last; none without a frame rate.
    std::optional<std::int64_t> MovieDuration() const;
    // The frame on show at time t: the last frame whose timestamp is at or before t (0 for a t
    // before frame 0, LastFrame + 1 for a t at or past the movie's end). Needs a frame rate.
    std::int32_t FrameAt(std::int64_t t) const;

private:
    double FrameTime_;
    std::int32_t frameCount_;
    std::optional<Rational> rate_;
};

}  // namespace pelmora::gst
