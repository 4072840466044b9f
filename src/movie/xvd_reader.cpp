// XVD header and size tables (layout in movie/xvd_layout.h).

#include <array>

#include "base/byte_reader.h"
#include "movie/movie_reader.h"
#include "movie/xvd_layout.h"

namespace pelmora {

namespace {

// A table entry as stored (big-endian) to its value.
std::int32_t ToHostOrder(std::int32_t stored) {
    return static_cast<std::int32_t>(SwapLong(static_cast<std::uint32_t>(stored)));
}

// Problems that refuse the movie before anything of it is taken over, in the order they are
// looked for. Empty when the header can be used.
std::string FindHeaderProblem(const XvdFileHeader& header) {
    if (!XvdRevisionKnown(header.xfFormatRevision)) {
        return HexFieldMessage("XvdFileHeader.xfFormatRevision = $",
                               static_cast<std::uint32_t>(header.xfFormatRevision));
    }
    if ((header.xfXLength & 1) != 0 || header.xfXLength <= 0) {
        return FieldMessage("XvdFileHeader.xfXLength = ", header.xfXLength);
    }
    if (!FrameSizeFits(header.xfXLength, header.xfYLength)) {
        return FieldMessage("XvdFileHeader.xfYLength = ", header.xfYLength);
    }
    if (header.xfFrameCount < 1 || header.xfFrameCount > kFrameIndexEntries) {
        return FieldMessage("XvdFileHeader.xfFrameCount = ", header.xfFrameCount);
    }
    return {};
}

// The two tables are read straight into the index as stored and converted in place: both fit,
// since the frame count was checked against the index's size.
void ReadSizeTables(File& MovieFile, const XvdFileHeader& header, FrameIndex& index,
                    const MessageFn& report) {
    const auto count = static_cast<std::size_t>(header.xfFrameCount);
    MovieFile.seek(header.xfTableOffset);
    MovieFile.read(index.ImageSizeTable.data(), count * kXvdTableEntryBytes);
    MovieFile.read(index.PcmSizeTable.data(), count * kXvdTableEntryBytes);
    for (std::size_t i = 0; i < count; ++i) {
        index.ImageSizeTable[i] = ToHostOrder(index.ImageSizeTable[i]);
        if (index.ImageSizeTable[i] & 1) {
            report(HexFieldMessage("ImageSizeTable[" + std::to_string(i) + "] = $",
                                   static_cast<std::uint32_t>(index.ImageSizeTable[i])));
        }
        index.PcmSizeTable[i] = ToHostOrder(index.PcmSizeTable[i]);
        if (index.PcmSizeTable[i] & 1) {
            report(HexFieldMessage("PcmSizeTable[" + std::to_string(i) + "] = $",
                                   static_cast<std::uint32_t>(index.PcmSizeTable[i])));
        }
    }
}

}  // namespace

ReaderResult ReadXvdHeader(File& MovieFile, MovieHeader& movie, const MessageFn& report) {
    XvdHeaderBytes bytes;
    MovieFile.seek(0);
    MovieFile.read(bytes.data(), bytes.size());
    const XvdFileHeader header = LoadXvdFileHeader(bytes);
    if (std::string problem = FindHeaderProblem(header); !problem.empty()) {
        MovieFile.close();
        return ReaderResult::Refuse(std::move(problem));
    }

    MovieInfo& info = movie.info;
    info.LastFrame = header.xfFrameCount - 1;
    info.FrameWidth = header.xfXLength;
    info.FrameHeight = header.xfYLength;
    if (header.xfAspectRatio == kXvdWidePixels) {
        info.PixelAspect = kWidePixelAspect;
    } else {
        if (header.xfAspectRatio != kXvdSquarePixels) {
            report(FieldMessage("XvdFileHeader.xfAspectRatio = ", header.xfAspectRatio));
        }
        info.PixelAspect = 1.0;
    }
    info.CompressMode = header.xfCompressMode;
    info.CanDrop = 1;
    info.CanSeek = 1;
    if (header.xfTimeScale == 0) {
        MovieFile.close();
        return ReaderResult::Refuse(FieldMessage("XvdFileHeader.xfTimeScale = ", 0));
    }
    info.FrameTime = header.xfFrameDuration * 1000.0 / header.xfTimeScale;
    info.FrameRate = {header.xfTimeScale, header.xfFrameDuration};
    info.FrameGap = header.xfFrameGap;

    ReadSizeTables(MovieFile, header, movie.index, report);

    info.PosterOffset = kXvdPosterOffset;
    movie.index.FrameOffsetTable[0] = header.xfFrameOffset;
    ChainFrameOffsets(movie.index, info.LastFrame, info.FrameGap);
    return ReaderResult::Accept();
}

}  // namespace pelmora
