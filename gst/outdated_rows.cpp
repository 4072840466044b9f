#include "outdated_rows.h"

#include <algorithm>

namespace pelmora::gst {

OutdatedRows::OutdatedRows(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      rows_(static_cast<std::size_t>(std::max(height, 0))),
      outdatedPixels_(std::int64_t{width} * height) {}

void OutdatedRows::MarkAll() {
    all_ = true;
    outdatedPixels_ = std::int64_t{width_} * height_;
}

void OutdatedRows::Mark(std::span<const ColumnRange> rows) {
    if (all_) return;
    const std::int32_t height = std::min(height_, static_cast<std::int32_t>(rows.size()));
    for (std::int32_t y = 0; y < height; ++y) {
        const ColumnRange changed = rows[static_cast<std::size_t>(y)];
        if (changed.empty()) continue;
        ColumnRange& span = rows_[static_cast<std::size_t>(y)];
        const std::int64_t before = span.empty() ? 0 : span.right - span.left + 1;
        if (span.empty()) {
            span = changed;
        } else {
            span = {std::min(span.left, changed.left), std::max(span.right, changed.right)};
        }
        outdatedPixels_ += span.right - span.left + 1 - before;
        if (firstRow_ > lastRow_) firstRow_ = y;
        firstRow_ = std::min(firstRow_, y);
        lastRow_ = std::max(lastRow_, y);
    }
}

void OutdatedRows::Refresh(const FrameSource& source, std::size_t rowBytes, std::uint8_t* out) {
    if (all_) {
        source.ConvertInto(out, rowBytes, 0, height_ - 1, {0, width_ - 1});
        for (std::int32_t y = firstRow_; y <= lastRow_; ++y)
            rows_[static_cast<std::size_t>(y)] = {};
        all_ = false;
    } else {
        for (std::int32_t y = firstRow_; y <= lastRow_; ++y) {
            ColumnRange& span = rows_[static_cast<std::size_t>(y)];
            if (span.empty()) continue;
            source.ConvertInto(out, rowBytes, y, y, span);
            span = {};
        }
    }
    firstRow_ = 0;
    lastRow_ = -1;
    outdatedPixels_ = 0;
}

}  // namespace pelmora::gst
