// The whole path a user takes with a file: open it, show the poster, show every frame in
// order, step back, decode a range, and write the picture as BMP.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "export/bmp_writer.h"
#include "movie/movie_reader.h"
#include "session/frame_source.h"

namespace {

// Keeps the fuzzer within its memory limit and its pace; the viewer itself takes any size that
// fits. Frames as large as the demo movies' 320 x 240 (4 bytes a pixel over the buffers), and
// more frames than a short movie has.
constexpr std::int64_t kLargestFrameBytes = 320 * 240 * 4;
constexpr std::int32_t kFramesShown = 64;

void WalkMovie(pelmora::MemoryFile& file, pelmora::MovieHeader& header) {
    const pelmora::MovieInfo& info = header.info;
    if (std::int64_t{info.FrameWidth} * info.FrameHeight * 4 > kLargestFrameBytes) return;
    auto buffers = pelmora::SetUpWorkingBuffers(header);
    static auto pixels = [] {
        auto table = std::make_unique<pelmora::PixelTable>();
        pelmora::BuildPixelTable(*table);
        return table;
    }();
    pelmora::FrameSource source(file, header, *buffers, *pixels);
    auto attempt = [](auto&& step) {
        try {
            step();
        } catch (const pelmora::IoError&) {
        }
    };
    attempt([&] { source.ReadPoster(); });
    const std::int32_t last = std::min(info.LastFrame, kFramesShown - 1);
    for (std::int32_t n = 0; n <= last; ++n) attempt([&] { source.ReadFrame(n); });
    if (last > 0) attempt([&] { source.ReadFrame(last - 1); });
    attempt([&] { source.DecodeRange(0, std::min(last, 5)); });
    attempt([&] { source.ReadFrame(info.LastFrame); });

    pelmora::MemoryFile out({}, "picture.bmp");
    const pelmora::RowGeometry& geometry = header.geometry;
    pelmora::WriteBmpFile(out, pelmora::MakeBmpFileHeader(geometry.ImageBytes),
                          pelmora::MakeBmpInfoHeader(info.FrameWidth, info.FrameHeight),
                          buffers->ImageBuffer(), geometry.ImageBytes);
    if (out.bytes().size() != static_cast<std::size_t>(geometry.ImageBytes) + 54) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelmora::MemoryFile file(std::vector<std::uint8_t>(data, data + size), "fuzz");
    static auto header = std::make_unique<pelmora::MovieHeader>();
    try {
        if (!pelmora::ReadMovieHeader(file, *header, [](const std::string&) {})) return 0;
    } catch (const pelmora::IoError&) {
        return 0;
    }
    WalkMovie(file, *header);
    return 0;
}
