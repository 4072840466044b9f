#pragma once

// Limits every movie format shares, for the readers and the writers alike. The frame count's
// limit is the frame index's size, kFrameIndexEntries (movie/movie_info.h).

#include <cstdint>
#include <limits>

namespace pelmora {

// The most pixels a frame can have: its largest working buffer (four bytes a pixel) stays
// within 32 bits.
inline constexpr std::int64_t kLargestFramePixels = std::numeric_limits<std::int32_t>::max() / 4;

// The horizontal display factor of a wide stored pixel (VDT, and XVD by its aspect field).
inline constexpr double kWidePixelAspect = 1.25;

}  // namespace pelmora
