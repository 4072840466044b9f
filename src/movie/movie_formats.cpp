#include "movie/movie_formats.h"

#include <array>
#include <cstring>

namespace pelmora {

namespace {

const std::array<MovieFormatEntry, 3> kMovieFormats = {{
    {kFormatVdt, "VDT", "SiV",
     [](File& MovieFile, MovieHeader& header, const MessageFn&) {
         return ReadVdtHeader(MovieFile, header);
     }},
    {kFormatSvd, "SVD", "SjV",
     [](File& MovieFile, MovieHeader& header, const MessageFn&) {
         return ReadSvdHeader(MovieFile, header);
     }},
    {kFormatXvd, "XVD", "XVDF", ReadXvdHeader},
}};

}  // namespace

std::span<const MovieFormatEntry> MovieFormats() { return kMovieFormats; }

const MovieFormatEntry* FindMovieFormat(std::int32_t code) {
    for (const MovieFormatEntry& format : kMovieFormats) {
        if (format.code == code) return &format;
    }
    return nullptr;
}

std::int32_t DetectFormat(File& MovieFile) {
    MovieFile.seek(0);
    std::uint8_t magic[4] = {};
    const std::size_t got = MovieFile.readUpTo(magic, sizeof magic);
    std::int32_t result = kFormatUnknown;
    if (got != 4) {
        result = kFormatTooShort;
    } else {
        for (const MovieFormatEntry& format : kMovieFormats) {
            if (std::memcmp(magic, format.signature.data(), format.signature.size()) == 0) {
                result = format.code;
                break;
            }
        }
    }
    MovieFile.seek(0);
    return result;
}

}  // namespace pelmora
