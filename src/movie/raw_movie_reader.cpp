// VDT and SVD headers (layout in movie/raw_movie_layout.h).
//
// Positions are counted in 64 bits: a large or negative PcmSize moves the position anywhere,
// and a position that cannot exist fails as an input/output error at the next seek or read.

#include <array>
#include <cstring>

#include "base/byte_reader.h"
#include "movie/movie_reader.h"
#include "movie/raw_movie_layout.h"

namespace pelmora {

namespace {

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
        const void* feed = std::memchr(block.data(), kMagicLineEnd, got);
        if (feed != nullptr) {
            const auto used = static_cast<const std::uint8_t*>(feed) - block.data() + 1;
            const std::int64_t length = MovieFile.position() - static_cast<std::int64_t>(got) +
                                        used - start;
            MovieFile.seek(start + length);
            return length;
        }
    }
}

RawBlockBytes ReadBlock(File& MovieFile) {
    RawBlockBytes bytes;
    MovieFile.read(bytes.data(), bytes.size());
    return bytes;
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

    const FormatBlock format = LoadFormatBlock(ReadBlock(MovieFile));
    P += kRawBlockBytes;
    const std::int32_t Type = format.Type;
    const std::int32_t PcmSize = format.PcmSize;
    if (Type != kRawMovieType) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage(record + ".Type = ", Type));
    }
    P += PcmSize;
    MovieFile.seek(P);

    const TimingBlock timing = LoadTimingBlock(ReadBlock(MovieFile));
    P += kRawBlockBytes;
    const std::int32_t FramePeriod = timing.FramePeriod;
    const std::int32_t FrameCount = timing.FrameCount;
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
    info.FrameTime = FramePeriod * 1000.0 / kFramePeriodsPerSecond;
    info.FrameRate = {kFramePeriodsPerSecond, FramePeriod};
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

    std::array<std::uint8_t, kSizeFieldBytes> sizeField;
    MovieFile.read(sizeField.data(), sizeField.size());
    P += kSizeFieldBytes;
    const std::int32_t SizePerFrame = ByteReader(sizeField).be32Signed();
    if (SizePerFrame != kVdtSizePerFrame) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage("VDT.SizePerFrame = ", SizePerFrame));
    }
    return ReadRawMovieTail(MovieFile, header, "VDT", kVdtWidth, kVdtHeight, kWidePixelAspect,
                            SizePerFrame, P);
}

ReaderResult ReadSvdHeader(File& MovieFile, MovieHeader& header) {
    header.info.PixelAspect = 1.0;
    MovieFile.seek(0);
    std::int64_t P = SkipMagicLine(MovieFile);

    std::array<std::uint8_t, kSizeFieldBytes> sizeField;
    MovieFile.read(sizeField.data(), sizeField.size());
    P += kSizeFieldBytes;
    ByteReader reader(sizeField);
    std::int32_t YSize = reader.be16();
    std::int32_t XSize = reader.be16();
    if (YSize == 0) {
        // The short size field: the byte size of a picture in place of its two dimensions.
        if (XSize != kSvdShortFormXSize) {
            MovieFile.close();
            return ReaderResult::Refuse(FieldMessage("Svd.YSize = 0 and Svd.XSize = ", XSize));
        }
        XSize = kSvdShortFormWidth;
        YSize = kSvdShortFormHeight;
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
