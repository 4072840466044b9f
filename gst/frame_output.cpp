#include "frame_output.h"

#include <gst/gst.h>

#include <cstring>

namespace pelmora::gst {

namespace {

// 2^62 ns is about 146 years: far beyond any movie, and well inside the clock's range.
constexpr std::uint64_t kLatestTime = std::uint64_t{1} << 62;

}  // namespace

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
    : frameCount_(info.LastFrame + 1),
      rate_(StoredFrameRate(info.FrameRate)),
      stillTime_(info.FrameRate.numerator > 0 && info.FrameRate.denominator == 0) {}

std::optional<std::int64_t> FrameClock::Timestamp(std::int64_t n) const {
    if (n < 0) return std::nullopt;
    if (!rate_) return stillTime_ ? std::optional<std::int64_t>(0) : std::nullopt;
    // Both terms of the rate fit 32 bits, so GST_SECOND * denominator fits 64; the scale
    // itself works in 128 bits and answers G_MAXUINT64 when the result does not fit.
    const guint64 time = gst_util_uint64_scale(
        static_cast<guint64>(n), GST_SECOND * static_cast<guint64>(rate_->denominator),
        static_cast<guint64>(rate_->numerator));
    if (time > kLatestTime) return std::nullopt;
    return static_cast<std::int64_t>(time);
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
    // The exact quotient rounded down is never past the answer, and at most one frame short
    // of it: Timestamp rounds down too.
    const guint64 estimate =
        gst_util_uint64_scale(static_cast<guint64>(t), static_cast<guint64>(rate_->numerator),
                              GST_SECOND * static_cast<guint64>(rate_->denominator));
    std::int64_t n = estimate > static_cast<guint64>(frameCount_)
                         ? frameCount_
                         : static_cast<std::int64_t>(estimate);
    while (n > 0 && Timestamp(n).value_or(INT64_MAX) > t) --n;
    while (n < frameCount_ && Timestamp(n + 1).value_or(INT64_MAX) <= t) ++n;
    return static_cast<std::int32_t>(n);
}

}  // namespace pelmora::gst
