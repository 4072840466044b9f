#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace pelmora {

// Sizes derived from the frame size, computed at every open and kept after the movie closes.
struct RowGeometry {
    std::int32_t RowPad = 0;        // zero bytes that bring a 24-bit row to a multiple of 4
    std::int32_t RowBytes = 0;      // 3 * FrameWidth + RowPad
    std::int32_t ImageBytes = 0;    // RowBytes * FrameHeight: the 24-bit picture
    std::int32_t Frame16Bytes = 0;  // FrameWidth * FrameHeight * 2: one 16-bit frame
    std::int32_t Frame32Bytes = 0;  // FrameWidth * FrameHeight * 4
    std::int32_t InfoBytes = 0;     // 1064: a 40-byte bitmap header and room for 256 colours
};

// True when a frame of this size has every buffer size above within 32 bits. Readers refuse
// a movie before the geometry is computed when this is false.
bool FrameSizeFits(std::int64_t width, std::int64_t height);

// Precondition: FrameSizeFits(width, height).
RowGeometry ComputeRowGeometry(std::int32_t width, std::int32_t height);

// Writes a 40-byte little-endian BITMAPINFOHEADER (bottom-up, uncompressed) at info.
void FillBitmapInfo(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                    std::uint8_t* info);

// The six heap blocks of an open movie, taken in this order at the open and given back in the
// reverse order (members are destroyed in reverse declaration order).
//
// The two frame buffers carry zero-filled guard bands: 2W+1 pixels before the frame and W+1
// after it (W = FrameWidth). A compressed frame reads neighbours at most 2W pixels before and
// W+1 pixels after the pixel being decoded, so every neighbour read stays inside the block
// without a per-pixel test, and a neighbour outside the frame reads as the pixel 00 00.
// Invariant: nothing ever writes the guard bands.
class WorkingBuffers {
public:
    WorkingBuffers(const RowGeometry& geometry, std::int32_t frameWidth);

    std::uint8_t* BitmapInfo() const { return bitmapInfo_.get(); }
    std::uint8_t* ReadBuffer() const { return readBuffer_.get(); }
    std::uint8_t* CodeBuffer() const { return codeBuffer_.get(); }
    std::uint8_t* FrameBufferEven() const { return frameBufferEven_.get() + guardBefore_; }
    std::uint8_t* FrameBufferOdd() const { return frameBufferOdd_.get() + guardBefore_; }
    std::uint8_t* ImageBuffer() const { return imageBuffer_.get(); }

    // Guard band sizes in bytes for a frame width.
    static std::size_t GuardBytesBefore(std::int32_t frameWidth);
    static std::size_t GuardBytesAfter(std::int32_t frameWidth);

private:
    struct Free {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<std::uint8_t[], Free>;
    static Block Allocate(std::size_t bytes);

    std::size_t guardBefore_;
    Block bitmapInfo_;
    Block readBuffer_;
    Block codeBuffer_;
    Block frameBufferEven_;
    Block frameBufferOdd_;
    Block imageBuffer_;
};

}  // namespace pelmora
