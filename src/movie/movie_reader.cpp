#include "movie/movie_reader.h"

#include <algorithm>

#include "movie/movie_formats.h"

namespace pelmora {

namespace {

void CloseQuietly(File& MovieFile) {
    if (!MovieFile.isOpen()) return;
    try {
        MovieFile.close();
    } catch (const IoError&) {
        // The error that is already on its way is the one worth reporting.
    }
}

ReaderResult RunReader(File& MovieFile, MovieHeader& header, const MessageFn& report) {
    const std::int32_t code = header.info.FormatCode;
    if (const MovieFormatEntry* format = FindMovieFormat(code)) {
        return format->read(MovieFile, header, report);
    }
    // Unknown first bytes, or a file shorter than four bytes.
    MovieFile.close();
    if (code == kFormatUnknown) {
        return ReaderResult::Refuse("Unkown Format", RefusalKind::UnknownFormat);
    }
    return ReaderResult::Refuse("File Read Error", RefusalKind::TooShort);
}

// The first frame that starts before the end of the frame before it (a negative frame gap, or
// offsets that run backwards), or 0 when the frames follow one another. Such a file lets a few
// bytes stand for any number of frames, so that a seek would decode the same bytes over and
// over; and no writer of these formats lays frames out that way.
std::int32_t FirstOverlappingFrame(const MovieHeader& header) {
    const FrameIndex& index = header.index;
    for (std::int32_t n = 1; n <= header.info.LastFrame && n < kFrameIndexEntries; ++n) {
        const std::int64_t previousEnd =
            index.FrameOffsetTable[n - 1] + std::max(index.ImageSizeTable[n - 1], 0);
        if (index.FrameOffsetTable[n] < previousEnd) return n;
    }
    return 0;
}

}  // namespace

ReaderResult ReadMovieHeader(File& MovieFile, MovieHeader& header, const MessageFn& report) {
    try {
        header.info.FormatCode = DetectFormat(MovieFile);
        ReaderResult result = RunReader(MovieFile, header, report);
        if (!result.accepted) return result;
        // After the reader's own checks, so that its messages and errors come first.
        if (const std::int32_t n = FirstOverlappingFrame(header); n != 0) {
            MovieFile.close();
            return ReaderResult::Refuse(
                "Frame " + std::to_string(n) + " overlaps the frame before it",
                RefusalKind::OverlappingFrames);
        }
        return result;
    } catch (...) {
        // A reader stopped by a file error leaves no file behind.
        CloseQuietly(MovieFile);
        throw;
    }
}

}  // namespace pelmora
