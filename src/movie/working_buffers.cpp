#include "movie/working_buffers.h"

#include <cstring>
#include <limits>
#include <new>

namespace pelmora {

namespace {

constexpr std::int64_t kInfoBytes = 1064;

void StoreLittle16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreLittle32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool FrameSizeFits(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return false;
    // Frame32Bytes is the largest size; ImageBytes never exceeds it.
    return width * height <= std::numeric_limits<std::int32_t>::max() / 4;
}

RowGeometry ComputeRowGeometry(std::int32_t width, std::int32_t height) {
    RowGeometry geometry;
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
    std::memset(info, 0, 40);
    StoreLittle32(info + 0, 40);  // biSize
    StoreLittle32(info + 4, static_cast<std::uint32_t>(width));
    StoreLittle32(info + 8, static_cast<std::uint32_t>(height));  // positive: bottom-up
    StoreLittle16(info + 12, 1);                                  // biPlanes
    StoreLittle16(info + 14, bitCount);
    // biCompression (BI_RGB), biSizeImage, resolutions and colour counts stay 0.
}

std::size_t WorkingBuffers::GuardBytesBefore(std::int32_t frameWidth) {
    return (2 * static_cast<std::size_t>(frameWidth) + 1) * 2;
}

std::size_t WorkingBuffers::GuardBytesAfter(std::int32_t frameWidth) {
    return (static_cast<std::size_t>(frameWidth) + 1) * 2;
}

WorkingBuffers::Block WorkingBuffers::Allocate(std::size_t bytes) {
    // Zero-filled, so that the guard bands read as black pixels and a compressed movie's first
    // frame is rebuilt against a black picture, the same on every run. Large blocks come as
    // fresh zero pages from the system, so this costs no more than an uncleared block.
    auto* block = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (block == nullptr) throw std::bad_alloc();
    return Block(block);
}

WorkingBuffers::WorkingBuffers(const RowGeometry& geometry, std::int32_t frameWidth)
    : guardBefore_(GuardBytesBefore(frameWidth)) {
    const auto frame16 = static_cast<std::size_t>(geometry.Frame16Bytes);
    const std::size_t guarded = guardBefore_ + frame16 + GuardBytesAfter(frameWidth);
    bitmapInfo_ = Allocate(static_cast<std::size_t>(geometry.InfoBytes));
    readBuffer_ = Allocate(frame16);
    codeBuffer_ = Allocate(frame16 + 4);  // four zero bytes ahead of the code bytes
    frameBufferEven_ = Allocate(guarded);
    frameBufferOdd_ = Allocate(guarded);
    imageBuffer_ = Allocate(static_cast<std::size_t>(geometry.Frame32Bytes));
}

}  // namespace pelmora
