// XVD header: 192 bytes at offset 0; the fields from offset 136 on are big-endian 32-bit
// numbers, read as signed.
//
//   offset  field              rule
//   0       magic              "XVDF"
//   4       (132 bytes)        not interpreted
//   136     xfFormatRevision   first two bytes 00 02; the last two are not examined
//   140     xfFrameOffset      file offset of frame 0
//   144     xfTableOffset      image size table (4 * N bytes), the sound size table after it
//   148     xfFrameCount       N
//   152     xfXLength          frame width, even
//   156     xfYLength          frame height
//   160     xfAspectRatio      0: 1.0, 1: 1.25, anything else reported and taken as 1.0
//   164     xfCompressMode     0: raw frames, otherwise compressed against the previous frame
//   168     xfTimeScale        time units per second
//   172     xfFrameDuration    time units per frame
//   176     (12 bytes)         not interpreted
//   188     xfFrameGap         bytes after each frame's image data
//
// The poster follows at 192 as a raw picture whatever xfCompressMode says.

#include <array>

#include "base/byte_reader.h"
#include "movie/movie_reader.h"

namespace pelmora {

namespace {

constexpr std::size_t kXvdHeaderBytes = 192;
constexpr std::size_t kFirstField = 136;
constexpr std::size_t kFieldCount = (kXvdHeaderBytes - kFirstField) / 4;

// The fourteen numeric fields, in host order.
struct XvdFileHeader {
    std::int32_t xfFormatRevision;
    std::int32_t xfFrameOffset;
    std::int32_t xfTableOffset;
    std::int32_t xfFrameCount;
    std::int32_t xfXLength;
    std::int32_t xfYLength;
    std::int32_t xfAspectRatio;
    std::int32_t xfCompressMode;
    std::int32_t xfTimeScale;
    std::int32_t xfFrameDuration;
    std::int32_t xfFrameGap;
};

XvdFileHeader ConvertFields(const std::array<std::uint8_t, kXvdHeaderBytes>& bytes) {
    ByteReader reader{std::span(bytes).subspan(kFirstField)};
    std::array<std::int32_t, kFieldCount> fields;
    for (auto& field : fields) field = reader.be32Signed();
    XvdFileHeader header;
    header.xfFormatRevision = fields[0];
    header.xfFrameOffset = fields[1];
    header.xfTableOffset = fields[2];
    header.xfFrameCount = fields[3];
    header.xfXLength = fields[4];
    header.xfYLength = fields[5];
    header.xfAspectRatio = fields[6];
    header.xfCompressMode = fields[7];
    header.xfTimeScale = fields[8];
    header.xfFrameDuration = fields[9];
    header.xfFrameGap = fields[13];
    return header;
}

// A table entry as stored (big-endian) to its value.
std::int32_t ToHostOrder(std::int32_t stored) {
    return static_cast<std::int32_t>(SwapLong(static_cast<std::uint32_t>(stored)));
}

// Problems that refuse the movie before anything of it is taken over, in the order they are
// looked for. Empty when the header can be used.
std::string FindHeaderProblem(const std::array<std::uint8_t, kXvdHeaderBytes>& bytes,
                              const XvdFileHeader& header) {
    if (bytes[136] != 0x00 || bytes[137] != 0x02) {
        return HexFieldMessage("XvdFileHeader.xfFormatRevision = $",
                               static_cast<std::uint32_t>(header.xfFormatRevision));
    }
    if ((bytes[155] & 1) != 0 || header.xfXLength <= 0) {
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
    MovieFile.read(index.ImageSizeTable.data(), count * 4);
    MovieFile.read(index.PcmSizeTable.data(), count * 4);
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
    std::array<std::uint8_t, kXvdHeaderBytes> bytes;
    MovieFile.seek(0);
    MovieFile.read(bytes.data(), bytes.size());
    const XvdFileHeader header = ConvertFields(bytes);
    if (std::string problem = FindHeaderProblem(bytes, header); !problem.empty()) {
        MovieFile.close();
        return ReaderResult::Refuse(std::move(problem));
    }

    MovieInfo& info = movie.info;
    info.LastFrame = header.xfFrameCount - 1;
    info.FrameWidth = header.xfXLength;
    info.FrameHeight = header.xfYLength;
    if (header.xfAspectRatio == 1) {
        info.PixelAspect = 1.25;
    } else {
        if (header.xfAspectRatio != 0) {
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

    info.PosterOffset = kXvdHeaderBytes;
    movie.index.FrameOffsetTable[0] = header.xfFrameOffset;
    ChainFrameOffsets(movie.index, info.LastFrame, info.FrameGap);
    return ReaderResult::Accept();
}

}  // namespace pelmora
