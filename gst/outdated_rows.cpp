/*
 * Keeps one bit per block of columns for each row of an earlier picture, set where that picture
 * differs from the source's frame. Marks from several frames add up until Refresh converts the
 * marked spans and clears them. While the whole picture is outdated the bits are ignored;
 * firstRow_ to lastRow_ bounds the rows that may hold any.
 */
#include "outdated_rows.h"

#include <algorithm>
#include <bit>

namespace pelmora::gst {

OutdatedRows::OutdatedRows(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      blockWidth_(FrameSource::ColumnBlockWidth(width)),
      rows_(static_cast<std::size_t>(std::max(height, 0))),
      outdatedPixels_(std::int64_t{width} * height) {}

void OutdatedRows::MarkAll() {
    all_ = true;
    outdatedPixels_ = std::int64_t{width_} * height_;
}

void OutdatedRows::Mark(std::span<const ColumnBlocks> rows) {
    if (all_) return;
    const std::int32_t height = std::min(height_, static_cast<std::int32_t>(rows.size()));
    for (std::int32_t y = 0; y < height; ++y) {
        const ColumnBlocks changed = rows[static_cast<std::size_t>(y)];
        if (changed == 0) continue;
        ColumnBlocks& outdated = rows_[static_cast<std::size_t>(y)];
        // Only newly set bits count: outdated 0011 with changed 0110 adds one block, not two.
        outdatedPixels_ += std::int64_t{blockWidth_} * std::popcount(changed & ~outdated);
        outdated |= changed;
        // firstRow_ above lastRow_ means no row is marked yet.
        firstRow_ = firstRow_ > lastRow_ ? y : std::min(firstRow_, y);
        lastRow_ = std::max(lastRow_, y);
    }
}

void OutdatedRows::Refresh(const FrameSource& source, std::size_t rowBytes, std::uint8_t* out) {
    if (all_) {
        source.ConvertInto(out, rowBytes, 0, height_ - 1, {0, width_ - 1});
        // Bits set before MarkAll would otherwise outlive this full conversion.
        for (std::int32_t y = firstRow_; y <= lastRow_; ++y) rows_[static_cast<std::size_t>(y)] = 0;
        all_ = false;
    } else {
        for (std::int32_t y = firstRow_; y <= lastRow_; ++y) {
            ColumnBlocks& outdated = rows_[static_cast<std::size_t>(y)];
            // Each run of set bits is one span of columns.
            while (outdated != 0) {
                const int first = std::countr_zero(outdated);
                const int count = std::countr_one(outdated >> first);
                source.ConvertInto(out, rowBytes, y, y,
                                   {first * blockWidth_, (first + count) * blockWidth_ - 1});
                // A run reaching bit 63 ends the row; shifting by 64 would be undefined.
                outdated =
                    count + first >= 64 ? 0 : outdated & (~ColumnBlocks{0} << (first + count));
            }
        }
    }
    firstRow_ = 0;
    lastRow_ = -1;
    outdatedPixels_ = 0;
}

}  // namespace pelmora::gst
