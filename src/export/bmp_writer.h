#pragma once

#include <array>
#include <cstdint>

#include "platform/file.h"

namespace pelmora {

// An uncompressed 24-bit BMP file:
//
//   offset  size        content
//   0       14          BmpFileHeader: "BM", file size (ImageBytes + 54), 0, 0, pixel offset 54
//   14      40          BmpInfoHeader: 40, width, height (positive: bottom-up), 1 plane,
//                       24 bits, BI_RGB, then five zero fields
//   54      ImageBytes  the rows, bottom row first, each padded with zeros to a multiple of 4
//
// All numbers little-endian. No colour table; nothing follows the pixel data.
using BmpFileHeader = std::array<std::uint8_t, 14>;
using BmpInfoHeader = std::array<std::uint8_t, 40>;

BmpFileHeader MakeBmpFileHeader(std::int32_t imageBytes);
BmpInfoHeader MakeBmpInfoHeader(std::int32_t width, std::int32_t height);

// Writes the two headers and then imageBytes bytes of image in one block to a file just created
// for writing, then closes it. Any failure throws IoError at that step and nothing after it
// runs; a file made by DiskFile::createReplacing then leaves no part of the picture on disk.
void WriteBmpFile(File& file, const BmpFileHeader& fileHeader, const BmpInfoHeader& infoHeader,
                  const std::uint8_t* image, std::int32_t imageBytes);

}  // namespace pelmora
