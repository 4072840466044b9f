#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/file.h"

struct libdeflate_compressor;

namespace pelmora {

// The PNG filter types the writer uses, as stored in each row's first byte.
enum class PngFilter : std::uint8_t { None = 0, Sub = 1, Up = 2 };

// Writes pictures as PNG files: 8-bit RGB, no interlacing, no metadata chunks.
//
// The input is the viewer's 24-bit picture: rows of RowBytes bytes, bottom row first, each
// holding width pixels as blue, green, red and then zero padding. The PNG stores rows top row
// first without padding, red first; the writer reads the rows in that order straight from the
// picture, so no flipped copy is made.
//
// The file, numbers big-endian:
//   offset  bytes  field
//   0       8      signature 89 50 4E 47 0D 0A 1A 0A
//   8       4      13, the IHDR chunk's data length
//   12      4      "IHDR"
//   16      4      width
//   20      4      height
//   24      1      8, bits per sample
//   25      1      2, colour type RGB
//   26      3      0, 0, 0: deflate, the adaptive filter method, no interlacing
//   29      4      CRC-32 of bytes 12 to 28
//   33      ...    IDAT chunks (data length, "IDAT", data, CRC-32 of type and data) whose data
//                  together are one zlib stream of the filtered rows: per row its filter type
//                  byte, then 3 x width bytes
//   end-12  12     the IEND chunk: 0, "IEND", AE 42 60 82
//
// One filter serves every row of a picture: None, Sub or Up, whichever compresses a few sample
// bands of rows the smallest (ChooseFilter). Unfiltered rows are deflated harder than filtered
// ones: what makes None the choice is long repeats, which only the slower, lazy match search
// finds, while filtered rows are mostly short-range residue where it gains about 1%. A picture of
// at most wholePictureLimit filtered bytes is filtered whole and compressed in one call, in one
// IDAT chunk; a larger one is compressed row by row as a zlib stream, so that its filtered copy is
// never held.
//
// One writer is meant to write many pictures (every frame of an export): it keeps its buffers
// and compressors between pictures, so that after the first picture of a size nothing is
// allocated. Not for use by two threads at once. The bytes written depend only on the picture
// (and the limit): never on what the writer wrote before.
class PngWriter {
public:
    // 32 MiB of filtered rows: a 3840 x 2160 frame (24.9 MB) is still compressed whole.
    static constexpr std::size_t kWholePictureLimit = std::size_t{32} << 20;

    explicit PngWriter(std::size_t wholePictureLimit = kWholePictureLimit);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Encodes the picture and returns the PNG file's bytes, valid until the next call. Throws
    // std::invalid_argument for a size that PNG cannot hold (a width or height of 0) or a
    // rowBytes too small for the width, std::bad_alloc when memory runs out.
    std::span<const std::uint8_t> Encode(const std::uint8_t* image, std::int32_t width,
                                         std::int32_t height, std::int32_t rowBytes);

    // The filter for the whole picture: the one whose filtered rows, in two bands of four rows
    // a quarter and three quarters down (the whole picture when it is shorter), deflate into the
    // fewest bytes; None on a tie, then Sub. The usual per-row choices (least sum of absolute
    // differences, least entropy) break up the long repeats that deflate finds in unfiltered
    // rows, and measured larger than one filter per picture on camera footage, footage with
    // noise and flat test patterns alike. Same arguments and refusals as Encode.
    PngFilter ChooseFilter(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                           std::int32_t rowBytes);

    // Encodes the picture, writes the bytes in one block to a file just created for writing,
    // then closes it. A failing write or close throws IoError at that step.
    void Write(File& file, const std::uint8_t* image, std::int32_t width, std::int32_t height,
               std::int32_t rowBytes);

private:
    struct CompressorDeleter {
        void operator()(libdeflate_compressor* compressor) const;
    };
    using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

    // bytes of room at offset at of the file being encoded, which then ends there.
    std::uint8_t* Room(std::size_t at, std::size_t bytes);
    libdeflate_compressor& CompressorFor(PngFilter filter);
    void EncodeWhole(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                     std::int32_t rowBytes, PngFilter filter);
    void EncodeStreamed(const std::uint8_t* image, std::int32_t width, std::int32_t height,
                        std::int32_t rowBytes, PngFilter filter);

    std::size_t wholePictureLimit_;
    Compressor filteredCompressor_;
    Compressor unfilteredCompressor_;
    std::vector<std::uint8_t> encoded_;
    std::size_t encodedSize_ = 0;         // the file's bytes in encoded_
    std::vector<std::uint8_t> filtered_;  // every filtered row, or a band of them when streaming
    std::vector<std::uint8_t> scratch_;   // ChooseFilter's sample bands; the streamed output
};

}  // namespace pelmora
