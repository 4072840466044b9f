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

// ScaleByArea fed a row at a time, or a row in parts, so that a picture too large to hold can be
// scaled as it is read: memory for the sums of the result, not for the picture. The rows come in
// the order they are stored, each row's pixels left to right; the result is ScaleByArea's, byte
// for byte, in the same row order. Throws std::invalid_argument as ScaleByArea does.
class AreaScaler {
public:
    AreaScaler(PictureSize from, PictureSize to);

    // count pixels of the current row, starting at column first (where the row's part before
    // ended); the row ends with its last pixel. Throws std::logic_error for pixels out of order
    // or beyond the picture.
    void AddPixels(const std::uint8_t* pixels, std::int32_t first, std::int32_t count);
    // The scaled picture, once every row has come; throws std::logic_error before.
    std::vector<std::uint8_t> Result() const;

private:
    // The source pixels (or rows) that output pixel `out` covers, with their weights.
    struct Span {
        std::int32_t first = 0;
        std::vector<std::int64_t> weights;
    };
    static Span Covered(std::int32_t out, std::int32_t from, std::int32_t to);
    void EndRow();

    PictureSize from_;
    PictureSize to_;
    std::vector<Span> columns_;
    std::vector<std::uint64_t> rowSums_;  // the current row's sum for each output column
    std::vector<std::uint64_t> sums_;     // the result's sums
    std::int32_t row_ = 0;                // the source row being added
    std::int32_t column_ = 0;             // its next column
    std::int32_t nextOutput_ = 0;         // the first output column not yet wholly summed
};

}  // namespace pelmora
