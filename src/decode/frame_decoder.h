#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmora {

// A compressed frame, as stored (ImageSizeTable[n] bytes):
//
//   offset          size                    content
//   0               4                       L, big-endian unsigned: 0 = codes stored unpacked,
//                                           otherwise the byte length of the packed code stream
//   4               L, or W*H/2 if L = 0    the code stream
//   (4 + len) & ~1  2 per code 0            literal pixels, in the order their codes occur
//
// One 4-bit code per pixel; unpacked, code byte k holds pixel 2k in its high nibble and pixel
// 2k+1 in its low nibble. Packed, each run byte's high nibble is a code and its low nibble + 1
// the repeat count (1..16); runs may split a code byte, and the last run is cut at W*H codes.
//
//   code 0       the next literal pixel
//   code 1..9    reference frame pixel at p + DeltaTable[code] (3x3 neighbourhood)
//   code 10..15  already decoded pixel of this frame at p + DeltaTable[code]
//
// Offsets apply to the linear pixel index: "left" of a row's first pixel is the last pixel of
// the row above.

// Sixteen pixel offsets for a frame width W:
//   0, -W-1, -W, -W+1, -1, 0, 1, W-1, W, W+1, -2W, -W-1, -W, -W+1, -2, -1
using DeltaTable = std::array<std::int32_t, 16>;
DeltaTable MakeDeltaTable(std::int32_t frameWidth);

// Expands the packed code stream of frame (which starts at offset 4) into codes: four zero
// bytes, then width * height / 2 code bytes. Reads run bytes only within frame. Returns how
// many codes the stream yielded (at most width * height); the code bytes past them are zero.
std::size_t ExpandCodes(std::int32_t width, std::int32_t height,
                        std::span<const std::uint8_t> frame, std::uint8_t* codes);

// Rebuilds width * height pixels into output from the stored frame, reading neighbours from
// reference and from output itself. Never reads or writes outside its buffers, whatever frame
// holds:
//   - output and reference point at frames with zero guard bands of (2W+1)*2 bytes before and
//     (W+1)*2 bytes after (see WorkingBuffers), so a neighbour outside the frame reads 00 00;
//   - a pixel whose code the stream does not provide, or whose literal lies beyond the stored
//     bytes, receives 00 00.
// codes is scratch space of at least 4 + width * height / 2 bytes (CodeBuffer).
// Precondition: width >= 1, height >= 1, width * height * 2 fits in 32 bits.
void DecodeFrame(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                 std::uint8_t* output, const std::uint8_t* reference, std::uint8_t* codes,
                 const DeltaTable& delta);

}  // namespace pelmora
