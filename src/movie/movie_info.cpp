/*
 * Chains frame offsets into a running sum, resets the movie state that each kind of end takes
 * back, and builds message text.
 */
#include "movie/movie_info.h"

#include <cstdio>

#include "movie/movie_formats.h"

namespace pelmora {

void ChainFrameOffsets(FrameIndex& index, std::int32_t lastFrame, std::int32_t frameGap) {
    // The second condition keeps i + 1 inside the table whatever lastFrame is. An offset of 100, a
    // size of 50 and a gap of 10 put the next frame at 160.
    for (std::int32_t i = 0; i < lastFrame && i + 1 < kFrameIndexEntries; ++i) {
        index.FrameOffsetTable[i + 1] =
            index.FrameOffsetTable[i] + index.ImageSizeTable[i] + std::int64_t{frameGap};
    }
}

void ForgetOnEnd(MovieInfo& info, MovieEnd end) {
    switch (end) {
        case MovieEnd::Close:
            info.PixelAspect = 1.0;
            info.CanDrop = 0;
            break;
        case MovieEnd::Exit:
            break;
        case MovieEnd::ShutDown:
            info.CanDrop = 0;
            info.CanSeek = 0;
            break;
    }
}

const char* FormatName(std::int32_t formatCode) {
    const MovieFormatEntry* format = FindMovieFormat(formatCode);
    return format != nullptr ? format->name : "unknown";
}

std::string FieldMessage(const std::string& field, std::int64_t value) {
    return field + std::to_string(value);
}

std::string HexFieldMessage(const std::string& field, std::uint32_t value) {
    // Eight digits and the terminating null; 0x2A prints as 0000002A.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    return field + digits;
}

}  // namespace pelmora
