#pragma once

// The pictures and clock times of the frames the plugin puts out. Free of GStreamer, so the
// rules are plain C++.

#include <cstdint>
#include <optional>

#include "movie/frame_rate.h"
#include "session/movie_session.h"

namespace pelmora::gst {

// Copies ImageBuffer's picture into out top row first: the same 24-bit BGR rows, each RowBytes
// long with its zero padding, in the order a top-down picture stores them.
void CopyTopDown(const MovieSession& movie, std::uint8_t* out);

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
