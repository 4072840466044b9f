#include "cli/thumbnail.h"

#include <algorithm>
#include <span>
#include <vector>

#include "export/picture_scale.h"
#include "export/png_writer.h"
#include "platform/file.h"
#include "view/present_geometry.h"

namespace pelmora::cli {

void WriteThumbnail(MovieSession& movie, const std::string& path, std::int32_t size) {
    const MovieInfo& info = movie.info();
    const PictureSize poster{info.FrameWidth, info.FrameHeight};
    // The width the viewer gives the picture at zoom 1.
    const PictureSize shown{std::max(1, RoundHalfEven(info.FrameWidth * info.PixelAspect)),
                            info.FrameHeight};
    const PictureSize thumbnail = FitWithin(shown, size);
    const std::vector<std::uint8_t> pixels = ScaleByArea(
        movie.buffers().ImageBuffer(), poster, movie.header().geometry.RowBytes, thumbnail);
    PngWriter png;
    const std::span<const std::uint8_t> bytes =
        png.Encode(pixels.data(), thumbnail.width, thumbnail.height, 3 * thumbnail.width);

    // Written beside its name and put in place by close(): a failure leaves no part of a file.
    auto file = DiskFile::createReplacing(path);
    file->write(bytes.data(), bytes.size());
    file->close();
}

}  // namespace pelmora::cli
