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
// the row above. Pixels are copied as stored, two bytes, never swapped or interpreted.
//
// Frames that break this layout still decode, inside the buffers, with these outcomes:
//   - a neighbour outside the frame (codes 1-3 and 10-13 in the top row, 7-9 in the bottom
//     row, 4 and 14-15 at pixel 0, ...) reads the zero guard band: the pixel 00 00;
//   - the code stream is read only within the stored bytes: packed runs from offset 4 until
//     W*H codes exist or the bytes run out (L does not stop them), unpacked code bytes from
//     offset 4 as far as the stored bytes reach; a pixel left without a code receives 00 00
//     and takes no literal;
//   - the literal stream starts at (4 + L) rounded down to even when packed (an odd L gives
//     3 + L; a huge L puts it past the end), and at 4 + (H / 2) * W when unpacked (for an odd
//     height that lies inside the code bytes, as the format has it);
//   - a code 0 whose literal lies, even partly, beyond the stored bytes receives 00 00; the
//     literal position still moves on by 2;
//   - a frame shorter than 4 bytes has no codes at all: every pixel is 00 00;
//   - with an odd pixel count (odd W and H; compressed movies have even widths) the last pixel
//     has no code byte and receives 00 00.

// Sixteen pixel offsets for a frame width W:
//   0, -W-1, -W, -W+1, -1, 0, 1, W-1, W, W+1, -2W, -W-1, -W, -W+1, -2, -1
// Exact for every width whose frame fits in 32 bits (2W fits in 32 bits); wider widths, which no
// frame buffer can have, wrap instead of overflowing.
using DeltaTable = std::array<std::int32_t, 16>;
DeltaTable MakeDeltaTable(std::int32_t frameWidth);

// True when frame stores its codes packed (it has its 4 bytes of L, and L is not 0): decoding
// it leaves its codes in CodeBuffer, four zero bytes and then one byte per pixel, the code of
// pixel p at 4 + p and 0 for a pixel without a code.
bool CodesPacked(std::span<const std::uint8_t> frame);

// Rows first to last of a frame, both included.
struct RowSpan {
    std::int32_t first = 0;
    std::int32_t last = -1;
};

// What output holds before a decode, as far as the caller knows. By default nothing. With
// allRows false, every row of output outside the spans of rows already holds reference's
// pixels, so a pixel there that takes reference's pixel in place (code 5) may be left alone.
struct StaleRows {
    bool allRows = true;
    std::span<const RowSpan> rows;
};

// Rebuilds width * height pixels into output from the stored frame, reading neighbours from
// reference and from output itself, strictly in pixel order (a code 15 in a low nibble copies
// the pixel its high nibble has just produced). Never reads or writes outside its buffers,
// whatever frame holds:
//   - output and reference point at frames with zero guard bands of (2W+1)*2 bytes before and
//     (W+1)*2 bytes after (decode/guard_bands.h), so a neighbour outside the frame reads 00 00;
//     the guard bands are read, never written, and reference is never written;
//   - malformed frames get the outcomes listed above.
// codes is space of at least 4 + width * height bytes (CodeBuffer); after a frame for which
// CodesPacked is true it holds the frame's codes, otherwise anything.
// Returns whether the frame depends on its reference: true when some pixel had a code 1 to 9.
// A frame that returns false decodes to the same pixels against any reference.
// Preconditions: width >= 1, height >= 1, width * height * 2 fits in 32 bits,
// delta == MakeDeltaTable(width); output and reference are different frames, and stale tells
// the truth about output.
bool DecodeFrame(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                 std::uint8_t* output, const std::uint8_t* reference, std::uint8_t* codes,
                 const DeltaTable& delta, const StaleRows& stale = {});

}  // namespace pelmora
