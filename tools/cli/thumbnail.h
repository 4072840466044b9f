#pragma once

#include <cstdint>
#include <string>

#include "session/movie_session.h"

namespace pelmora::cli {

// The thumbnail's largest width and height when none is asked for.
inline constexpr std::int32_t kDefaultThumbnailSize = 256;

// Writes the movie's poster as a PNG file at path: the poster at the size the viewer shows it at
// zoom 1 (the width multiplied by the pixel aspect), fitted within size x size, resampled by
// area averaging; a poster that already fits keeps its size. The poster is the picture in
// ImageBuffer, as MovieSession::OpenWithPoster leaves it. The file is put in place only when
// complete, so a failure leaves no file. Throws IoError.
void WriteThumbnail(MovieSession& movie, const std::string& path, std::int32_t size);

}  // namespace pelmora::cli
