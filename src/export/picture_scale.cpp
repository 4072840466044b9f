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

// The picture's `from` pixels and the output's `to` pixels both span the same length, measured
// in units of 1 / (from * to) of it: source pixel i spans [i * to, (i + 1) * to), output pixel
// out spans [out * from, (out + 1) * from). The weights of one output pixel add up to from.
AreaScaler::Span AreaScaler::Covered(std::int32_t out, std::int32_t from, std::int32_t to) {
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

AreaScaler::AreaScaler(PictureSize from, PictureSize to) : from_(from), to_(to) {
    if (from.width < 1 || from.height < 1 || to.width < 1 || to.height < 1) {
        throw std::invalid_argument("ScaleByArea: every side must be at least 1");
    }
    // A sum is at most 255 * from.width * from.height; keep it well inside 64 bits.
    const std::uint64_t total = static_cast<std::uint64_t>(from.width) * from.height;
    if (total > (std::uint64_t{1} << 52)) throw std::invalid_argument("ScaleByArea: too large");
    for (std::int32_t x = 0; x < to.width; ++x)
        columns_.push_back(Covered(x, from.width, to.width));
    rowSums_.assign(3 * static_cast<std::size_t>(to.width), 0);
    sums_.assign(rowSums_.size() * static_cast<std::size_t>(to.height), 0);
}

void AreaScaler::AddPixels(const std::uint8_t* pixels, std::int32_t first, std::int32_t count) {
    if (row_ >= from_.height || first != column_ || count < 0 || count > from_.width - first) {
        throw std::logic_error("AreaScaler: pixels out of order");
    }
    const std::int32_t end = first + count;
    // Each output column's sum over its source pixels within [first, end); a column whose
    // pixels run on into the next part is taken up again there.
    for (std::int32_t x = nextOutput_; x < to_.width; ++x) {
        const Span& span = columns_[static_cast<std::size_t>(x)];
        if (span.first >= end) break;
        const auto last = span.first + static_cast<std::int32_t>(span.weights.size());
        const std::int32_t from = std::max(span.first, first);
        const std::int32_t to = std::min(last, end);
        // A source pixel that lies wholly inside the output pixel weighs to.width: those are
        // summed plainly and multiplied once, which leaves the sums exactly as they were.
        // The sums are three named numbers, not an array, so that they stay in registers.
        const auto whole = static_cast<std::uint64_t>(to_.width);
        std::uint64_t weighted0 = 0, weighted1 = 0, weighted2 = 0;
        std::uint64_t inside0 = 0, inside1 = 0, inside2 = 0;
        for (std::int32_t i = from; i < to; ++i) {
            const std::uint8_t* pixel = pixels + 3 * static_cast<std::size_t>(i - first);
            const auto weight =
                static_cast<std::uint64_t>(span.weights[static_cast<std::size_t>(i - span.first)]);
            if (weight == whole) {
                inside0 += pixel[0];
                inside1 += pixel[1];
                inside2 += pixel[2];
            } else {
                weighted0 += weight * pixel[0];
                weighted1 += weight * pixel[1];
                weighted2 += weight * pixel[2];
            }
        }
        std::uint64_t* sums = rowSums_.data() + 3 * static_cast<std::size_t>(x);
        sums[0] += weighted0 + whole * inside0;
        sums[1] += weighted1 + whole * inside1;
        sums[2] += weighted2 + whole * inside2;
        if (last > end) break;
        nextOutput_ = x + 1;
    }
    column_ = end;
    if (column_ == from_.width) EndRow();
}

// Adds the finished row's sums, weighted, to every output row that covers part of it.
void AreaScaler::EndRow() {
    const std::int64_t begin = static_cast<std::int64_t>(row_) * to_.height;
    const std::int64_t end = begin + to_.height;
    const std::size_t outRow = rowSums_.size();
    for (std::int64_t out = begin / from_.height; out < to_.height && out * from_.height < end;
         ++out) {
        const std::int64_t weight =
            std::min(end, (out + 1) * from_.height) - std::max(begin, out * from_.height);
        std::uint64_t* sums = sums_.data() + outRow * static_cast<std::size_t>(out);
        for (std::size_t i = 0; i < outRow; ++i) sums[i] += weight * rowSums_[i];
    }
    std::fill(rowSums_.begin(), rowSums_.end(), 0);
    ++row_;
    column_ = 0;
    nextOutput_ = 0;
}

std::vector<std::uint8_t> AreaScaler::Result() const {
    if (row_ != from_.height) throw std::logic_error("AreaScaler: rows missing");
    const std::uint64_t total = static_cast<std::uint64_t>(from_.width) * from_.height;
    std::vector<std::uint8_t> result(sums_.size());
    for (std::size_t i = 0; i < sums_.size(); ++i) {
        result[i] = static_cast<std::uint8_t>((sums_[i] + total / 2) / total);
    }
    return result;
}

std::vector<std::uint8_t> ScaleByArea(const std::uint8_t* pixels, PictureSize from,
                                      std::int32_t rowBytes, PictureSize to) {
    AreaScaler scaler(from, to);
    if (rowBytes / 3 < from.width) throw std::invalid_argument("ScaleByArea: rowBytes too small");
    for (std::int32_t y = 0; y < from.height; ++y) {
        scaler.AddPixels(pixels + static_cast<std::size_t>(y) * rowBytes, 0, from.width);
    }
    return scaler.Result();
}

}  // namespace pelmora
