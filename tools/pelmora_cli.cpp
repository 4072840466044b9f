// pelmora-cli: the viewer's movie decoding without a screen.
//
//   pelmora-cli info [--json] FILE
//   pelmora-cli export FILE... --out DIR [--frames FIRST-LAST|all] [--no-poster]
//                      [--format bmp|png] [--jobs N]
//   pelmora-cli export FILE --ffmpeg OUTPUT [--frames FIRST-LAST|all] [--codec lossless|h264]
//   pelmora-cli verify FILE
//
// Messages that the viewer shows in a box while opening go to standard error, one per line
// (with several movies, each after the movie's name).
// Exit status: 0 success, 1 a movie was refused or a read, a write or ffmpeg failed,
// 2 wrong usage.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/frame_export.h"
#include "cli/video_export.h"
#include "movie/open_movie.h"

namespace {

using namespace pelmora;
using namespace pelmora::cli;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr int kMaxJobs = 256;

void PrintMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::unique_ptr<OpenMovie> OpenForReading(const QString& name, Console& console) {
    return OpenMovie::Open(DiskFile::openReadOnly(name.toStdString()),
                           [&](const std::string& text) { console.Message(text); });
}

int Usage(const QCommandLineParser& parser, const QString& problem) {
    std::fprintf(stderr, "pelmora-cli: %s\n\n%s", qPrintable(problem),
                 qPrintable(parser.helpText()));
    return kExitUsage;
}

// ---- info ----

int PrintInfo(const OpenMovie& movie, bool json) {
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
        return kExitOk;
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
    return kExitOk;
}

// ---- verify ----

int Verify(OpenMovie& movie, Console& console) {
    const MovieInfo& info = movie.info();
    movie.source().ReadPoster();
    ExportProgress progress(console, 1);
    for (int n = 0; n <= info.LastFrame; ++n) {
        movie.source().ReadFrame(n);
        progress.Advance(0, n + 1, info.LastFrame + 1);
    }
    std::printf("OK: poster and %d frames decoded\n", info.LastFrame + 1);
    return kExitOk;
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
// for several. Empty when two movies would share a folder; clash names them.
std::vector<MovieJob> PlanFolders(const QStringList& movies, const QString& out, QString& clash) {
    std::vector<MovieJob> jobs;
    if (movies.size() == 1) return {MovieJob{movies[0], out}};
    std::map<QString, QString> taken;  // folder name -> the movie that has it
    for (const QString& movie : movies) {
        const QFileInfo file(movie);
        const QString name =
            file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        const auto [where, fresh] = taken.emplace(name, movie);
        if (!fresh) {
            clash = "\"" + where->second + "\" and \"" + movie + "\" would both export into \"" +
                    QDir(out).filePath(name) + "\"";
            return {};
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

int RunExport(const ExportCommand& command, Console& console) {
    if (!command.video.isEmpty()) {
        auto movie = OpenForReading(command.movies[0], console);
        if (!movie) return kExitFailed;
        return ExportVideo(*movie, command.range, command.codec, command.video.toStdString(),
                           console);
    }
    QString clash;
    const std::vector<MovieJob> jobs = PlanFolders(command.movies, command.out, clash);
    if (jobs.empty()) {
        console.Message("pelmora-cli: " + clash.toStdString());
        return kExitUsage;
    }
    if (!QDir(command.out).mkpath(".")) {
        console.Message("Cannot create the folder \"" + command.out.toStdString() + "\"");
        return kExitFailed;
    }
    return ExportMovies(jobs, command.pictures, command.jobs, console);
}

int Run(QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Describes, verifies and exports VDT, SVD and XVD movies.\n\n"
        "Commands:\n"
        "  info FILE         print the movie's description as key: value lines\n"
        "  export FILE...    write the poster and frames as BMP or PNG pictures (--out), into\n"
        "                    DIR/<movie name>/ when there are several movies; or make a video\n"
        "                    of one movie with ffmpeg (--ffmpeg)\n"
        "  verify FILE       decode every frame in order and report problems");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("command", "info, export or verify");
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
    parser.addOptions({json, out, frames, noPoster, format, jobs, ffmpeg, codec});
    if (!parser.parse(app.arguments())) return Usage(parser, parser.errorText());
    if (parser.isSet(help)) parser.showHelp(kExitOk);
    if (parser.isSet(version)) parser.showVersion();

    QStringList arguments = parser.positionalArguments();
    if (arguments.size() < 2) return Usage(parser, "expected a command and a file");
    const QString command = arguments.takeFirst();
    Console console(Console::StandardErrorIsTerminal());

    if (command == "info" || command == "verify") {
        if (arguments.size() != 1) return Usage(parser, command + " takes one file");
        auto movie = OpenForReading(arguments[0], console);
        if (!movie) return kExitFailed;
        return command == "info" ? PrintInfo(*movie, parser.isSet(json)) : Verify(*movie, console);
    }
    if (command == "export") {
        ExportCommand request;
        request.movies = arguments;
        const auto range = ParseFrames(parser.value(frames));
        if (!range) return Usage(parser, "--frames takes FIRST-LAST or all");
        request.range = *range;
        if (parser.isSet(ffmpeg) == parser.isSet(out)) {
            return Usage(parser, "export needs either --out DIR or --ffmpeg OUTPUT");
        }
        if (parser.isSet(ffmpeg)) {
            if (request.movies.size() != 1) return Usage(parser, "--ffmpeg takes one movie");
            if (parser.isSet(format) || parser.isSet(noPoster)) {
                return Usage(parser, "--format and --no-poster are for pictures (--out)");
            }
            const QString codecName = parser.value(codec).toLower();
            if (codecName != "lossless" && codecName != "h264") {
                return Usage(parser, "--codec takes lossless or h264");
            }
            request.video = parser.value(ffmpeg);
            if (request.video.isEmpty()) return Usage(parser, "--ffmpeg needs a file name");
            request.codec = codecName == "h264" ? VideoCodec::H264 : VideoCodec::Lossless;
            return RunExport(request, console);
        }
        if (parser.isSet(codec)) return Usage(parser, "--codec is for videos (--ffmpeg)");
        const QString formatName = parser.value(format).toLower();
        if (formatName != "bmp" && formatName != "png") {
            return Usage(parser, "--format takes bmp or png");
        }
        bool jobsOk = false;
        request.jobs = parser.value(jobs).toInt(&jobsOk);
        if (!jobsOk || request.jobs < 1 || request.jobs > kMaxJobs) {
            return Usage(parser, "--jobs takes a number from 1 to 256");
        }
        request.out = parser.value(out);
        request.pictures.range = *range;
        request.pictures.poster = !parser.isSet(noPoster);
        request.pictures.format = formatName == "bmp" ? PictureFormat::Bmp : PictureFormat::Png;
        return RunExport(request, console);
    }
    return Usage(parser, "unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("pelmora-cli");
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    try {
        return Run(app);
    } catch (const IoError& error) {
        PrintMessage(error.what());
        return kExitFailed;
    } catch (const std::bad_alloc&) {
        PrintMessage("Out of memory");
        return kExitFailed;
    }
}
