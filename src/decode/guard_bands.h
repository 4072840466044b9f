#pragma once

#include <cstddef>
#include <cstdint>

namespace pelmora {

// A compressed frame reads neighbours at most 2W pixels before and W+1 pixels after the pixel
// being decoded (W = FrameWidth). A frame buffer with zero-filled guard bands of 2W+1 pixels
// before the frame and W+1 after it keeps every neighbour read inside the block without a
// per-pixel test, and a neighbour outside the frame reads as the pixel 00 00. Nothing ever
// writes the guard bands.
constexpr std::size_t GuardBytesBefore(std::int32_t frameWidth) {
    return (2 * static_cast<std::size_t>(frameWidth) + 1) * 2;
}

constexpr std::size_t GuardBytesAfter(std::int32_t frameWidth) {
    return (static_cast<std::size_t>(frameWidth) + 1) * 2;
}

}  // namespace pelmora
