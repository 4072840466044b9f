// pelmora-cli: the viewer's movie decoding without a screen.
//
//   pelmora-cli info [--json] FILE
//   pelmora-cli export FILE... --out DIR [--frames FIRST-LAST|all] [--no-poster]
//                      [--format bmp|png] [--jobs N]
//   pelmora-cli export FILE --ffmpeg OUTPUT [--frames FIRST-LAST|all] [--codec lossless|h264]
//   pelmora-cli verify FILE
//   pelmora-cli thumbnail FILE OUT.png [--size N]
//
// Messages that the viewer shows in a box while opening go to standard error, one per line
// (with several movies, each after the movie's name).
// Exit status: 0 success, 1 a movie was refused or a read, a write or ffmpeg failed,
// 2 wrong usage.

#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_error.h"
#include "cli/console.h"
#include "cli/frame_export.h"
#include "cli/thumbnail.h"
#include "cli/video_export.h"
#include "session/open_movie.h"

namespace {

using namespace pelmora;
using namespace pelmora::cli;

constexpr int kMaxJobs = 256;

// True when the program started with standard output closed (">&-").
bool standardOutputClosed = false;

// Opens /dev/null on each of the standard descriptors that the program started without, so
// that no file it opens later takes that number: a picture would otherwise receive what is
// printed on standard output. Runs before anything else opens a file.
void FillClosedStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        if (descriptor == STDOUT_FILENO) standardOutputClosed = true;
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

// What a command printed has reached standard output, or the command fails: a report that
// never arrived (a full disk, a closed output) is no success.
void FinishStandardOutput() {
    if (standardOutputClosed) {
        throw CommandError(kExitFailed, "Cannot write to standard output: it is closed");
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        throw CommandError(kExitFailed, std::string("Cannot write to standard output: ") +
                                            (error != 0 ? std::strerror(error) : "write error"));
    }
}

// The movie, opened as the viewer opens it; the open's messages go to standard error. A refused
// movie ends the command (its message is already out).
std::unique_ptr<OpenMovie> OpenForReading(const QString& name, Console& console) {
    auto movie = OpenMovie::Open(DiskFile::openReadOnly(name.toStdString()),
                                 [&](const std::string& text) { console.Message(text); });
    if (!movie) throw CommandError(kExitFailed, "");
    return movie;
}

[[noreturn]] void Usage(const QCommandLineParser& parser, const QString& problem) {
    // The help text ends in a line feed of its own; main adds one to every message.
    throw CommandError(kExitUsage, "pelmora-cli: " + problem.toStdString() + "\n\n" +
                                       parser.helpText().trimmed().toStdString());
}

// ---- info ----

void PrintInfo(const OpenMovie& movie, bool json) {
    const MovieInfo& info = movie.info();
    const char* format = FormatName(info.FormatCode);
    if (json) {
        std::printf(
            "{\"Format\": \"%s\", \"FormatCode\": %d, \"FrameWidth\": %d, \"FrameHeight\": %d, "
            "\"LastFrame\": %d, \"PixelAspect\": %.2f, \"CompressMode\": %d, "
            "\"FrameTime\": %.6f, \"FrameGap\": %d, \"PosterOffset\": %lld, \"Frames\": %d}\n",
            format, info.FormatCode, info.FrameWidth, info.FrameHeight, info.LastFrame,
            info.PixelAspect, info.CompressMode, info.FrameTime, info.FrameGap,
            static_cast<long long>(info.PosterOffset), info.LastFrame + 1);
        return;
    }
    std::printf("Format: %s\n", format);
    std::printf("FormatCode: %d\n", info.FormatCode);
    std::printf("FrameWidth: %d\n", info.FrameWidth);
    std::printf("FrameHeight: %d\n", info.FrameHeight);
    std::printf("LastFrame: %d\n", info.LastFrame);
    std::printf("PixelAspect: %.2f\n", info.PixelAspect);
    std::printf("CompressMode: %d\n", info.CompressMode);
    std::printf("FrameTime: %.6f\n", info.FrameTime);
    std::printf("FrameGap: %d\n", info.FrameGap);
    std::printf("PosterOffset: %lld\n", static_cast<long long>(info.PosterOffset));
    std::printf("Frames: %d\n", info.LastFrame + 1);
}

// ---- verify ----

void Verify(OpenMovie& movie, Console& console) {
    const MovieInfo& info = movie.info();
    movie.source().ReadPoster();
    ExportProgress progress(console, 1);
    for (int n = 0; n <= info.LastFrame; ++n) {
        movie.source().ReadFrame(n);
        progress.Advance(0, n + 1, info.LastFrame + 1);
    }
    std::printf("OK: poster and %d frames decoded\n", info.LastFrame + 1);
}

// ---- export ----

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

// The folder of each movie: out itself for one movie, out/<file name without its extension>
// for several. Two movies that would share a folder are wrong usage.
std::vector<MovieJob> PlanFolders(const QStringList& movies, const QString& out) {
    std::vector<MovieJob> jobs;
    if (movies.size() == 1) return {MovieJob{movies[0], out}};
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
                                               QDir(out).filePath(name).toStdString() + "\"");
        }
        jobs.push_back({movie, QDir(out).filePath(name)});
    }
    return jobs;
}

struct ExportCommand {
    QStringList movies;
    FrameRange range;
    // Pictures
    QString out;
    PictureOptions pictures;
    int jobs = 1;
    // Video
    QString video;
    VideoCodec codec = VideoCodec::Lossless;
};

// Returns the exit status: an export of several movies goes on past a failing one.
int RunExport(const ExportCommand& command, Console& console) {
    if (!command.video.isEmpty()) {
        auto movie = OpenForReading(command.movies[0], console);
        ExportVideo(*movie, command.range, command.codec, command.video.toStdString(), console);
        return kExitOk;
    }
    // Each movie makes its folder once its range is known to hold frames.
    const std::vector<MovieJob> jobs = PlanFolders(command.movies, command.out);
    return ExportMovies(jobs, command.pictures, command.jobs, console);
}

// Runs the command the arguments name and returns the exit status; every failure throws.
int Run(QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Describes, verifies and exports VDT, SVD and XVD movies.\n\n"
        "Commands:\n"
        "  info FILE         print the movie's description as key: value lines\n"
        "  export FILE...    write the poster and frames as BMP or PNG pictures (--out), into\n"
        "                    DIR/<movie name>/ when there are several movies; or make a video\n"
        "                    of one movie with ffmpeg (--ffmpeg)\n"
        "  verify FILE       decode every frame in order and report problems\n"
        "  thumbnail FILE OUT\n"
        "                    write the poster as the PNG picture OUT, the pixel aspect applied,\n"
        "                    scaled down to fit --size");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("command", "info, export, verify or thumbnail");
    parser.addPositionalArgument("file", "the movie file (export: one or more)", "file...");
    const QCommandLineOption json("json", "info: print one JSON object.");
    const QCommandLineOption out("out", "export: the folder to write the pictures into.", "dir");
    const QCommandLineOption frames("frames", "export: FIRST-LAST or all (default all).", "range",
                                    "all");
    const QCommandLineOption noPoster("no-poster", "export: do not write poster.bmp.");
    const QCommandLineOption format("format", "export: bmp (default) or png.", "format", "bmp");
    const QCommandLineOption jobs(
        "jobs", "export: movies exported at the same time, 1 to 256 (default 1).", "n", "1");
    const QCommandLineOption ffmpeg(
        "ffmpeg",
        "export: make the video file output from one movie with ffmpeg, at the movie's frame "
        "rate and pixel aspect, instead of pictures.",
        "output");
    const QCommandLineOption codec(
        "codec",
        "export --ffmpeg: lossless (default; FFV1, or RGB H.264 for .mp4/.m4v/.mov) or h264.",
        "codec", "lossless");
    const QCommandLineOption size(
        "size", "thumbnail: the largest width and height in pixels (default 256).", "n",
        QString::number(kDefaultThumbnailSize));
    parser.addOptions({json, out, frames, noPoster, format, jobs, ffmpeg, codec, size});
    if (!parser.parse(app.arguments())) Usage(parser, parser.errorText());
    if (parser.isSet(help)) parser.showHelp(kExitOk);
    if (parser.isSet(version)) parser.showVersion();

    QStringList arguments = parser.positionalArguments();
    if (arguments.size() < 2) Usage(parser, "expected a command and a file");
    const QString command = arguments.takeFirst();
    Console console(Console::StandardErrorIsTerminal());

    if (command == "info" || command == "verify") {
        if (arguments.size() != 1) Usage(parser, command + " takes one file");
        auto movie = OpenForReading(arguments[0], console);
        if (command == "info") {
            PrintInfo(*movie, parser.isSet(json));
        } else {
            Verify(*movie, console);
        }
        FinishStandardOutput();
        return kExitOk;
    }
    if (command == "export") {
        ExportCommand request;
        request.movies = arguments;
        const auto range = ParseFrames(parser.value(frames));
        if (!range) Usage(parser, "--frames takes FIRST-LAST or all");
        request.range = *range;
        if (parser.isSet(ffmpeg) == parser.isSet(out)) {
            Usage(parser, "export needs either --out DIR or --ffmpeg OUTPUT");
        }
        if (parser.isSet(ffmpeg)) {
            if (request.movies.size() != 1) Usage(parser, "--ffmpeg takes one movie");
            if (parser.isSet(format) || parser.isSet(noPoster)) {
                Usage(parser, "--format and --no-poster are for pictures (--out)");
            }
            const QString codecName = parser.value(codec).toLower();
            if (codecName != "lossless" && codecName != "h264") {
                Usage(parser, "--codec takes lossless or h264");
            }
            request.video = parser.value(ffmpeg);
            if (request.video.isEmpty()) Usage(parser, "--ffmpeg needs a file name");
            request.codec = codecName == "h264" ? VideoCodec::H264 : VideoCodec::Lossless;
            return RunExport(request, console);
        }
        if (parser.isSet(codec)) Usage(parser, "--codec is for videos (--ffmpeg)");
        const QString formatName = parser.value(format).toLower();
        if (formatName != "bmp" && formatName != "png") {
            Usage(parser, "--format takes bmp or png");
        }
        bool jobsOk = false;
        request.jobs = parser.value(jobs).toInt(&jobsOk);
        if (!jobsOk || request.jobs < 1 || request.jobs > kMaxJobs) {
            Usage(parser, "--jobs takes a number from 1 to 256");
        }
        request.out = parser.value(out);
        request.pictures.range = *range;
        request.pictures.poster = !parser.isSet(noPoster);
        request.pictures.format = formatName == "bmp" ? PictureFormat::Bmp : PictureFormat::Png;
        return RunExport(request, console);
    }
    if (command == "thumbnail") {
        if (arguments.size() != 2) Usage(parser, "thumbnail takes a movie and a PNG file");
        bool sizeOk = false;
        const int box = parser.value(size).toInt(&sizeOk);
        if (!sizeOk || box < 1) Usage(parser, "--size takes a number of pixels from 1 up");
        auto movie = OpenForReading(arguments[0], console);
        WriteThumbnail(*movie, arguments[1].toStdString(), box);
        return kExitOk;
    }
    Usage(parser, "unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    FillClosedStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("pelmora-cli");
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    try {
        return Run(app);
    } catch (...) {
        const Failure failure = CurrentFailure();
        if (!failure.message.empty()) std::fprintf(stderr, "%s\n", failure.message.c_str());
        return failure.status;
    }
}
