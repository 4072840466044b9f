#pragma once

#include <cstdint>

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

}  // namespace pelmora
