#pragma once

// The pictures and clock times of the frames the plugin puts out.

#include <cstdint>
#include <optional>

#include "movie/frame_rate.h"
#include "session/movie_session.h"

namespace pelmora::gst {

// Copies ImageBuffer's picture into out top row first: the same 24-bit BGR rows, each RowBytes
// long with its zero padding, in the order a top-down picture stores them.
void CopyTopDown(const MovieSession& movie, std::uint8_t* out);

// Clock times of a movie's frames in nanoseconds, from the frame rate the file stores. Frame n
// starts at gst_util_uint64_scale(n, GST_SECOND * denominator, numerator), rounded down, which is
// how applications turn a frame number into a time; so a seek to that time, or to any time
// before frame n + 1's, lands on n.
class FrameClock {
public:
    explicit FrameClock(const MovieInfo& info);

    // The frame rate in lowest terms, when the file's ratio is one (both terms positive).
    const std::optional<Rational>& rate() const { return rate_; }
    // When frame n starts; none for a negative n or past 2^62 ns. Without a frame rate: 0 when
    // the file's frame time is zero (n x 0), else none.
    std::optional<std::int64_t> Timestamp(std::int64_t n) const;
    // From frame n to frame n + 1; none without a frame rate.
    std::optional<std::int64_t> Duration(std::int64_t n) const;
    // Of the whole movie: the time of the frame after the last; none without a frame rate.
    std::optional<std::int64_t> MovieDuration() const;
    // The frame on show at time t: the last frame whose timestamp is at or before t (0 for a t
    // before frame 0, LastFrame + 1 for a t at or past the movie's end). Needs a frame rate.
    std::int32_t FrameAt(std::int64_t t) const;

private:
    std::int32_t frameCount_;
    std::optional<Rational> rate_;
    bool stillTime_;  // a frame time of zero: a positive rate over 0
};

}  // namespace pelmora::gst
