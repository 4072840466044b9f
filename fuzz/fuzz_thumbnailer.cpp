// The thumbnailer as a file manager runs it, on any file: the open's header steps, the poster
// read in strips and scaled as it comes, the PNG written. A thumbnail holds the pixels of the
// viewer's whole poster scaled at once, at a size the input's length chooses (up to 64 pixels,
// which keeps the fuzzer at its pace: the scaler's sums follow the thumbnail's size).

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/thumbnail.h"
#include "export/picture_scale.h"
#include "session/movie_session.h"
#include "view/present_geometry.h"

namespace {

// Keeps the fuzzer at its pace: posters held whole for the comparison are at most the demo
// movies' 320 x 240.
constexpr std::int64_t kLargestComparedPixels = 320 * 240;

// The same file, opened by the viewer's open with the whole poster read and scaled at once.
std::vector<std::uint8_t> WholePosterScaled(std::unique_ptr<pelmora::File> file,
                                            std::int32_t size) {
    static const auto header = std::make_unique<pelmora::MovieHeader>();
    pelmora::OpenResult whole =
        pelmora::MovieSession::Open(std::move(file), *header, [](const std::string&) {});
    if (!whole) __builtin_trap();  // the strips' open took it
    whole->ReadPoster();
    const pelmora::MovieInfo& info = whole->info();
    const pelmora::PictureSize fitted = pelmora::FitWithin(
        {std::max(1, pelmora::RoundHalfEven(info.FrameWidth * info.PixelAspect)), info.FrameHeight},
        size);
    return pelmora::ScaleByArea(whole->buffers().ImageBuffer(), {info.FrameWidth, info.FrameHeight},
                                whole->header().geometry.RowBytes, fitted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto header = std::make_unique<pelmora::MovieHeader>();
    const auto thumbnailSize = static_cast<std::int32_t>(1 + size % 64);
    auto movie = std::make_unique<pelmora::MemoryFile>(std::vector<std::uint8_t>(data, data + size),
                                                       "movie");
    try {
        if (pelmora::OpenHeader(*movie, *header, [](const std::string&) {})) return 0;
        const pelmora::MovieInfo info = header->info;
        const pelmora::cli::Thumbnail thumbnail =
            pelmora::cli::MakeThumbnail(*movie, info, thumbnailSize);
        pelmora::MemoryFile png({}, "thumbnail.png");
        pelmora::cli::WriteThumbnail(thumbnail, png);
        if (png.bytes().size() < 8 || std::memcmp(png.bytes().data(), "\x89PNG", 4) != 0) {
            __builtin_trap();
        }
        if (std::int64_t{info.FrameWidth} * info.FrameHeight <= kLargestComparedPixels &&
            WholePosterScaled(std::move(movie), thumbnailSize) != thumbnail.pixels) {
            __builtin_trap();
        }
    } catch (const pelmora::IoError&) {
    }
    return 0;
}
