#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "decode/pixel_table.h"
#include "movie/movie_reader.h"
#include "session/frame_source.h"
#include "session/working_buffers.h"

namespace pelmora {

// A movie the open did not take. Its file is closed and its message not yet shown: the caller
// shows it where it shows the open's other messages (a message box, standard error, a warning).
struct OpenRefusal {
    RefusalKind kind;
    std::string message;
};

class OpenResult;

// Steps 1 and 2 of MovieSession::Open alone: the format detected and its header read into
// header (messages through report), then the raw poster seen in the file, with Open's refusals
// and errors (the file is closed after either). For a program that reads only the poster, a
// strip at a time (PosterStrips), without the working buffers of a whole frame. Returns the
// refusal, or nothing when the movie was taken.
std::optional<OpenRefusal> OpenHeader(File& file, MovieHeader& header, const MessageFn& report);

// An open movie: its file, the working buffers sized to it, the pixel table and a frame source
// over them. The window, the command line and the fuzz targets open movies through it alone.
class MovieSession {
public:
    // The open up to the poster, in this order:
    //   1. detects the format and runs its header reader into header (messages through show);
    //   2. checks that the file holds the raw poster at its offset;
    //   3. computes the row geometry, takes the six working buffers and fills BitmapInfo;
    //   4. builds the pixel table;
    //   5. makes the frame source.
    // Then the caller reads the poster (ReadPoster); the window sets itself up for the movie in
    // between. report shows the messages that do not end the open, each when it is found.
    // Returns the session, or the refusal when the movie was refused (the file is closed, the
    // refusal's message is the caller's to show). Throws IoError when a file operation fails;
    // the file is closed then. A file that ends before the poster's last byte fails at step 2
    // with the error reading the poster would give, so that a header cannot make the open take
    // buffers its file cannot fill.
    //
    // header is the caller's and outlives the session: the window keeps the description of the
    // movie opened last after Close.
    //
    // checkpointBudget: the bytes the frame source may keep in checkpoints (CheckpointStore);
    // a program that only ever walks the movie forward gives 0 and keeps none.
    static OpenResult Open(std::unique_ptr<File> file, MovieHeader& header, const MessageFn& report,
                           std::size_t checkpointBudget = CheckpointStore::kDefaultBudget);

    // Whether a program without a window uses the poster's picture or only needs it read.
    enum class PosterUse { Converted, ReadOnly };

    // The whole open for a program without a window: Open with a header of the session's own,
    // then the poster read. Converted: the poster is in ImageBuffer when it returns (ReadPoster);
    // ReadOnly: its bytes are read and left unconverted (ReadPosterUnconverted).
    static OpenResult OpenWithPoster(
        std::unique_ptr<File> file, const MessageFn& report,
        std::size_t checkpointBudget = CheckpointStore::kDefaultBudget,
        PosterUse use = PosterUse::Converted);

    // Reads the raw poster and converts it into ImageBuffer.
    void ReadPoster() { source_->ReadPoster(); }

    const MovieInfo& info() const { return header_.info; }
    const MovieHeader& header() const { return header_; }
    const WorkingBuffers& buffers() const { return *buffers_; }
    FrameSource& source() { return *source_; }
    File& file() { return *file_; }

private:
    MovieSession(std::unique_ptr<File> file, MovieHeader& header);

    std::unique_ptr<MovieHeader> ownHeader_;  // only when the caller keeps none
    std::unique_ptr<File> file_;
    MovieHeader& header_;
    // Released in reverse order: the frame source first, the file last.
    std::unique_ptr<WorkingBuffers> buffers_;
    std::unique_ptr<PixelTable> pixels_;
    std::unique_ptr<FrameSource> source_;
};

// What an open gives: the session, or the refusal. Asking a result for the alternative it does
// not hold is a programming error (std::bad_variant_access).
class OpenResult {
public:
    OpenResult(std::unique_ptr<MovieSession> session) : value_(std::move(session)) {}
    OpenResult(OpenRefusal refusal) : value_(std::move(refusal)) {}

    bool opened() const { return std::holds_alternative<std::unique_ptr<MovieSession>>(value_); }
    explicit operator bool() const { return opened(); }

    MovieSession& session() const { return *std::get<std::unique_ptr<MovieSession>>(value_); }
    MovieSession* operator->() const { return &session(); }
    std::unique_ptr<MovieSession> TakeSession() {
        return std::move(std::get<std::unique_ptr<MovieSession>>(value_));
    }
    const OpenRefusal& refusal() const { return std::get<OpenRefusal>(value_); }

private:
    std::variant<std::unique_ptr<MovieSession>, OpenRefusal> value_;
};

}  // namespace pelmora
