#include "outdated_rows.h"

#include <algorithm>
#include <cstring>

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

void OutdatedRows::Mark(const FrameSource::PictureAreas& areas) {
    if (all_) return;
    for (const FrameSource::PictureArea& area : areas) {
        for (std::int32_t y = area.first; y <= area.last; ++y) {
            Span& span = rows_[static_cast<std::size_t>(y)];
            if (span.left > span.right) {
                span = {area.left, area.right};
            } else {
                span = {std::min(span.left, area.left), std::max(span.right, area.right)};
            }
        }
        if (firstRow_ > lastRow_) {
            firstRow_ = area.first;
            lastRow_ = area.last;
        } else {
            firstRow_ = std::min(firstRow_, area.first);
            lastRow_ = std::max(lastRow_, area.last);
        }
        outdatedPixels_ += std::int64_t{area.last - area.first + 1} * (area.right - area.left + 1);
    }
}

void OutdatedRows::Refresh(const std::uint8_t* image, std::size_t rowBytes, std::uint8_t* out) {
    const auto imageRow = [&](std::int32_t y) {
        return image + static_cast<std::size_t>(height_ - 1 - y) * rowBytes;
    };
    if (all_) {
        for (std::int32_t y = 0; y < height_; ++y) {
            std::memcpy(out + static_cast<std::size_t>(y) * rowBytes, imageRow(y), rowBytes);
        }
        for (std::int32_t y = firstRow_; y <= lastRow_; ++y)
            rows_[static_cast<std::size_t>(y)] = {};
        all_ = false;
    } else {
        for (std::int32_t y = firstRow_; y <= lastRow_; ++y) {
            Span& span = rows_[static_cast<std::size_t>(y)];
            if (span.left > span.right) continue;
            const std::size_t from = 3 * static_cast<std::size_t>(span.left);
            std::memcpy(out + static_cast<std::size_t>(y) * rowBytes + from, imageRow(y) + from,
                        3 * static_cast<std::size_t>(span.right - span.left + 1));
            span = {};
        }
    }
    firstRow_ = 0;
    lastRow_ = -1;
    outdatedPixels_ = 0;
}

}  // namespace pelmora::gst
