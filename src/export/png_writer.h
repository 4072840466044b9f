#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/file.h"

namespace pelmora {

// Writes pictures as PNG files: 8-bit RGB, no interlacing, no metadata chunks.
//
// The input is the viewer's 24-bit picture: rows of RowBytes bytes, bottom row first, each
// holding width pixels as blue, green, red and then zero padding. The PNG stores rows top row
// first without padding; the writer reads the rows in that order straight from the picture, so
// no flipped copy is made.
//
// One writer is meant to write many pictures (every frame of an export): it keeps its encoded
// bytes and its row list between pictures, so that after the first picture of a size nothing
// is allocated. Not for use by two threads at once.
class PngWriter {
public:
    // Encodes the picture and returns the PNG file's bytes, valid until the next call. Throws
    // std::invalid_argument for a size that PNG cannot hold (a width or height of 0) or a
    // rowBytes too small for the width, std::bad_alloc when memory runs out.
    std::span<const std::uint8_t> Encode(const std::uint8_t* image, std::int32_t width,
                                         std::int32_t height, std::int32_t rowBytes);

    // Encodes the picture, writes the bytes in one block to a file just created for writing,
    // then closes it. A failing write or close throws IoError at that step.
    void Write(File& file, const std::uint8_t* image, std::int32_t width, std::int32_t height,
               std::int32_t rowBytes);

private:
    std::vector<std::uint8_t> encoded_;
    std::vector<std::uint8_t*> rows_;  // the picture's rows, top row first
};

}  // namespace pelmora
