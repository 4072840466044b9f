#include "movie/movie_reader.h"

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

ReaderResult RunReader(File& MovieFile, MovieHeader& header, const MessageFn& show) {
    const std::int32_t code = header.info.FormatCode;
    if (const MovieFormatEntry* format = FindMovieFormat(code)) {
        return format->read(MovieFile, header, show);
    }
    // Unknown first bytes, or a file shorter than four bytes.
    MovieFile.close();
    return ReaderResult::Refuse(code == kFormatUnknown ? "Unkown Format" : "File Read Error");
}

}  // namespace

bool ReadMovieHeader(File& MovieFile, MovieHeader& header, const MessageFn& show) {
    ReaderResult result;
    try {
        header.info.FormatCode = DetectFormat(MovieFile);
        result = RunReader(MovieFile, header, show);
    } catch (...) {
        // A reader stopped by a file error leaves no file behind.
        CloseQuietly(MovieFile);
        throw;
    }
    if (!result.accepted) {
        show(result.message);
        return false;
    }
    return true;
}

}  // namespace pelmora
