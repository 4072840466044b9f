#pragma once

// Decoders for compressed frames as a competent engineer would write them in an afternoon, the
// peers DecodeFrame is measured against. They take the frame buffers with their zero guard
// bands, as DecodeFrame does, so a neighbour outside the frame reads 00 00 without a test, and
// they check the literal stream, so they give the reference decoder's bytes on every frame the
// benchmarks use (pelmora-bench checks that before it times them). They do not fill CodeBuffer.

#include <cstdint>
#include <span>

#include "decode/frame_decoder.h"

namespace pelmora::bench {

// Packed codes, a run at a time: one block copy for a run that copies from the reference frame
// or from the literal stream, a fill for a run that repeats the pixel to its left, a short loop
// for the other codes of this frame.
void DecodePackedPeer(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                      std::uint8_t* output, const std::uint8_t* reference, const DeltaTable& delta);

// Packed codes, a run at a time with one copy of a fixed 16 pixels per run, whatever the run's
// length: from the literal stream (while 16 literals remain in the stored bytes), the
// reference frame or this frame (codes 10 to 13, at least a row back). The pixels copied past
// the run are overwritten by the runs after it, or lie in the guard band after the frame, which
// is cleared again at the end. Runs of codes 14 and 15 repeat pixels just written and are
// filled pixel by pixel. Frames at most 16 pixels wide go to DecodePackedPeer.
void DecodePackedFixedCopyPeer(std::int32_t width, std::int32_t height,
                               std::span<const std::uint8_t> frame, std::uint8_t* output,
                               const std::uint8_t* reference, const DeltaTable& delta);

// Unpacked codes, a pixel at a time with a switch on the code.
void DecodeUnpackedSwitchPeer(std::int32_t width, std::int32_t height,
                              std::span<const std::uint8_t> frame, std::uint8_t* output,
                              const std::uint8_t* reference, const DeltaTable& delta);

// Unpacked codes, a pixel at a time without a branch on the code: a table of 16 source
// pointers, the literal taken by a conditional move.
void DecodeUnpackedSelectPeer(std::int32_t width, std::int32_t height,
                              std::span<const std::uint8_t> frame, std::uint8_t* output,
                              const std::uint8_t* reference, const DeltaTable& delta);

}  // namespace pelmora::bench
