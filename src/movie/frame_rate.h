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

// The frame rate of a movie, frames per second, from the milliseconds between two frames; none
// when the frame time gives no usable rate (zero, negative, not a number, or a rate whose
// fraction does not fit in 32 bits).
std::optional<Rational> MovieFrameRate(double FrameTime);

}  // namespace pelmora
