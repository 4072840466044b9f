#pragma once

// Stored compressed frames for the decoder benchmarks, generated from a seed: the code mix,
// the code storage (packed runs or unpacked nibbles) and random literal pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "write/frame_encoder.h"

namespace pelmora::bench {

enum class CodeMix {
    // Mostly runs of code 5 (unchanged since the reference frame) and of code 15 (same as the
    // left neighbour), some literals and the other neighbours: a frame of an ordinary movie.
    Typical,
    // Every code equally likely and independent of its neighbours: nothing to predict.
    Random,
    // Literals and codes 10-15 only: a frame built without its reference.
    Keyframe,
    // Camera footage: runs of mean length 6 of every code, about 20% of the pixels literals,
    // half unchanged, the rest copies from near neighbours.
    Footage,
    // Every pixel a literal. Stored, such a frame is larger than a raw frame by its code stream,
    // so no movie holds one; the decoder benchmarks decode it from memory all the same, to time
    // literal runs over a whole frame.
    Literals,
};

const char* MixName(CodeMix mix);

// The codes of width * height pixels drawn for the mix.
std::vector<std::uint8_t> MakeCodes(CodeMix mix, int width, int height, std::uint32_t seed);

// A stored frame for these codes: L, the code stream (packed runs with L kept even, or unpacked
// nibble pairs) and one random literal pixel for every code 0. Only the Literals mix gives a
// frame larger than a raw frame (width * height * 2 bytes).
std::vector<std::uint8_t> StoreCodes(const std::vector<std::uint8_t>& codes,
                                     write::CodeStorage storage, std::uint32_t seed);

}  // namespace pelmora::bench
