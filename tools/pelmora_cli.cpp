// pelmora-cli: the viewer's movie decoding without a screen.
//
//   pelmora-cli info [--json] FILE
//   pelmora-cli export FILE... --out DIR [--frames FIRST-LAST|all] [--no-poster]
//                      [--format bmp|png] [--jobs N]
//   pelmora-cli export FILE --ffmpeg OUTPUT [--frames FIRST-LAST|all] [--codec lossless|h264]
//   pelmora-cli verify FILE
//   pelmora-cli thumbnail FILE OUT.png [--size N]
//   pelmora-cli encode INPUT... --out MOVIE [--format vdt|svd|xvd] [--codes packed|unpacked|none]
//                      [--rate N[/D]] [--aspect 1|1.25] [--poster FRAME] [--keyframes N]
//                      [--dither none|ordered|fs] [--scale]
//
// Messages that the viewer shows in a box while opening go to standard error, one per line
// (with several movies, each after the movie's name).
// Exit status: 0 success, 1 a movie was refused or a read, a write or ffmpeg failed,
// 2 wrong usage.

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_error.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/encode_command.h"
#include "cli/frame_export.h"
#include "cli/thumbnail.h"
#include "cli/video_export.h"
#include "session/movie_session.h"

namespace {

using namespace pelmora;
using namespace pelmora::cli;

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
std::unique_ptr<MovieSession> OpenForReading(const QString& name, Console& console) {
    // Every command walks the movie forward only: checkpoints would never be used.
    auto movie =
        MovieSession::OpenWithPoster(DiskFile::openReadOnly(name.toStdString()),
                                     [&](const std::string& text) { console.Message(text); },
                                     kForwardOnly);
    if (!movie) throw CommandError(kExitFailed, "");
    return movie;
}

// ---- info ----

void PrintInfo(const MovieSession& movie, bool json) {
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

void Verify(MovieSession& movie, Console& console) {
    // The open has read the poster.
    const MovieInfo& info = movie.info();
    ExportProgress progress(console, 1);
    for (int n = 0; n <= info.LastFrame; ++n) {
        movie.source().ReadFrame(n);
        progress.Advance(0, n + 1, info.LastFrame + 1);
    }
    std::printf("OK: poster and %d frames decoded\n", info.LastFrame + 1);
}

// ---- export ----

// Returns the exit status: an export of several movies goes on past a failing one.
int RunExport(const CommandLine& line, Console& console) {
    if (!line.video.isEmpty()) {
        auto movie = OpenForReading(line.movies[0], console);
        ExportVideo(*movie, line.range, line.codec, line.video.toStdString(), console);
        return kExitOk;
    }
    // Each movie makes its folder once its range is known to hold frames.
    const std::vector<MovieJob> jobs = PlanFolders(line.movies, line.out);
    return ExportMovies(jobs, line.pictures, line.jobs, console);
}

// Runs the command the arguments name and returns the exit status; every failure throws.
int Run(const QStringList& arguments) {
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.kind) {
        case CommandKind::Help:
            std::fputs(qPrintable(line.helpText), stdout);
            FinishStandardOutput();
            return kExitOk;
        case CommandKind::Version:
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            FinishStandardOutput();
            return kExitOk;
        default:
            break;
    }
    Console console(Console::StandardErrorIsTerminal());
    if (line.kind == CommandKind::Encode) {
        RunEncode(line.encode, console);
        FinishStandardOutput();
        return kExitOk;
    }
    auto movie =
        line.kind == CommandKind::Export ? nullptr : OpenForReading(line.movies[0], console);
    switch (line.kind) {
        case CommandKind::Info:
            PrintInfo(*movie, line.json);
            FinishStandardOutput();
            return kExitOk;
        case CommandKind::Verify:
            Verify(*movie, console);
            FinishStandardOutput();
            return kExitOk;
        case CommandKind::Thumbnail:
            WriteThumbnail(*movie, line.thumbnail.toStdString(), line.thumbnailSize);
            return kExitOk;
        default:
            return RunExport(line, console);
    }
}

}  // namespace

int main(int argc, char** argv) {
    FillClosedStandardDescriptors();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("pelmora-cli");
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    try {
        return Run(app.arguments());
    } catch (...) {
        const Failure failure = CurrentFailure();
        if (!failure.message.empty()) std::fprintf(stderr, "%s\n", failure.message.c_str());
        return failure.status;
    }
}
