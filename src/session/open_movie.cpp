/*
 * Assembles a movie piece by piece, returning it only after its header is accepted.
 */
#include "session/open_movie.h"

namespace pelmora {

std::unique_ptr<OpenMovie> OpenMovie::Open(std::unique_ptr<File> file, const MessageFn& show) {
    std::unique_ptr<OpenMovie> movie(new OpenMovie());
    movie->header_ = std::make_unique<MovieHeader>();
    if (!ReadMovieHeader(*file, *movie->header_, show)) return nullptr;
    movie->file_ = std::move(file);
    // Also fills in the header's row geometry, so it precedes the frame source.
    movie->buffers_ = SetUpWorkingBuffers(*movie->header_);
    movie->pixels_ = std::make_unique<PixelTable>();
    BuildPixelTable(*movie->pixels_);
    // Declared last, source_ is destroyed before the pieces passed to it here.
    movie->source_ = std::make_unique<FrameSource>(*movie->file_, *movie->header_,
                                                   *movie->buffers_, *movie->pixels_);
    return movie;
}

}  // namespace pelmora
