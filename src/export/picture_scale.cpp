#include "export/picture_scale.h"

#include <algorithm>
#include <stdexcept>

namespace pelmora {
namespace {

// Side `target` of a picture whose other side goes from `side` to `box`, rounded halves up.
std::int32_t ScaledSide(std::int32_t target, std::int32_t side, std::int32_t box) {
    const std::int64_t numerator = 2 * static_cast<std::int64_t>(target) * box + side;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(numerator / (2 * side)));
}

// The source pixels (or rows) that output pixel `out` covers, with their weights. The
// picture's `from` pixels and the output's `to` pixels both span the same length, measured in
// units of 1 / (from * to) of it: source pixel i spans [i * to, (i + 1) * to), output pixel
// out spans [out * from, (out + 1) * from). The weights of one output pixel add up to from.
struct Span {
    std::int32_t first = 0;
    std::vector<std::int64_t> weights;
};

Span Covered(std::int32_t out, std::int32_t from, std::int32_t to) {
    const std::int64_t begin = static_cast<std::int64_t>(out) * from;
    const std::int64_t end = begin + from;
    Span span;
    span.first = static_cast<std::int32_t>(begin / to);
    for (std::int64_t i = span.first; i * to < end; ++i) {
        const std::int64_t overlap = std::min(end, (i + 1) * to) - std::max(begin, i * to);
        span.weights.push_back(overlap);
    }
    return span;
}

}  // namespace

PictureSize FitWithin(PictureSize picture, std::int32_t box) {
    if (picture.width < 1 || picture.height < 1 || box < 1) {
        throw std::invalid_argument("FitWithin: sides and box must be at least 1");
    }
    if (picture.width <= box && picture.height <= box) return picture;
    if (picture.width >= picture.height) {
        return {box, ScaledSide(picture.height, picture.width, box)};
    }
    return {ScaledSide(picture.width, picture.height, box), box};
}

std::vector<std::uint8_t> ScaleByArea(const std::uint8_t* pixels, PictureSize from,
                                      std::int32_t rowBytes, PictureSize to) {
    if (from.width < 1 || from.height < 1 || to.width < 1 || to.height < 1) {
        throw std::invalid_argument("ScaleByArea: every side must be at least 1");
    }
    if (rowBytes / 3 < from.width) throw std::invalid_argument("ScaleByArea: rowBytes too small");
    // A sum is at most 255 * from.width * from.height; keep it well inside 64 bits.
    const std::uint64_t total = static_cast<std::uint64_t>(from.width) * from.height;
    if (total > (std::uint64_t{1} << 52)) throw std::invalid_argument("ScaleByArea: too large");

    std::vector<Span> columns;
    for (std::int32_t x = 0; x < to.width; ++x) columns.push_back(Covered(x, from.width, to.width));

    const std::size_t outRow = 3 * static_cast<std::size_t>(to.width);
    std::vector<std::uint64_t> rowSums(outRow);
    std::vector<std::uint64_t> sums(outRow * to.height, 0);
    for (std::int32_t y = 0; y < to.height; ++y) {
        const Span rows = Covered(y, from.height, to.height);
        for (std::size_t k = 0; k < rows.weights.size(); ++k) {
            const std::uint8_t* row = pixels + static_cast<std::size_t>(rows.first + k) * rowBytes;
            // Each output column's sum over its source pixels (weights adding up to from.width).
            for (std::int32_t x = 0; x < to.width; ++x) {
                std::uint64_t channel[3] = {0, 0, 0};
                const Span& span = columns[x];
                for (std::size_t j = 0; j < span.weights.size(); ++j) {
                    const std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(span.first + j);
                    for (int c = 0; c < 3; ++c) channel[c] += span.weights[j] * pixel[c];
                }
                for (int c = 0; c < 3; ++c) rowSums[3 * x + c] = channel[c];
            }
            std::uint64_t* out = sums.data() + outRow * y;
            for (std::size_t i = 0; i < outRow; ++i) out[i] += rows.weights[k] * rowSums[i];
        }
    }

    std::vector<std::uint8_t> result(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) {
        result[i] = static_cast<std::uint8_t>((sums[i] + total / 2) / total);
    }
    return result;
}

}  // namespace pelmora
