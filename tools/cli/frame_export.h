#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cli/console.h"
#include "cli/picture_pool.h"
#include "session/movie_session.h"

namespace pelmora::cli {

// The checkpoint budget of a movie that pelmora-cli walks forward only (export, verify): the
// frame source then keeps no copies of frames it would never go back to.
inline constexpr std::size_t kForwardOnly = 0;

// The movie, opened as the viewer opens it; the open's reports go to report. A refused movie
// throws CommandError with the refusal's message. A command that writes no picture of the poster
// asks for it ReadOnly.
using PosterUse = MovieSession::PosterUse;
std::unique_ptr<MovieSession> OpenForReading(const QString& name,
                                             const std::function<void(const std::string&)>& report,
                                             PosterUse use = PosterUse::Converted);
std::unique_ptr<MovieSession> OpenForReading(const QString& name, Console& console,
                                             PosterUse use = PosterUse::Converted);

// The frames asked for with --frames, clipped to the movie's frames where they are used.
struct FrameRange {
    std::int32_t first = 0;
    std::int32_t last = -1;  // -1: up to the last frame
};

// --frames: FIRST-LAST (0 <= FIRST <= LAST) or all.
std::optional<FrameRange> ParseFrames(const QString& text);

// The last frame of range in this movie (below range.first when the range holds none).
std::int32_t LastFrameIn(const MovieInfo& info, FrameRange range);

// A range that starts past the movie's last frame is wrong usage: throws CommandError with
// kExitUsage and a text that names the movie's frames. A range that runs past the end is
// clipped where it is used.
void CheckRange(const MovieInfo& info, FrameRange range);

// Brings frames range.first .. LastFrameIn(range) into ImageBuffer one after the other and calls
// frameReady(n) after each; a frameReady that returns false ends the walk there. Each frame is
// the frame decoding the movie in order from frame 0 gives, whatever frame the range starts at:
// the frame source decodes the frames before the first on the way.
void ForEachFrame(MovieSession& movie, FrameRange range,
                  const std::function<bool(std::int32_t)>& frameReady);

struct PictureOptions {
    FrameRange range;
    bool poster = true;
    const PictureFormat* format = &BmpPictureFormat();
    // Threads that encode and write the pictures of one movie while its frames are read and
    // decoded in order (PicturePool); 1 writes them on the reading thread.
    int writers = 1;
};

// Writes the poster (unless options.poster is false) and the frames of the range into folder
// as poster.bmp and frame-NNNNN.bmp (or the format's extension): the BMP exactly as the
// viewer's Save writes the picture. The poster is the picture in ImageBuffer when it is called, as
// MovieSession::OpenWithPoster leaves it. progress(done, total) follows the frames. Throws
// IoError at the first picture that cannot be read or written; the pictures before it stay.
void ExportPictures(MovieSession& movie, const QString& folder, const PictureOptions& options,
                    const std::function<void(long long, long long)>& progress);

// One movie of an export and the folder its pictures go into.
struct MovieJob {
    QString movie;
    QString folder;
};

using MessageReport = std::function<void(const std::string&)>;
using ProgressReport = std::function<void(long long done, long long total)>;

// The folder of each movie: out itself for one movie, out/<file name without its extension>
// for several. Two movies that would share a folder are wrong usage (CommandError).
std::vector<MovieJob> PlanFolders(const QStringList& movies, const QString& out);

// Opens job.movie and exports it into job.folder (made when missing). The open's messages go
// to report; any failure throws (CommandError with an empty text when the open refused the
// movie and has reported why).
void ExportMovie(const MovieJob& job, const PictureOptions& options, const MessageReport& report,
                 const ProgressReport& progress);

// Exports every movie of jobs with up to workers threads, each movie opened and decoded in order
// by one worker from start to end. With fewer movies than workers the spare workers encode and
// write the pictures of the movies being exported (PictureOptions::writers). A movie that fails,
// whatever it throws, is reported and the others go on. With several movies every message starts
// with the movie's name. Returns the exit status: 0 when every movie was exported, otherwise the
// highest status among the failures.
int ExportMovies(const std::vector<MovieJob>& jobs, const PictureOptions& options, int workers,
                 Console& console);

// The threads that take movies when workers work on movies: one per movie, at most workers.
int MovieThreads(int workers, int movies);

// ExportMovies with exportOne doing the work of each movie in place of ExportMovie.
using MovieExport =
    std::function<void(const MovieJob&, const MessageReport&, const ProgressReport&)>;
int ExportMoviesWith(const std::vector<MovieJob>& jobs, int workers, Console& console,
                     const MovieExport& exportOne);

}  // namespace pelmora::cli
