// The compressed frame decoder on arbitrary frame bytes and sizes. The first two bytes choose
// the frame size; the rest is the stored frame. The reference frame is a pattern, so that
// copies from it are visible to the sanitizers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "decode/frame_decoder.h"
#include "movie/working_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::int32_t width = 2 * (1 + data[0] % 40);  // XVD widths are even
    const std::int32_t height = 1 + data[1] % 40;
    const std::span<const std::uint8_t> stored(data + 2, size - 2);
    const pelmora::RowGeometry geometry = pelmora::ComputeRowGeometry(width, height);
    if (stored.size() > static_cast<std::size_t>(geometry.Frame16Bytes)) return 0;

    pelmora::WorkingBuffers buffers(geometry, width);
    for (std::int32_t i = 0; i < geometry.Frame16Bytes; ++i) {
        buffers.FrameBufferOdd()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // The stored frame sits in ReadBuffer as it does in the viewer.
    std::memcpy(buffers.ReadBuffer(), stored.data(), stored.size());
    const pelmora::DeltaTable delta = pelmora::MakeDeltaTable(width);
    pelmora::DecodeFrame(width, height,
                         std::span<const std::uint8_t>(buffers.ReadBuffer(), stored.size()),
                         buffers.FrameBufferEven(), buffers.FrameBufferOdd(),
                         buffers.CodeBuffer(), delta);
    // And once more the other way round, against the frame just decoded.
    pelmora::DecodeFrame(width, height,
                         std::span<const std::uint8_t>(buffers.ReadBuffer(), stored.size()),
                         buffers.FrameBufferOdd(), buffers.FrameBufferEven(),
                         buffers.CodeBuffer(), delta);
    return 0;
}
