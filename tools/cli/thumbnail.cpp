#include "cli/thumbnail.h"

#include <algorithm>
#include <cstring>

#include "export/picture_scale.h"
#include "session/poster_strips.h"
#include "view/present_geometry.h"

namespace pelmora::cli {

Thumbnail MakeThumbnail(File& movieFile, const MovieInfo& info, std::int32_t size) {
    const PictureSize poster{info.FrameWidth, info.FrameHeight};
    // The width the viewer gives the picture at zoom 1.
    const PictureSize shown{std::max(1, RoundHalfEven(info.FrameWidth * info.PixelAspect)),
                            info.FrameHeight};
    const PictureSize fitted = FitWithin(shown, size);
    AreaScaler scaler(poster, fitted);
    PosterStrips strips(movieFile, info);
    while (strips.Next()) {
        for (std::int32_t i = 0; i < strips.rows(); ++i) {
            scaler.AddPixels(strips.Pixels(i), strips.column(), strips.width());
        }
    }
    // The file's rows come top first; the encoders take them bottom-up. Area averaging treats
    // both directions alike, so the rows are only turned over.
    const std::vector<std::uint8_t> topDown = scaler.Result();
    const std::int32_t rowBytes = 3 * fitted.width;
    Thumbnail thumbnail{{fitted.width, fitted.height, rowBytes, rowBytes * fitted.height},
                        std::vector<std::uint8_t>(topDown.size())};
    const auto row = static_cast<std::size_t>(rowBytes);
    for (std::size_t y = 0; y < static_cast<std::size_t>(fitted.height); ++y) {
        std::memcpy(thumbnail.pixels.data() + y * row,
                    topDown.data() + (static_cast<std::size_t>(fitted.height) - 1 - y) * row, row);
    }
    return thumbnail;
}

void WriteThumbnail(const Thumbnail& thumbnail, File& out) {
    PngPictureFormat().MakeEncoder()->Write(out, thumbnail.shape, thumbnail.pixels.data());
}

}  // namespace pelmora::cli
