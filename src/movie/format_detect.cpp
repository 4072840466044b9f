/*
 * Classifies a movie file by its first four bytes and rewinds it, so that a header reader can
 * start at offset 0.
 */
#include <cstring>

#include "movie/movie_reader.h"

namespace pelmora {

std::int32_t DetectFormat(File& MovieFile) {
    MovieFile.seek(0);
    std::uint8_t magic[4] = {};
    const std::size_t got = MovieFile.readUpTo(magic, sizeof magic);
    std::int32_t result = kFormatUnknown;
    // Checked first, since after a short read the rest of magic is only zero fill.
    if (got != 4) {
        result = kFormatTooShort;
    } else if (std::memcmp(magic, "SiV", 3) == 0) {
        result = kFormatVdt;  // the fourth byte is not examined
    } else if (std::memcmp(magic, "SjV", 3) == 0) {
        result = kFormatSvd;
    } else if (std::memcmp(magic, "XVDF", 4) == 0) {
        result = kFormatXvd;
    }
    MovieFile.seek(0);
    return result;
}

}  // namespace pelmora
