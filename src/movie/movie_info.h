#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "movie/frame_rate.h"

namespace pelmora {

// The description of the movie that is open, or of the one opened last. It outlives the movie:
// Close sizes the picture area from FrameWidth and FrameHeight after the file is gone.
struct MovieInfo {
    std::int32_t FrameWidth = 0;      // pixels per picture row
    std::int32_t FrameHeight = 0;     // picture rows
    std::int32_t LastFrame = 0;       // frame count - 1; frames are numbered from 0
    double PixelAspect = 1.0;         // horizontal display factor of one stored pixel
    std::int32_t CompressMode = 0;    // 0: raw frames; otherwise compressed against the previous
    double FrameTime = 33.0;          // milliseconds from one frame to the next
    // Frames per second as the file stores the rate, unreduced: XVD xfTimeScale over
    // xfFrameDuration, VDT and SVD 60 over FramePeriod. FrameTime is 1000 / FrameRate rounded to
    // a double; timing that must agree with other programs' frame arithmetic works from this
    // ratio instead. The denominator is whatever the file holds (0 and negative included).
    Rational FrameRate{1000, 33};
    std::int32_t FrameGap = 0;        // bytes skipped after each frame's image data
    std::int64_t PosterOffset = 0;    // file offset of the raw poster picture
    std::int32_t CanDrop = 0;         // the drop switch is usable
    std::int32_t CanSeek = 0;         // the slider is usable
    std::int32_t FormatCode = 0;      // the MovieFormat found for the file
};

// The three ways a viewer lets go of its movie. The description outlives the movie (Close sizes
// the picture area from FrameWidth and FrameHeight after the file is gone), less what each end
// takes back: Close puts the pixel aspect back to 1 and takes the drop switch but leaves the
// slider's; the end of the program takes both switches; Exit takes nothing.
enum class MovieEnd { Close, Exit, ShutDown };
void ForgetOnEnd(MovieInfo& info, MovieEnd end);

inline constexpr int kFrameIndexEntries = 65536;

// Where each frame lies. Frame i starts at FrameOffsetTable[i], takes ImageSizeTable[i] bytes
// and is followed by FrameGap skipped bytes. Entries above LastFrame are stale and never read.
// Offsets are 64-bit: a chain of 32-bit sizes can pass 2 GiB.
struct FrameIndex {
    std::array<std::int64_t, kFrameIndexEntries> FrameOffsetTable{};
    std::array<std::int32_t, kFrameIndexEntries> ImageSizeTable{};
    std::array<std::int32_t, kFrameIndexEntries> PcmSizeTable{};
};

// FrameOffsetTable[i + 1] = FrameOffsetTable[i] + ImageSizeTable[i] + FrameGap, for every frame
// after the first (FrameOffsetTable[0] is set by the reader).
void ChainFrameOffsets(FrameIndex& index, std::int32_t lastFrame, std::int32_t frameGap);

// What DetectFormat finds at the start of a file.
enum MovieFormat : std::int32_t {
    kFormatTooShort = -2,
    kFormatUnknown = 1,
    kFormatVdt = 2,
    kFormatSvd = 3,
    kFormatXvd = 4,
};

const char* FormatName(std::int32_t formatCode);

// Message texts in the form the open shows them: a field name ending in " = " followed by the
// value in decimal, or by "$" and eight upper-case hexadecimal digits.
std::string FieldMessage(const std::string& field, std::int64_t value);
std::string HexFieldMessage(const std::string& field, std::uint32_t value);

}  // namespace pelmora
