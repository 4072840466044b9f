/*
 * Turns a frame's width and height into the byte sizes its buffers need and writes the bitmap
 * header describing such a picture. FrameSizeFits has to pass before ComputeRowGeometry, whose
 * products are plain 32-bit signed arithmetic.
 */
#include "movie/row_geometry.h"

#include <cstring>
#include <limits>

#include "movie/movie_limits.h"

namespace pelmora {

namespace {

constexpr std::int64_t kInfoBytes = 1064;

void StoreLittle16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreLittle32(std::uint8_t* at, std::uint32_t value) {
    // Shifting out each byte gives the same layout on a host of either byte order.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool FrameSizeFits(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return false;
    // ImageBytes never exceeds Frame32Bytes.
    return width * height <= kLargestFramePixels;
}

RowGeometry ComputeRowGeometry(std::int32_t width, std::int32_t height) {
    RowGeometry geometry;
    // Width 6 has 18 pixel bytes, so the pad is 4 - 2 = 2 and RowBytes 20; width 4 has 12, giving
    // 4, which the next line turns into 0.
    geometry.RowPad = 4 - (3 * width) % 4;
    if (geometry.RowPad == 4) geometry.RowPad = 0;
    geometry.RowBytes = 3 * width + geometry.RowPad;
    geometry.InfoBytes = static_cast<std::int32_t>(kInfoBytes);
    geometry.Frame32Bytes = width * height * 4;
    geometry.Frame16Bytes = width * height * 2;
    geometry.ImageBytes = geometry.RowBytes * height;
    return geometry;
}

void FillBitmapInfo(std::int32_t width, std::int32_t height, std::uint16_t bitCount,
                    std::uint8_t* info) {
    // Clears the header alone; any colour table after it keeps its contents.
    std::memset(info, 0, 40);
    StoreLittle32(info + 0, 40);  // biSize
    StoreLittle32(info + 4, static_cast<std::uint32_t>(width));
    StoreLittle32(info + 8, static_cast<std::uint32_t>(height));  // positive: bottom-up
    StoreLittle16(info + 12, 1);                                  // biPlanes
    StoreLittle16(info + 14, bitCount);
    // biCompression (BI_RGB), biSizeImage, resolutions and colour counts stay 0.
}

}  // namespace pelmora
