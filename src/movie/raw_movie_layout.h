#pragma once

// The container VDT and SVD share, for their reader and their writers. All numbers big-endian:
//
//   offset           size          content
//   0                L             magic line: every byte up to and including the first 0A
//                                  (writers store the format's first bytes and the line feed)
//   L                4             VDT: SizePerFrame (must be 30720, a 128 x 120 picture)
//                                  SVD: YSize, XSize as two 16-bit numbers
//                                       (00 00 C0 00 stands for 192 x 128)
//   L + 4            S             the poster: raw 16-bit pixels
//   L + 4 + S        12            format block: (unused), Type (must be 0), PcmSize
//   L + 16 + S       PcmSize       sound bytes, skipped
//   L + 16 + S + G   12            timing block: FramePeriod (1/60 s), (unused), FrameCount
//   L + 28 + S + G   (S + G) * N   the frames: S bytes of raw pixels, then G sound bytes
//
// VDT pictures are shown kWidePixelAspect wide, SVD pictures square.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "movie/movie_limits.h"

namespace pelmora {

inline constexpr std::uint8_t kMagicLineEnd = 0x0A;
inline constexpr std::size_t kSizeFieldBytes = 4;

inline constexpr std::int32_t kVdtWidth = 128;
inline constexpr std::int32_t kVdtHeight = 120;
inline constexpr std::int32_t kVdtSizePerFrame = kVdtWidth * kVdtHeight * 2;

// YSize and XSize are 16-bit fields.
inline constexpr std::int32_t kSvdLargestSide = 0xFFFF;
// The short size field: YSize 0 and XSize the byte size of a 192 x 128 picture.
inline constexpr std::int32_t kSvdShortFormWidth = 192;
inline constexpr std::int32_t kSvdShortFormHeight = 128;
inline constexpr std::int32_t kSvdShortFormXSize = kSvdShortFormWidth * kSvdShortFormHeight * 2;

constexpr std::uint32_t SvdSizeField(std::int32_t width, std::int32_t height) {
    return static_cast<std::uint32_t>(height) << 16 | static_cast<std::uint32_t>(width & 0xFFFF);
}
inline constexpr std::uint32_t kSvdShortSizeField = SvdSizeField(kSvdShortFormXSize, 0);

inline constexpr std::int32_t kRawMovieType = 0;  // Type: the only value readers take
// FramePeriod counts sixtieths of a second.
inline constexpr std::int32_t kFramePeriodsPerSecond = 60;

// The format block and the timing block: three numbers each.
inline constexpr std::size_t kRawBlockBytes = 12;
struct FormatBlock {
    std::int32_t unused = 0;
    std::int32_t Type = kRawMovieType;
    std::int32_t PcmSize = 0;
};
struct TimingBlock {
    std::int32_t FramePeriod = 0;
    std::int32_t unused = 0;
    std::int32_t FrameCount = 0;
};

using RawBlockBytes = std::array<std::uint8_t, kRawBlockBytes>;

inline FormatBlock LoadFormatBlock(const RawBlockBytes& bytes) {
    ByteReader reader(bytes);
    FormatBlock block;
    block.unused = reader.be32Signed();
    block.Type = reader.be32Signed();
    block.PcmSize = reader.be32Signed();
    return block;
}

inline TimingBlock LoadTimingBlock(const RawBlockBytes& bytes) {
    ByteReader reader(bytes);
    TimingBlock block;
    block.FramePeriod = reader.be32Signed();
    block.unused = reader.be32Signed();
    block.FrameCount = reader.be32Signed();
    return block;
}

inline RawBlockBytes StoreFormatBlock(const FormatBlock& block) {
    RawBlockBytes bytes{};
    ByteWriter writer(bytes);
    writer.be32Signed(block.unused);
    writer.be32Signed(block.Type);
    writer.be32Signed(block.PcmSize);
    return bytes;
}

inline RawBlockBytes StoreTimingBlock(const TimingBlock& block) {
    RawBlockBytes bytes{};
    ByteWriter writer(bytes);
    writer.be32Signed(block.FramePeriod);
    writer.be32Signed(block.unused);
    writer.be32Signed(block.FrameCount);
    return bytes;
}

}  // namespace pelmora
