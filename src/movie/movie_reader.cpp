#include "movie/movie_reader.h"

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
    switch (header.info.FormatCode) {
        case kFormatUnknown:
            MovieFile.close();
            return ReaderResult::Refuse("Unkown Format");
        case kFormatVdt:
            return ReadVdtHeader(MovieFile, header);
        case kFormatSvd:
            return ReadSvdHeader(MovieFile, header);
        case kFormatXvd:
            return ReadXvdHeader(MovieFile, header, show);
        default:
            MovieFile.close();
            return ReaderResult::Refuse("File Read Error");
    }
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
