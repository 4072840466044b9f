#pragma once

#include <memory>
#include <string>

#include "decode/pixel_table.h"
#include "movie/movie_reader.h"
#include "session/frame_source.h"

namespace pelmora {

// A movie opened without a window: the file, its header, its working buffers and a frame
// source over them. The command-line companion and the fuzz targets use it; the window keeps
// the same pieces in its own state.
class OpenMovie {
public:
    // Reads the header and sets the movie up. Returns null when the movie was refused; every
    // message (refusals and reports) went through show. Throws IoError when a file operation
    // fails; the file is closed then.
    static std::unique_ptr<OpenMovie> Open(std::unique_ptr<File> file, const MessageFn& show);

    const MovieInfo& info() const { return header_->info; }
    const MovieHeader& header() const { return *header_; }
    const WorkingBuffers& buffers() const { return *buffers_; }
    FrameSource& source() { return *source_; }
    File& file() { return *file_; }

private:
    OpenMovie() = default;

    std::unique_ptr<File> file_;
    std::unique_ptr<MovieHeader> header_;
    std::unique_ptr<WorkingBuffers> buffers_;
    std::unique_ptr<PixelTable> pixels_;
    std::unique_ptr<FrameSource> source_;
};

}  // namespace pelmora
