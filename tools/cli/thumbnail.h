#pragma once

#include <cstdint>
#include <vector>

#include "export/picture_formats.h"
#include "movie/movie_info.h"
#include "platform/file.h"

namespace pelmora::cli {

// The thumbnail's largest width and height when none is asked for.
inline constexpr std::int32_t kDefaultThumbnailSize = 256;

// A thumbnail: bottom-up rows of 24-bit pixels in ImageBuffer's byte order, as the picture
// encoders take them.
struct Thumbnail {
    PictureShape shape;
    std::vector<std::uint8_t> pixels;
};

// The movie's poster at the size the viewer shows it at zoom 1 (the width multiplied by the pixel
// aspect), fitted within size x size, resampled by area averaging; a poster that already fits
// keeps its size. movieFile holds the movie whose header OpenHeader took as info. The poster is
// read a strip at a time and scaled as it comes, so the memory taken follows the thumbnail, not
// the poster, whatever size the header declares: the pixels are those the viewer's poster
// scaled as a whole gives. Throws IoError.
Thumbnail MakeThumbnail(File& movieFile, const MovieInfo& info, std::int32_t size);

// Writes thumbnail as a PNG picture into out and closes it. Throws IoError.
void WriteThumbnail(const Thumbnail& thumbnail, File& out);

}  // namespace pelmora::cli
