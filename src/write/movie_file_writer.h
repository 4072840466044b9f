#pragma once

// Writes a movie into a file frame by frame, as the viewer reads it back: no sound (every sound
// size 0), the poster stored raw, frames raw or compressed. The format's row of the format table
// says which container layout it follows (movie/raw_movie_layout.h, movie/xvd_layout.h) and
// gives the magic:
//
//   VDT, SVD                              XVD
//   magic line: first bytes and 0A        192-byte header (magic, revision, the offsets,
//   size field                              count, size, aspect, compression, time scale and
//   poster                                  frame duration, gap 0); poster at 192
//   format block 0, Type 0, PcmSize 0     image size table, sound size table (zeros)
//   timing block FramePeriod, 0, count    frames, back to back
//   frames, back to back                  (the tables after the frames when more frames came
//                                          than were expected)
//
// The header is written first with the frame count still open; Finish fills in the count, the
// poster and the tables. A movie whose Finish did not return is incomplete.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "movie/movie_formats.h"
#include "movie/raw_movie_layout.h"
#include "movie/xvd_layout.h"
#include "platform/file.h"
#include "write/frame_encoder.h"

namespace pelmora::write {

enum class FrameStorage { Raw, Packed, Unpacked };

enum class PixelAspect { Square, Wide };  // 1.0, or 1.25 (a stored pixel shown 1.25 wide)

// frames per seconds seconds, both positive.
struct FrameRate {
    std::int64_t frames = 30;
    std::int64_t seconds = 1;
    bool operator==(const FrameRate&) const = default;
};

inline constexpr int kMaxFrames = kFrameIndexEntries;

struct MovieLayout {
    std::int32_t format = kFormatXvd;  // a MovieFormat whose row names a container
    int width = 0;
    int height = 0;
    FrameStorage storage = FrameStorage::Packed;
    FrameRate rate;
    PixelAspect aspect = PixelAspect::Square;
    // Compressed frames: every keyframeInterval-th frame from frame 0 is encoded without its
    // reference; 0: frame 0 only.
    int keyframeInterval = 256;
    // XVD: room for this many entries of the size tables is kept before the frames; more frames
    // put the tables after them.
    int expectedFrames = 0;
    // SVD 192 x 128: the size field as 00 00 C0 00 (the byte size of a picture) instead of
    // 00 80 00 C0.
    bool shortSizeForm = false;
};

// Why the format's container cannot hold movies of this layout, as a sentence for the user;
// empty when it can. VDT: 128 x 120 raw frames with the wide aspect only; SVD: raw frames of up
// to 65535 x 65535 with the square aspect; XVD: even widths, unpacked codes even heights too.
// Rates must be positive.
std::string LayoutProblem(const MovieLayout& layout);

// The container that movies of format are written in; None for a format read only.
MovieContainer ContainerOf(std::int32_t format);

// The layout of a movie of format with the container's own settings: XVD packed codes and square
// pixels, VDT raw frames and wide pixels, SVD raw frames and square pixels; size 0 x 0.
MovieLayout ContainerDefaults(std::int32_t format);

// layout at the smallest frame size its container takes (VDT 128 x 120, the others 2 x 2): what
// LayoutProblem says of it are the problems no frame size can mend.
MovieLayout AtAnyFrameSize(MovieLayout layout);

// The frame size the container can hold nearest to layout's: VDT 128 x 120; XVD widths (and,
// for unpacked codes, heights) rounded up to even; anything too large reduced keeping its
// proportions.
void FitFrameSize(MovieLayout& layout);

// The format written by the name given to encode's --format, in any case; none for a name of
// no format or of one that is read only.
std::optional<std::int32_t> WrittenFormatNamed(std::string_view name);
// The --format values as a sentence: "vdt, svd or xvd".
std::string WrittenFormatChoices();

// The bytes of an XVD movie of this layout holding frames raw frames, its tables before them.
std::int64_t RawXvdBytes(const MovieLayout& layout, std::int64_t frames);

// How the container stores the rate.
struct StoredTiming {
    // VDT, SVD: whole sixtieths of a second between frames, the nearest to the rate asked for
    // (at least 1); XVD: the rate in lowest terms, exact.
    std::int32_t framePeriod = 0;
    std::int32_t timeScale = 0;
    std::int32_t frameDuration = 0;
    FrameRate stored;   // the rate the movie plays at
    bool exact = true;  // stored is the rate asked for
};
// Precondition: LayoutProblem(layout) is empty.
StoredTiming TimingFor(const MovieLayout& layout);

// A movie the writer cannot finish as asked (a frame that does not compress into the room of a
// raw frame, too many frames, a file too large for the container's offsets).
class MovieWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MovieFileWriter {
public:
    // Writes the header. Throws std::invalid_argument with LayoutProblem's text, IoError when
    // the file fails.
    MovieFileWriter(File& file, const MovieLayout& layout);
    ~MovieFileWriter();
    MovieFileWriter(const MovieFileWriter&) = delete;
    MovieFileWriter& operator=(const MovieFileWriter&) = delete;

    // Appends a frame of width * height pixel values (green 15-11, red 10-6, blue 5-1, low bit 0).
    void AddFrame(const std::uint16_t* pixels);
    // The poster picture; without it the poster is frame 0.
    void SetPoster(const std::uint16_t* pixels);
    // Writes the poster, the frame count and the tables. At least one frame must have been
    // added. Leaves the file open.
    void Finish();

    int frameCount() const { return static_cast<int>(imageSizes_.size()); }
    // Bytes of image data stored for all frames so far.
    std::int64_t storedImageBytes() const { return storedImageBytes_; }
    const MovieLayout& layout() const { return layout_; }

private:
    XvdFileHeader XvdHeader(std::int32_t frameCount, std::int64_t tableOffset) const;
    TimingBlock Timing(std::int32_t frameCount) const;
    void WriteHeader();
    void WriteRawFrame(const std::uint16_t* pixels);
    void WriteCompressedFrame(const std::uint16_t* pixels);
    void WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes);
    void FinishRawContainer();
    void FinishXvd();

    File& file_;
    MovieLayout layout_;
    const MovieFormatEntry& format_;
    StoredTiming timing_;
    std::size_t pixelCount_;
    std::int64_t posterOffset_ = 0;
    std::int64_t timingOffset_ = 0;  // VDT, SVD: the timing block, whose count Finish writes
    std::int64_t tableOffset_ = 0;   // XVD: the room kept for the tables
    std::int64_t frameOffset_ = 0;   // the first frame
    std::int64_t end_ = 0;           // where the next frame goes
    bool posterSet_ = false;
    std::vector<std::uint8_t> bytes_;      // a frame's big-endian bytes
    std::vector<std::uint16_t> previous_;  // the reference of the next compressed frame
    std::vector<std::int32_t> imageSizes_;
    std::int64_t storedImageBytes_ = 0;
    std::unique_ptr<FrameEncoder> encoder_;
};

// The bytes of pixel values as the formats store them: big-endian.
void StorePixels(const std::uint16_t* pixels, std::size_t count, std::vector<std::uint8_t>& bytes);

}  // namespace pelmora::write
