#pragma once

#include <cstdint>
#include <vector>

namespace pelmora {

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The largest size with the picture's proportions that fits within box x box, each side rounded
// to the nearest whole pixel (halves up) and at least 1; the picture's own size when it already
// fits, so that a picture is never made larger. Throws std::invalid_argument for a side or a box
// below 1.
PictureSize FitWithin(PictureSize picture, std::int32_t box);

// Resamples a picture of 24-bit pixels to the size `to` by area averaging. The picture is
// from.height rows of rowBytes bytes (padding after each row's 3 * from.width pixel bytes is
// ignored), in whatever order the rows are stored; each pixel's three bytes are averaged
// separately, whatever channels they hold. Every output pixel is the mean of the part of the
// picture it covers, a pixel covered in part weighted by that part; the mean is exact (integer
// sums) and rounded to the nearest value, halves up. `to` may be larger than the picture on
// either side (a pixel aspect that widens it). The result holds to.height rows of
// 3 * to.width bytes, in the picture's row order. Throws std::invalid_argument for a side below
// 1, a rowBytes too small for the width, or a picture too large for the exact sums.
std::vector<std::uint8_t> ScaleByArea(const std::uint8_t* pixels, PictureSize from,
                                      std::int32_t rowBytes, PictureSize to);

}  // namespace pelmora
