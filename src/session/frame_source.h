#pragma once

#include <cstdint>

#include "decode/frame_decoder.h"
#include "decode/pixel_table.h"
#include "movie/movie_reader.h"
#include "session/working_buffers.h"

namespace pelmora {

// Reads pictures of an open movie into the working buffers: the poster and raw frames straight
// into ReadBuffer, compressed frames rebuilt into the frame buffer of their parity (even frames
// into FrameBufferEven, odd into FrameBufferOdd) against the other one, then converted into the
// 24-bit rows of ImageBuffer. Nothing is allocated here.
//
// The reference chain: frame n comes out right when the other parity's buffer holds frame n-1.
// Decoding in ascending order keeps it whole; any other move decodes against whatever that
// buffer held last, and nothing goes back to repair it.
class FrameSource {
public:
    FrameSource(File& MovieFile, const MovieHeader& header, const WorkingBuffers& buffers,
                const PixelTable& pixels);

    // Reads the raw poster and converts it into ImageBuffer. Leaves the chain untouched.
    void ReadPoster();
    // Reads frame n (0..LastFrame), rebuilds it if compressed, converts it into ImageBuffer.
    void ReadFrame(std::int32_t n);
    // Reads and rebuilds frames start..end in ascending order without converting them; an
    // empty range (end < start) reads nothing. For compressed movies.
    void DecodeRange(std::int32_t start, std::int32_t end);

    // The 16-bit frame last made ready for conversion, and the reference of the last decode.
    const std::uint8_t* DecodedFrame() const { return DecodedFrame_; }
    const std::uint8_t* ReferenceFrame() const { return ReferenceFrame_; }

private:
    // Reads ImageSizeTable[n] bytes of frame n into ReadBuffer; returns the stored size.
    std::int32_t ReadStoredFrame(std::int32_t n);
    void DecodeStoredFrame(std::int32_t n, std::int32_t storedBytes);
    void Convert(const std::uint8_t* frame);

    File& MovieFile_;
    const MovieHeader& header_;
    const WorkingBuffers& buffers_;
    const PixelTable& pixels_;
    // The neighbour offsets for this movie's width.
    const DeltaTable delta_;
    const std::uint8_t* DecodedFrame_ = nullptr;
    const std::uint8_t* ReferenceFrame_ = nullptr;
};

}  // namespace pelmora
