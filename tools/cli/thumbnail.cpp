#include "cli/thumbnail.h"

#include <algorithm>
#include <vector>

#include "export/picture_formats.h"
#include "export/picture_scale.h"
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
    const std::int32_t rowBytes = 3 * thumbnail.width;
    const PictureShape shape{thumbnail.width, thumbnail.height, rowBytes,
                             rowBytes * thumbnail.height};
    // Written beside its name and put in place by close(): a failure leaves no part of a file.
    auto file = DiskFile::createReplacing(path);
    PngPictureFormat().MakeEncoder()->Write(*file, shape, pixels.data());
}

}  // namespace pelmora::cli
