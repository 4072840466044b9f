#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/frame_decoder.h"
#include "decode/pixel_table.h"

namespace pelmora {

// Plain, one-pixel-at-a-time versions of the frame kernels. They take the same arguments and
// produce the same bytes as ConvertFrame and DecodeFrame, the codes DecodeFrame leaves and the
// same answer as DecodeFrame's; the tests and the benchmarks hold the fast kernels against them
// byte for byte. Not used on the frame path.

// Pixel by pixel: two byte loads, one lookup, three byte stores, then the pad bytes.
void ConvertFrameReference(std::int32_t width, std::int32_t height, const std::uint8_t* source,
                           std::uint8_t* destination, const PixelTable& table);

// Code by code: four zero bytes, then each code of a run in its own byte, as DecodeFrame leaves
// a packed frame's codes (0 for the pixels without one); returns how many codes the runs gave.
std::size_t ExpandCodesReference(std::int32_t width, std::int32_t height,
                                 std::span<const std::uint8_t> frame, std::uint8_t* codes);

// Pixel by pixel with explicit index tests: a neighbour outside 0..P-1 reads as 00 00 by an
// explicit test rather than through the zero guard bands, so a comparison with DecodeFrame also
// checks that the guard bands do their job.
void DecodeFrameReference(std::int32_t width, std::int32_t height,
                          std::span<const std::uint8_t> frame, std::uint8_t* output,
                          const std::uint8_t* reference, std::uint8_t* codes,
                          const DeltaTable& delta);

// Code by code, after the codes are located as DecodeFrameReference locates them: whether one of
// the codes that give a pixel is 1 to 9, which is what DecodeFrame returns. codes is scratch
// space as for DecodeFrameReference.
bool FrameReadsReference(std::int32_t width, std::int32_t height,
                         std::span<const std::uint8_t> frame, std::uint8_t* codes);

}  // namespace pelmora
