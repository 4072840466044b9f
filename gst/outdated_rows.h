#pragma once

// Which parts of a picture the element put out earlier no longer show the frame the frame
// source has ready, so that reusing that picture for a later frame costs a conversion of those
// parts only. Free of GStreamer, so the rules are plain C++.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "session/frame_source.h"

namespace pelmora::gst {

class OutdatedRows {
public:
    using ColumnBlocks = FrameSource::ColumnBlocks;

    // A picture of width x height pixels whose content is not known yet: all of it outdated.
    OutdatedRows(std::int32_t width, std::int32_t height);

    // All of it outdated: the content is unknown, or the last fetch changed everything.
    void MarkAll();
    // The frame changed in these blocks of columns of each row, top row first
    // (FrameSource::FetchedRows after a FetchFrame).
    void Mark(std::span<const ColumnBlocks> rows);
    // The pixels a Refresh would convert now (at least; a whole picture also writes row
    // padding).
    std::int64_t OutdatedPixels() const { return outdatedPixels_; }

    // Converts what is outdated of the frame source's frame into out, a picture of rowBytes
    // rows top row first; afterwards nothing is outdated. Neighbouring outdated blocks of a row
    // are converted in one go.
    void Refresh(const FrameSource& source, std::size_t rowBytes, std::uint8_t* out);

private:
    std::int32_t width_;
    std::int32_t height_;
    std::int32_t blockWidth_;
    bool all_ = true;
    std::vector<ColumnBlocks> rows_;  // top row first; only read when all_ is false
    std::int32_t firstRow_ = 0;
    std::int32_t lastRow_ = -1;
    std::int64_t outdatedPixels_;
};

}  // namespace pelmora::gst
