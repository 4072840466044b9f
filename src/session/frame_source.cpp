#include "session/frame_source.h"

#include <span>
#include <string>

namespace pelmora {

FrameSource::FrameSource(File& MovieFile, const MovieHeader& header,
                         const WorkingBuffers& buffers, const PixelTable& pixels)
    : MovieFile_(MovieFile),
      header_(header),
      buffers_(buffers),
      pixels_(pixels),
      delta_(MakeDeltaTable(header.info.FrameWidth)) {}

void FrameSource::ReadPoster() {
    MovieFile_.seek(header_.info.PosterOffset);
    MovieFile_.read(buffers_.ReadBuffer(), static_cast<std::size_t>(header_.geometry.Frame16Bytes));
    Convert(buffers_.ReadBuffer());
}

void FrameSource::ReadFrame(std::int32_t n) {
    const std::int32_t storedBytes = ReadStoredFrame(n);
    if (header_.info.CompressMode != 0) {
        DecodeStoredFrame(n, storedBytes);
    } else {
        // A raw frame shorter than a whole picture leaves the rest of ReadBuffer as the
        // previous read left it.
        DecodedFrame_ = buffers_.ReadBuffer();
    }
    Convert(DecodedFrame_);
}

void FrameSource::DecodeRange(std::int32_t start, std::int32_t end) {
    for (std::int32_t n = start; n <= end; ++n) {
        DecodeStoredFrame(n, ReadStoredFrame(n));
    }
}

std::int32_t FrameSource::ReadStoredFrame(std::int32_t n) {
    const MovieInfo& info = header_.info;
    const FrameIndex& index = header_.index;
    if (n < 0 || n > info.LastFrame) {
        throw IoError("Read error in \"" + MovieFile_.name() + "\": there is no frame " +
                      std::to_string(n));
    }
    const std::int64_t offset = index.FrameOffsetTable[n];
    const std::int32_t storedBytes = index.ImageSizeTable[n];
    // ReadBuffer holds one raw frame; a frame that declares more (or a negative size) cannot
    // be read into it, and fails like a frame that runs past the end of the file.
    if (storedBytes < 0 || storedBytes > header_.geometry.Frame16Bytes) {
        throw IoError("Read error in \"" + MovieFile_.name() + "\" at offset " +
                      std::to_string(offset) + ": frame " + std::to_string(n) + " declares " +
                      std::to_string(storedBytes) + " bytes, more than the " +
                      std::to_string(header_.geometry.Frame16Bytes) + " of a frame");
    }
    MovieFile_.seek(offset);
    MovieFile_.read(buffers_.ReadBuffer(), static_cast<std::size_t>(storedBytes));
    return storedBytes;
}

void FrameSource::DecodeStoredFrame(std::int32_t n, std::int32_t storedBytes) {
    std::uint8_t* output = (n % 2 == 0) ? buffers_.FrameBufferEven() : buffers_.FrameBufferOdd();
    const std::uint8_t* reference =
        (n % 2 == 0) ? buffers_.FrameBufferOdd() : buffers_.FrameBufferEven();
    DecodedFrame_ = output;
    ReferenceFrame_ = reference;
    const MovieInfo& info = header_.info;
    DecodeFrame(info.FrameWidth, info.FrameHeight,
                std::span<const std::uint8_t>(buffers_.ReadBuffer(),
                                              static_cast<std::size_t>(storedBytes)),
                output, reference, buffers_.CodeBuffer(), delta_);
}

void FrameSource::Convert(const std::uint8_t* frame) {
    ConvertFrame(header_.info.FrameWidth, header_.info.FrameHeight, frame, buffers_.ImageBuffer(),
                 pixels_);
}

}  // namespace pelmora
