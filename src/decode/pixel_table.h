#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace pelmora {

// A source pixel is a 16-bit word stored big-endian. Read as v (high byte first):
//
//   bit  15 14 13 12 11 | 10  9  8  7  6 |  5  4  3  2  1 |  0
//        green (5 bits) |  red (5 bits)  | blue (5 bits)  | shared low bit
//
// The shared low bit completes each colour to a 6-bit level: green = G * 2 + x,
// red = R * 2 + x, blue = bits 5..0.

// 6-bit level to 8 bits: entry i = round(i * 255 / 63).
extern const std::array<std::int32_t, 64> LevelTable;

// One entry per possible source pixel, indexed by the pixel's two bytes read as a little-endian
// number (first file byte in the low 8 bits), so no byte swap is needed per pixel. An entry holds
// blue in bits 0-7, green in 8-15, red in 16-23: laid out little-endian its first three bytes
// are one 24-bit bitmap pixel.
using PixelTable = std::array<std::uint32_t, 65536>;

void BuildPixelTable(PixelTable& table);

// The columns of each row a conversion writes, left to right, both included; by default all.
struct ColumnSpan {
    std::int32_t left = 0;
    std::int32_t right = std::numeric_limits<std::int32_t>::max();
};

// Converts width x height source pixels (raster order, top row first, rows without gaps) into
// a bottom-up 24-bit bitmap: height rows of RowBytes bytes, blue-green-red per pixel, RowPad
// zero bytes after each row; the top source row becomes the last row in memory.
// source holds width * height * 2 bytes, destination height * RowBytes bytes.
// Only the pixels of columns (clipped to the row) and the pad are written: the rest of each row
// keeps its bytes, so a picture that changed in a few columns is converted only there.
void ConvertFrame(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  std::uint8_t* destination, const PixelTable& table, ColumnSpan columns = {});

}  // namespace pelmora
