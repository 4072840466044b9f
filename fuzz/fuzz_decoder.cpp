// The compressed frame decoder on arbitrary frame bytes and sizes. The first two bytes choose
// the frame size; the rest is the stored frame. The reference frame is a pattern, so that
// copies from it are visible. The fast decoder must stay in bounds, give exactly the bytes of the
// plain reference decoder, which tests every neighbour position explicitly (also when told that
// its output already holds the reference's pixels in most rows), and give the plain answer
// whether the frame reads its reference.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "decode/frame_decoder.h"
#include "decode/reference_kernels.h"
#include "session/working_buffers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::int32_t width = 2 * (1 + data[0] % 40);  // XVD widths are even
    const std::int32_t height = 1 + data[1] % 40;
    const std::span<const std::uint8_t> stored(data + 2, size - 2);
    const pelmora::RowGeometry geometry = pelmora::ComputeRowGeometry(width, height);
    if (stored.size() > static_cast<std::size_t>(geometry.Frame16Bytes)) return 0;
    const auto frameBytes = static_cast<std::size_t>(geometry.Frame16Bytes);

    pelmora::WorkingBuffers fast(geometry, width);
    pelmora::WorkingBuffers plain(geometry, width);
    for (std::size_t i = 0; i < frameBytes; ++i) {
        fast.FrameBufferOdd()[i] = plain.FrameBufferOdd()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    // The stored frame sits in ReadBuffer as it does in the viewer.
    std::memcpy(fast.ReadBuffer(), stored.data(), stored.size());
    const std::span<const std::uint8_t> frame(fast.ReadBuffer(), stored.size());
    const pelmora::DeltaTable delta = pelmora::MakeDeltaTable(width);

    // Against the pattern, then the other way round against the frame just decoded.
    const bool readsReference =
        pelmora::DecodeFrame(width, height, frame, fast.FrameBufferEven(), fast.FrameBufferOdd(),
                             fast.CodeBuffer(), delta);
    pelmora::DecodeFrameReference(width, height, frame, plain.FrameBufferEven(),
                                  plain.FrameBufferOdd(), plain.CodeBuffer(), delta);
    pelmora::DecodeFrame(width, height, frame, fast.FrameBufferOdd(), fast.FrameBufferEven(),
                         fast.CodeBuffer(), delta);
    pelmora::DecodeFrameReference(width, height, frame, plain.FrameBufferOdd(),
                                  plain.FrameBufferEven(), plain.CodeBuffer(), delta);
    // Told that its output already holds the pattern in every row but a few, the decoder gives
    // the same pixels as untold.
    pelmora::WorkingBuffers told(geometry, width);
    for (std::size_t i = 0; i < frameBytes; ++i) {
        told.FrameBufferOdd()[i] = told.FrameBufferEven()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const pelmora::RowSpan staleRows[] = {{height / 3, height / 2}};
    const auto rowBytes = static_cast<std::size_t>(width) * 2;
    std::memset(told.FrameBufferEven() + static_cast<std::size_t>(height / 3) * rowBytes, 0xA5,
                static_cast<std::size_t>(height / 2 - height / 3 + 1) * rowBytes);
    pelmora::DecodeFrame(width, height, frame, told.FrameBufferEven(), told.FrameBufferOdd(),
                         told.CodeBuffer(), delta, {false, staleRows});

    if (std::memcmp(fast.FrameBufferEven(), plain.FrameBufferEven(), frameBytes) != 0 ||
        std::memcmp(told.FrameBufferEven(), plain.FrameBufferEven(), frameBytes) != 0 ||
        std::memcmp(fast.FrameBufferOdd(), plain.FrameBufferOdd(), frameBytes) != 0 ||
        readsReference != pelmora::FrameReadsReference(width, height, frame, plain.CodeBuffer())) {
        __builtin_trap();
    }
    return 0;
}
