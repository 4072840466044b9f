// VDT and SVD headers. Both formats share one layout, all numbers big-endian:
//
//   offset           size          content
//   0                L             magic line: every byte up to and including the first 0A
//   L                4             VDT: SizePerFrame (must be 30720, a 128 x 120 picture)
//                                  SVD: YSize, XSize as two 16-bit numbers
//                                       (00 00 C0 00 stands for 192 x 128)
//   L + 4            S             the poster: raw 16-bit pixels
//   L + 4 + S        12            format block: (unused), Type (must be 0), PcmSize
//   L + 16 + S       PcmSize       sound bytes, skipped
//   L + 16 + S + G   12            timing block: FramePeriod (1/60 s), (unused), FrameCount
//   L + 28 + S + G   (S + G) * N   the frames: S bytes of raw pixels, then G sound bytes
//
// Positions are counted in 64 bits: a large or negative PcmSize moves the position anywhere,
// and a position that cannot exist fails as an input/output error at the next seek or read.

#include <array>
#include <cstring>

#include "base/byte_reader.h"
#include "movie/movie_reader.h"

namespace pelmora {

namespace {

constexpr std::int32_t kVdtWidth = 128;
constexpr std::int32_t kVdtHeight = 120;
constexpr std::int32_t kVdtSizePerFrame = kVdtWidth * kVdtHeight * 2;

// Reads past the magic line and returns its length, line feed included. The line has no
// length limit; it is scanned in blocks and the file left right after the line feed.
std::int64_t SkipMagicLine(File& MovieFile) {
    std::array<std::uint8_t, 4096> block;
    std::int64_t start = MovieFile.position();
    for (;;) {
        const std::size_t got = MovieFile.readUpTo(block.data(), block.size());
        if (got == 0) {
            throw IoError("Read error in \"" + MovieFile.name() + "\" at offset " +
                          std::to_string(MovieFile.position()) +
                          ": the file ends before the first line feed");
        }
        const void* feed = std::memchr(block.data(), 0x0A, got);
        if (feed != nullptr) {
            const auto used = static_cast<const std::uint8_t*>(feed) - block.data() + 1;
            const std::int64_t length = MovieFile.position() - static_cast<std::int64_t>(got) +
                                        used - start;
            MovieFile.seek(start + length);
            return length;
        }
    }
}

struct FieldBlock {
    std::int32_t first;
    std::int32_t second;
    std::int32_t third;
};

FieldBlock ReadFieldBlock(File& MovieFile) {
    std::array<std::uint8_t, 12> bytes;
    MovieFile.read(bytes.data(), bytes.size());
    ByteReader reader(bytes);
    FieldBlock block;
    block.first = reader.be32Signed();
    block.second = reader.be32Signed();
    block.third = reader.be32Signed();
    return block;
}

bool FrameCountFits(std::int32_t frameCount) {
    return frameCount >= 1 && frameCount <= kFrameIndexEntries;
}

// The part both formats share once the picture size is known: the format block, the sound
// bytes, the timing block, and the index of equally sized frames. P is the offset of the
// poster on entry.
ReaderResult ReadRawMovieTail(File& MovieFile, MovieHeader& header, const std::string& record,
                              std::int32_t width, std::int32_t height, double pixelAspect,
                              std::int32_t SizePerFrame, std::int64_t P) {
    MovieInfo& info = header.info;
    info.PosterOffset = P;
    P += SizePerFrame;
    MovieFile.seek(P);

    const FieldBlock format = ReadFieldBlock(MovieFile);
    P += 12;
    const std::int32_t Type = format.second;
    const std::int32_t PcmSize = format.third;
    if (Type != 0) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage(record + ".Type = ", Type));
    }
    P += PcmSize;
    MovieFile.seek(P);

    const FieldBlock timing = ReadFieldBlock(MovieFile);
    P += 12;
    const std::int32_t FramePeriod = timing.first;
    const std::int32_t FrameCount = timing.third;
    if (!FrameCountFits(FrameCount)) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage(record + ".FrameCount = ", FrameCount));
    }

    info.LastFrame = FrameCount - 1;
    info.FrameWidth = width;
    info.FrameHeight = height;
    info.PixelAspect = pixelAspect;
    info.CompressMode = Type;
    info.CanDrop = 1;
    info.CanSeek = 1;
    info.FrameTime = FramePeriod * 1000.0 / 60.0;
    info.FrameRate = {60, FramePeriod};
    info.FrameGap = PcmSize;

    FrameIndex& index = header.index;
    index.FrameOffsetTable[0] = P;
    for (std::int32_t i = 0; i <= info.LastFrame; ++i) {
        index.ImageSizeTable[i] = SizePerFrame;
        index.PcmSizeTable[i] = PcmSize;
    }
    ChainFrameOffsets(index, info.LastFrame, info.FrameGap);
    return ReaderResult::Accept();
}

}  // namespace

ReaderResult ReadVdtHeader(File& MovieFile, MovieHeader& header) {
    MovieFile.seek(0);
    std::int64_t P = SkipMagicLine(MovieFile);

    std::array<std::uint8_t, 4> sizeField;
    MovieFile.read(sizeField.data(), sizeField.size());
    P += 4;
    const std::int32_t SizePerFrame = ByteReader(sizeField).be32Signed();
    if (SizePerFrame != kVdtSizePerFrame) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage("VDT.SizePerFrame = ", SizePerFrame));
    }
    return ReadRawMovieTail(MovieFile, header, "VDT", kVdtWidth, kVdtHeight, 1.25, SizePerFrame,
                            P);
}

ReaderResult ReadSvdHeader(File& MovieFile, MovieHeader& header) {
    header.info.PixelAspect = 1.0;
    MovieFile.seek(0);
    std::int64_t P = SkipMagicLine(MovieFile);

    std::array<std::uint8_t, 4> sizeField;
    MovieFile.read(sizeField.data(), sizeField.size());
    P += 4;
    ByteReader reader(sizeField);
    std::int32_t YSize = reader.be16();
    std::int32_t XSize = reader.be16();
    if (YSize == 0) {
        // 00 00 C0 00: the byte size of a 192 x 128 picture in place of its two dimensions.
        if (XSize != 49152) {
            MovieFile.close();
            return ReaderResult::Refuse(FieldMessage("Svd.YSize = 0 and Svd.XSize = ", XSize));
        }
        XSize = 192;
        YSize = 128;
    }
    if (XSize == 0) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage("Svd.XSize = ", XSize));
    }
    if (!FrameSizeFits(XSize, YSize)) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage("Svd.YSize = ", YSize));
    }
    const std::int32_t SizePerFrame = XSize * YSize * 2;
    return ReadRawMovieTail(MovieFile, header, "Svd", XSize, YSize, 1.0, SizePerFrame, P);
}

}  // namespace pelmora
