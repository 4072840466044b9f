#include "cli/frame_export.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>

#include "cli/command_error.h"

namespace pelmora::cli {

std::unique_ptr<MovieSession> OpenForReading(
    const QString& name, const std::function<void(const std::string&)>& report, PosterUse use) {
    // Every command walks the movie forward only: checkpoints would never be used.
    OpenResult movie = MovieSession::OpenWithPoster(DiskFile::openReadOnly(name.toStdString()),
                                                    report, kForwardOnly, use);
    if (!movie) throw CommandError(kExitFailed, movie.refusal().message);
    return movie.TakeSession();
}

std::unique_ptr<MovieSession> OpenForReading(const QString& name, Console& console,
                                             PosterUse use) {
    return OpenForReading(name, [&](const std::string& text) { console.Message(text); }, use);
}

std::int32_t LastFrameIn(const MovieInfo& info, FrameRange range) {
    return range.last < 0 ? info.LastFrame : std::min(range.last, info.LastFrame);
}

void CheckRange(const MovieInfo& info, FrameRange range) {
    if (range.first <= info.LastFrame) return;
    const std::string asked =
        std::to_string(range.first) + "-" + (range.last < 0 ? "" : std::to_string(range.last));
    throw CommandError(kExitUsage, "pelmora-cli: --frames " + asked +
                                       " lies past the end of the movie, whose frames are 0-" +
                                       std::to_string(info.LastFrame));
}

std::optional<FrameRange> ParseFrames(const QString& text) {
    if (text == "all") return FrameRange{};
    const QStringList parts = text.split('-');
    if (parts.size() != 2) return std::nullopt;
    bool firstOk = false;
    bool lastOk = false;
    const int first = parts[0].toInt(&firstOk);
    const int last = parts[1].toInt(&lastOk);
    if (!firstOk || !lastOk || first < 0 || last < first) return std::nullopt;
    return FrameRange{first, last};
}

void ForEachFrame(MovieSession& movie, FrameRange range,
                  const std::function<bool(std::int32_t)>& frameReady) {
    const std::int32_t last = LastFrameIn(movie.info(), range);
    for (std::int32_t n = range.first; n <= last; ++n) {
        movie.source().ReadFrame(n);
        if (!frameReady(n)) return;
    }
}

namespace {

QString Extension(const PictureFormat& format) {
    return QString::fromLatin1(format.extension.data(),
                               static_cast<qsizetype>(format.extension.size()));
}

std::string FramePath(const QDir& out, std::int32_t n, const PictureFormat& format) {
    return out.filePath(QString("frame-%1.%2").arg(n, 5, 10, QChar('0')).arg(Extension(format)))
        .toStdString();
}

}  // namespace

void ExportPictures(MovieSession& movie, const QString& folder, const PictureOptions& options,
                    const std::function<void(long long, long long)>& progress) {
    const QDir out(folder);
    const MovieInfo& info = movie.info();
    const RowGeometry& geometry = movie.header().geometry;
    const PictureShape shape{info.FrameWidth, info.FrameHeight, geometry.RowBytes,
                             geometry.ImageBytes};
    const std::uint8_t* image = movie.buffers().ImageBuffer();
    const long long total =
        std::max<long long>(0, LastFrameIn(info, options.range) - options.range.first + 1);
    const long long posters = options.poster ? 1 : 0;
    // Progress counts frames; the poster is usually the first picture written.
    PicturePool pool(options.writers, *options.format, shape, [&](long long written) {
        progress(std::max<long long>(0, written - posters), total);
    });
    if (options.poster) {
        pool.Write(out.filePath("poster." + Extension(*options.format)).toStdString(), image);
    }
    ForEachFrame(movie, options.range, [&](std::int32_t n) {
        pool.Write(FramePath(out, n, *options.format), image);
        return true;
    });
    pool.Finish();
}

namespace {

// A folder name as the file system reads it. Qt reads a path that starts with a colon as one of
// the program's built-in resources, so such a relative path gets "./" in front.
QString FileSystemPath(const QString& path) {
    return path.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + path : path;
}

// out/name, put together as text: QDir::filePath would take a name that starts with a colon
// for a resource path and return it alone, outside out.
QString FolderIn(const QString& out, const QString& name) {
    if (out.isEmpty()) return FileSystemPath(name);
    return FileSystemPath(out.endsWith(QLatin1Char('/')) ? out + name
                                                         : out + QLatin1Char('/') + name);
}

}  // namespace

std::vector<MovieJob> PlanFolders(const QStringList& movies, const QString& out) {
    std::vector<MovieJob> jobs;
    if (movies.size() == 1) return {MovieJob{movies[0], FileSystemPath(out)}};
    std::map<QString, QString> taken;  // folder name -> the movie that has it
    for (const QString& movie : movies) {
        const QFileInfo file(movie);
        const QString name =
            file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        const auto [where, fresh] = taken.emplace(name, movie);
        if (!fresh) {
            throw CommandError(kExitUsage, "pelmora-cli: \"" + (where->second).toStdString() +
                                               "\" and \"" + movie.toStdString() +
                                               "\" would both export into \"" +
                                               FolderIn(out, name).toStdString() + "\"");
        }
        jobs.push_back({movie, FolderIn(out, name)});
    }
    return jobs;
}

void ExportMovie(const MovieJob& job, const PictureOptions& options, const MessageReport& report,
                 const ProgressReport& progress) {
    auto movie = OpenForReading(job.movie, report);
    CheckRange(movie->info(), options.range);  // before anything is written
    if (!QDir(job.folder).mkpath(".")) {
        throw CommandError(kExitFailed,
                           "Cannot create the folder \"" + job.folder.toStdString() + "\"");
    }
    ExportPictures(*movie, job.folder, options, progress);
}

int ExportMovies(const std::vector<MovieJob>& jobs, const PictureOptions& options, int workers,
                 Console& console) {
    // Fewer movies than workers: the workers no movie takes write the pictures of the movies
    // that are, shared out evenly.
    PictureOptions each = options;
    each.writers = std::max(1, workers / MovieThreads(workers, static_cast<int>(jobs.size())));
    return ExportMoviesWith(
        jobs, workers, console,
        [&each](const MovieJob& job, const MessageReport& report, const ProgressReport& progress) {
            ExportMovie(job, each, report, progress);
        });
}

int MovieThreads(int workers, int movies) { return std::clamp(workers, 1, std::max(movies, 1)); }

int ExportMoviesWith(const std::vector<MovieJob>& jobs, int workers, Console& console,
                     const MovieExport& exportOne) {
    const int movies = static_cast<int>(jobs.size());
    ExportProgress progress(console, movies);
    // Invariant: a movie index is taken by exactly one worker (next only grows), so each movie
    // is decoded in order by one thread and the workers share nothing but the console and the
    // worst status.
    std::atomic<int> next{0};
    std::atomic<int> worst{kExitOk};
    const auto work = [&] {
        for (int i = next++; i < movies; i = next++) {
            const std::string prefix = movies > 1 ? jobs[i].movie.toStdString() + ": " : "";
            const auto report = [&](const std::string& text) { console.Message(prefix + text); };
            const auto advance = [&](long long done, long long total) {
                progress.Advance(i, done, total);
            };
            // Whatever a movie throws ends that movie only: the worker reports it and goes on
            // with the next, so one bad movie never takes the process or the others down.
            try {
                exportOne(jobs[i], report, advance);
            } catch (...) {
                const Failure failure = CurrentFailure();
                if (!failure.message.empty()) report(failure.message);
                int seen = worst.load();
                while (seen < failure.status &&
                       !worst.compare_exchange_weak(seen, failure.status)) {
                }
            }
            progress.Finish(i);
        }
    };
    const int threads = MovieThreads(workers, movies);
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
    return worst.load();
}

}  // namespace pelmora::cli
