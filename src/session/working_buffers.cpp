#include "session/working_buffers.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "decode/guard_bands.h"

namespace pelmora {

void AdviseLargePages(void* bytes, std::size_t count) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + count) & ~(kLargePage - 1);
    if (end > first) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)bytes;
    (void)count;
#endif
}

WorkingBuffers::Block WorkingBuffers::Allocate(std::size_t bytes) {
    // Zero-filled, so that the guard bands read as black pixels and a compressed movie's first
    // frame is rebuilt against a black picture, the same on every run. Large blocks come as
    // fresh zero pages from the system, so this costs no more than an uncleared block.
    auto* block = static_cast<std::uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (block == nullptr) throw std::bad_alloc();
    AdviseLargePages(block, bytes);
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

std::unique_ptr<WorkingBuffers> SetUpWorkingBuffers(MovieHeader& header) {
    const MovieInfo& info = header.info;
    header.geometry = ComputeRowGeometry(info.FrameWidth, info.FrameHeight);
    auto buffers = std::make_unique<WorkingBuffers>(header.geometry, info.FrameWidth);
    FillBitmapInfo(info.FrameWidth, info.FrameHeight, 24, buffers->BitmapInfo());
    return buffers;
}

}  // namespace pelmora
