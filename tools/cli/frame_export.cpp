#include "cli/frame_export.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "export/bmp_writer.h"

namespace pelmora::cli {

std::int32_t LastFrameIn(const MovieInfo& info, FrameRange range) {
    return range.last < 0 ? info.LastFrame : std::min(range.last, info.LastFrame);
}

void ForEachFrame(OpenMovie& movie, FrameRange range,
                  const std::function<void(std::int32_t)>& frameReady) {
    const MovieInfo& info = movie.info();
    const std::int32_t last = LastFrameIn(info, range);
    if (info.CompressMode != 0 && range.first > 0) {
        movie.source().DecodeRange(0, std::min(range.first, last + 1) - 1);
    }
    for (std::int32_t n = range.first; n <= last; ++n) {
        movie.source().ReadFrame(n);
        frameReady(n);
    }
}

namespace {

// Writes the picture in ImageBuffer exactly as the viewer's Save does, or as PNG.
void WritePicture(const OpenMovie& movie, const QString& path, PictureFormat format) {
    const MovieInfo& info = movie.info();
    const RowGeometry& geometry = movie.header().geometry;
    const std::uint8_t* image = movie.buffers().ImageBuffer();
    if (format == PictureFormat::Bmp) {
        auto file = DiskFile::createForWriting(path.toStdString());
        WriteBmpFile(*file, MakeBmpFileHeader(geometry.ImageBytes),
                     MakeBmpInfoHeader(info.FrameWidth, info.FrameHeight), image,
                     geometry.ImageBytes);
        return;
    }
    // The rows are stored bottom-up; the PNG wants the top row first.
    const QImage bottomUp(image, info.FrameWidth, info.FrameHeight, geometry.RowBytes,
                          QImage::Format_BGR888);
    QImageWriter writer(path, "png");
    if (!writer.write(bottomUp.mirrored(false, true))) {
        throw IoError("Write error in \"" + path.toStdString() +
                      "\": " + writer.errorString().toStdString());
    }
}

const char* Extension(PictureFormat format) { return format == PictureFormat::Bmp ? "bmp" : "png"; }

QString FramePath(const QDir& out, std::int32_t n, PictureFormat format) {
    return out.filePath(QString("frame-%1.%2").arg(n, 5, 10, QChar('0')).arg(Extension(format)));
}

}  // namespace

void ExportPictures(OpenMovie& movie, const QString& folder, const PictureOptions& options,
                    const std::function<void(long long, long long)>& progress) {
    const QDir out(folder);
    if (options.poster) {
        movie.source().ReadPoster();
        WritePicture(movie, out.filePath(QString("poster.") + Extension(options.format)),
                     options.format);
    }
    const long long total =
        std::max<long long>(0, LastFrameIn(movie.info(), options.range) - options.range.first + 1);
    ForEachFrame(movie, options.range, [&](std::int32_t n) {
        WritePicture(movie, FramePath(out, n, options.format), options.format);
        progress(n - options.range.first + 1, total);
    });
}

namespace {

// Opens one movie and exports it; every problem ends up as a message. Returns success.
bool ExportOneMovie(const MovieJob& job, const PictureOptions& options, const std::string& prefix,
                    Console& console, const std::function<void(long long, long long)>& progress) {
    const auto report = [&](const std::string& text) { console.Message(prefix + text); };
    try {
        if (!QDir(job.folder).mkpath(".")) {
            report("Cannot create the folder \"" + job.folder.toStdString() + "\"");
            return false;
        }
        auto movie = OpenMovie::Open(DiskFile::openReadOnly(job.movie.toStdString()), report);
        if (!movie) return false;
        ExportPictures(*movie, job.folder, options, progress);
        return true;
    } catch (const IoError& error) {
        report(error.what());
    } catch (const std::bad_alloc&) {
        report("Out of memory");
    }
    return false;
}

}  // namespace

int ExportMovies(const std::vector<MovieJob>& jobs, const PictureOptions& options, int workers,
                 Console& console) {
    const int movies = static_cast<int>(jobs.size());
    ExportProgress progress(console, movies);
    // Invariant: a movie index is taken by exactly one worker (next only grows), so each movie
    // is decoded in order by one thread and the workers share nothing but the console.
    std::atomic<int> next{0};
    std::atomic<int> failures{0};
    const auto work = [&] {
        for (int i = next++; i < movies; i = next++) {
            const std::string prefix = movies > 1 ? jobs[i].movie.toStdString() + ": " : "";
            const auto advance = [&](long long done, long long total) {
                progress.Advance(i, done, total);
            };
            if (!ExportOneMovie(jobs[i], options, prefix, console, advance)) ++failures;
            progress.Finish(i);
        }
    };
    const int threads = std::clamp(workers, 1, std::max(movies, 1));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the workers already running share the movies out among themselves
        }
    }
    work();  // this thread is one of the workers
    for (std::thread& thread : pool) thread.join();
    return failures == 0 ? 0 : 1;
}

}  // namespace pelmora::cli
