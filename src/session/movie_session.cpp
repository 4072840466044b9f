#include "session/movie_session.h"

namespace pelmora {

namespace {

// The poster is one raw frame at PosterOffset; a file too short for it fails here as the read
// of the poster would, and is closed.
void EnsurePosterInFile(File& MovieFile, const MovieInfo& info) {
    // The reader accepted the frame size, so the frame fits in 32 bits.
    const auto posterBytes =
        static_cast<std::size_t>(info.FrameWidth) * static_cast<std::size_t>(info.FrameHeight) * 2;
    try {
        MovieFile.ensureReadable(info.PosterOffset, posterBytes);
    } catch (const IoError&) {
        try {
            MovieFile.close();
        } catch (const IoError&) {
            // The missing poster is the error worth reporting.
        }
        throw;
    }
}

}  // namespace

std::optional<OpenRefusal> OpenHeader(File& file, MovieHeader& header, const MessageFn& report) {
    ReaderResult read = ReadMovieHeader(file, header, report);
    if (!read.accepted) return OpenRefusal{read.kind, std::move(read.message)};
    EnsurePosterInFile(file, header.info);
    return std::nullopt;
}

MovieSession::MovieSession(std::unique_ptr<File> file, MovieHeader& header)
    : file_(std::move(file)), header_(header) {}

OpenResult MovieSession::Open(std::unique_ptr<File> file, MovieHeader& header,
                              const MessageFn& report, std::size_t checkpointBudget) {
    if (std::optional<OpenRefusal> refused = OpenHeader(*file, header, report)) {
        return std::move(*refused);
    }
    std::unique_ptr<MovieSession> session(new MovieSession(std::move(file), header));
    session->buffers_ = SetUpWorkingBuffers(header);
    session->pixels_ = std::make_unique<PixelTable>();
    BuildPixelTable(*session->pixels_);
    session->source_ = std::make_unique<FrameSource>(*session->file_, header, *session->buffers_,
                                                     *session->pixels_, checkpointBudget);
    return OpenResult(std::move(session));
}

OpenResult MovieSession::OpenWithPoster(std::unique_ptr<File> file, const MessageFn& report,
                                        std::size_t checkpointBudget, PosterUse use) {
    auto header = std::make_unique<MovieHeader>();
    OpenResult opened = Open(std::move(file), *header, report, checkpointBudget);
    if (!opened) return opened;
    opened.session().ownHeader_ = std::move(header);
    if (use == PosterUse::Converted) {
        opened.session().ReadPoster();
    } else {
        opened.session().source().ReadPosterUnconverted();
    }
    return opened;
}

}  // namespace pelmora
