// The whole path a user takes with a file: open it, show the poster, show every frame in
// order, step back, decode a range, and write the picture as BMP.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "export/bmp_writer.h"
#include "session/movie_session.h"

namespace {

// Keeps the fuzzer at its pace; the viewer itself takes any size that fits. Frames as large as
// the demo movies' 320 x 240 (4 bytes a pixel over the buffers), and more frames than a short
// movie has.
constexpr std::int64_t kLargestFrameBytes = 320 * 240 * 4;
constexpr std::int32_t kFramesShown = 64;

void WalkMovie(pelmora::MovieSession& session) {
    const pelmora::MovieInfo& info = session.info();
    if (std::int64_t{info.FrameWidth} * info.FrameHeight * 4 > kLargestFrameBytes) return;
    pelmora::FrameSource& source = session.source();
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (const pelmora::IoError&) {
        }
    };
    attempt([&] { session.ReadPoster(); });
    const std::int32_t last = std::min(info.LastFrame, kFramesShown - 1);
    for (std::int32_t n = 0; n <= last; ++n) attempt([&] { source.ReadFrame(n); });
    if (last > 0) attempt([&] { source.ReadFrame(last - 1); });
    attempt([&] { source.DecodeRange(0, std::min(last, 5)); });
    attempt([&] { source.ReadFrame(info.LastFrame); });

    pelmora::MemoryFile out({}, "picture.bmp");
    const pelmora::RowGeometry& geometry = session.header().geometry;
    pelmora::WriteBmpFile(out, pelmora::MakeBmpFileHeader(geometry.ImageBytes),
                          pelmora::MakeBmpInfoHeader(info.FrameWidth, info.FrameHeight),
                          session.buffers().ImageBuffer(), geometry.ImageBytes);
    if (out.bytes().size() != static_cast<std::size_t>(geometry.ImageBytes) + 54) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One header for every input, as the window keeps one: an input meets what the ones before
    // it left there. The open takes buffers only for a frame whose poster the input holds, so
    // the input's length bounds the memory an input can take.
    static auto header = std::make_unique<pelmora::MovieHeader>();
    auto file =
        std::make_unique<pelmora::MemoryFile>(std::vector<std::uint8_t>(data, data + size), "fuzz");
    try {
        pelmora::OpenResult opened =
            pelmora::MovieSession::Open(std::move(file), *header, [](const std::string&) {});
        if (opened) WalkMovie(opened.session());
    } catch (const pelmora::IoError&) {
    }
    return 0;
}
