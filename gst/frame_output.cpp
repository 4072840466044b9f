#include "frame_output.h"

#include <cmath>
#include <cstring>

namespace pelmora::gst {

void CopyTopDown(const MovieSession& movie, std::uint8_t* out) {
    const auto rowBytes = static_cast<std::size_t>(movie.header().geometry.RowBytes);
    const std::uint8_t* image = movie.buffers().ImageBuffer();
    const std::int32_t height = movie.info().FrameHeight;
    for (std::int32_t row = 0; row < height; ++row) {
        std::memcpy(out + static_cast<std::size_t>(row) * rowBytes,
                    image + static_cast<std::size_t>(height - 1 - row) * rowBytes, rowBytes);
    }
}

FrameClock::FrameClock(const MovieInfo& info)
    : FrameTime_(info.FrameTime),
      frameCount_(info.LastFrame + 1),
      rate_(MovieFrameRate(info.FrameTime)) {}

std::optional<std::int64_t> FrameClock::Timestamp(std::int64_t n) const {
    const double nanoseconds = static_cast<double>(n) * FrameTime_ * 1e6;
    // 2^62 ns is about 146 years: far beyond any movie, and well inside the clock's range.
    if (!std::isfinite(nanoseconds) || nanoseconds < 0 || nanoseconds > 0x1p62) {
        return std::nullopt;
    }
    return std::llround(nanoseconds);
}

std::optional<std::int64_t> FrameClock::Duration(std::int64_t n) const {
    if (!rate_) return std::nullopt;
    const auto start = Timestamp(n);
    const auto end = Timestamp(n + 1);
    if (!start || !end) return std::nullopt;
    return *end - *start;
}

std::optional<std::int64_t> FrameClock::MovieDuration() const {
    if (!rate_) return std::nullopt;
    return Timestamp(frameCount_);
}

std::int32_t FrameClock::FrameAt(std::int64_t t) const {
    if (t <= 0 || !rate_) return 0;
    // Start from the division and correct by whole frames, so that a t equal to a frame's
    // rounded timestamp always gives that frame.
    const double estimate = std::floor(static_cast<double>(t) / (FrameTime_ * 1e6));
    std::int64_t n = estimate > frameCount_ ? frameCount_ : static_cast<std::int64_t>(estimate);
    while (n > 0 && Timestamp(n).value_or(INT64_MAX) > t) --n;
    while (n < frameCount_ && Timestamp(n + 1).value_or(INT64_MAX) <= t) ++n;
    return static_cast<std::int32_t>(n);
}

}  // namespace pelmora::gst
