#pragma once

// Writers of VDT, SVD and XVD movies, so that every test, benchmark, fuzz seed and demo makes
// the movie it needs in code. Every field can be set, well-formed or not. Pixels are given as
// 16-bit values v (green 15-11, red 10-6, blue 5-1, shared low bit 0) and stored big-endian, as the
// formats store them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "write/frame_encoder.h"

namespace pelmora::write {

using Pixels = std::vector<std::uint16_t>;  // raster order, top row first

// A 16-bit pixel from 5-bit green, red and blue values and the shared low bit.
std::uint16_t MakePixel(int green5, int red5, int blue5, int lowBit = 0);

// width * height pixels of a deterministic pattern that moves with frameNumber: eight colour
// bars, a square that bounces across them and a strip of cells showing the low eight bits of
// frameNumber (light cell: bit set), left to right from bit 7. Any size from 1 x 1, any
// frameNumber.
Pixels TestPattern(int width, int height, int frameNumber);

// The default poster of every writer: a colour ramp that no TestPattern frame resembles, so a
// test can tell the poster from frame 0.
Pixels PosterPattern(int width, int height);

// TestPattern frames 0 .. count - 1.
std::vector<Pixels> PatternFrames(int width, int height, int count);

// Big-endian bytes of a frame of pixels.
std::vector<std::uint8_t> PixelBytes(const Pixels& pixels);

// A VDT movie (always 128 x 120 pixels, raw). Fields left unset take their well-formed values.
struct VdtDraft {
    std::string magicLine = "SiV\n";  // up to and including the first line feed
    Pixels poster;                    // 128 * 120 pixels; empty: PosterPattern
    std::vector<Pixels> frames;       // each 128 * 120 pixels
    std::int32_t pcmSize = 0;         // sound bytes after every picture (filled 0x80)
    std::int32_t type = 0;
    std::int32_t framePeriod = 2;              // sixtieths of a second
    std::optional<std::int32_t> sizePerFrame;  // default 30720
    std::optional<std::int32_t> frameCount;    // default frames.size()
    // Sound bytes actually written after the format block and after every picture; default
    // max(pcmSize, 0). Set it to build a file whose PcmSize promises more than it holds.
    std::optional<std::int32_t> writtenPcmBytes;
};
std::vector<std::uint8_t> WriteVdt(const VdtDraft& draft);

// An SVD movie (raw, size in the header).
struct SvdDraft {
    std::string magicLine = "SjV\n";
    int width = 0;
    int height = 0;
    Pixels poster;  // width * height pixels; empty: PosterPattern
    std::vector<Pixels> frames;
    std::int32_t pcmSize = 0;
    std::int32_t type = 0;
    std::int32_t framePeriod = 2;
    // The 192 x 128 form writes the size field as 00 00 C0 00 (width and height must be 192, 128).
    bool shortSizeForm = false;
    std::optional<std::uint32_t> sizeField;  // the four size bytes, overriding everything
    std::optional<std::int32_t> frameCount;
    std::optional<std::int32_t> writtenPcmBytes;  // as in VdtDraft
};
std::vector<std::uint8_t> WriteSvd(const SvdDraft& draft);

// An XVD movie. With compressMode != 0 the frames are encoded against the previous frame
// (the first as a keyframe), with packed or unpacked codes.
//
// Layout written: the 192-byte header, the poster at 192, the image size table and the sound
// size table, then the frames, each followed by its gap bytes (with tablesAfterFrames: the
// frames first, then the tables). The tables hold an entry for every declared frame when the
// declared count lies in 0 .. kMaxWrittenTableEntries, else for the frames given; a declared
// frame that is not given gets the entry width * height * 2 and no bytes in the file.
// Overrides of header fields (frameCount, xLength, yLength, frameOffset, tableOffset) only
// change the header: the parts stay where they would be.
struct XvdDraft {
    int width = 0;
    int height = 0;
    Pixels poster;  // width * height pixels; empty: PosterPattern
    std::vector<Pixels> frames;
    std::int32_t aspectRatio = 0;  // 0: 1.0, 1: 1.25
    std::int32_t compressMode = 0;
    CodeStorage codes = CodeStorage::Packed;
    std::int32_t timeScale = 30;
    std::int32_t frameDuration = 1;
    std::int32_t frameGap = 0;  // bytes after each frame (filled 0x55)
    std::uint32_t formatRevision = 0x00020000;
    std::optional<std::int32_t> frameCount;   // default frames.size()
    std::optional<std::int32_t> xLength;      // default width
    std::optional<std::int32_t> yLength;      // default height
    std::optional<std::int32_t> frameOffset;  // default: where the frames are written
    std::optional<std::int32_t> tableOffset;  // default: where the tables are written
    // Table entries written as given, from entry 0; entries beyond the vector take the default
    // (sound: 0; image: the stored frame's length). Longer than the table: std::invalid_argument.
    std::vector<std::int32_t> pcmSizes;
    std::optional<std::vector<std::int32_t>> imageSizes;
    // Stored frames used as they are, instead of encoding frames (for malformed frames).
    // frames is then ignored.
    std::optional<std::vector<std::vector<std::uint8_t>>> storedFrames;
    bool tablesAfterFrames = false;
    std::optional<std::int32_t> writtenGapBytes;  // default max(frameGap, 0)
};
inline constexpr std::int32_t kMaxWrittenTableEntries = 1 << 20;
std::vector<std::uint8_t> WriteXvd(const XvdDraft& draft);

// The stored form of current encoded against previous by FrameEncoder (a keyframe when previous
// is empty). Frames of a size FrameEncoder refuses, and frames that are not width * height
// pixels, throw std::invalid_argument.
std::vector<std::uint8_t> EncodeFrame(int width, int height, const Pixels& current,
                                      const Pixels& previous, CodeStorage storage);

// Packs a sequence of 4-bit codes into run bytes (high nibble code, low nibble count - 1),
// each run as long as possible. A code above 15 throws std::invalid_argument.
std::vector<std::uint8_t> PackCodes(const std::vector<std::uint8_t>& codes);

// Creates (or empties) the file and writes bytes; throws IoError on failure.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace pelmora::write
