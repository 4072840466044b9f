#pragma once

#include <cstdint>
#include <optional>

namespace pelmora {

struct Rational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
    bool operator==(const Rational&) const = default;
};

// The fraction closest to value among the continued-fraction convergents whose terms fit in
// 1 .. limit, taking the first that lies within a relative 1e-9 of value. So a value computed in
// floating point from a ratio of two small integers comes back as that ratio in lowest terms
// (29.97002997... as 30000/1001). value must be finite and positive.
Rational NearestRational(double value, std::int64_t limit);

// The frame rate of a movie, frames per second, from the ratio its file stores
// (MovieInfo::FrameRate), in lowest terms; none when a term is zero or negative (a frame time of
// zero, or a negative period or duration in the header). Programs that hand the rate on (caps,
// ffmpeg's -r) take it from here, never from the frame time in milliseconds.
std::optional<Rational> StoredFrameRate(Rational stored);

}  // namespace pelmora
