#pragma once

// Which parts of a picture the element put out earlier no longer match the picture in
// ImageBuffer, so that reusing that picture for a later frame costs a copy of those parts only.
// Free of GStreamer, so the rules are plain C++.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/frame_source.h"

namespace pelmora::gst {

class OutdatedRows {
public:
    // A picture of width x height pixels whose content is not known yet: all of it outdated.
    OutdatedRows(std::int32_t width, std::int32_t height);

    // All of it outdated: the content is unknown, or the last fetch changed everything.
    void MarkAll();
    // ImageBuffer changed in these areas (FrameSource::ChangedAreas after a fetch).
    void Mark(const FrameSource::PictureAreas& areas);
    // The pixels a Refresh would copy now (at least; a whole picture also copies row padding).
    std::int64_t OutdatedPixels() const { return outdatedPixels_; }

    // Copies what is outdated from ImageBuffer (bottom-up rows of rowBytes) into out, the same
    // picture top row first; afterwards nothing is outdated. A whole picture is copied row by
    // row with its zero padding, a part column span by column span.
    void Refresh(const std::uint8_t* image, std::size_t rowBytes, std::uint8_t* out);

private:
    struct Span {  // columns left..right of one row, empty when left > right
        std::int32_t left = 0;
        std::int32_t right = -1;
    };

    std::int32_t width_;
    std::int32_t height_;
    bool all_ = true;
    std::vector<Span> rows_;  // top row first; only read when all_ is false
    std::int32_t firstRow_ = 0;
    std::int32_t lastRow_ = -1;
    std::int64_t outdatedPixels_;
};

}  // namespace pelmora::gst
