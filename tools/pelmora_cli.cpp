// pelmora-cli: the viewer's movie decoding without a screen.
//
//   pelmora-cli info [--json] FILE
//   pelmora-cli export FILE --out DIR [--frames FIRST-LAST|all] [--no-poster] [--format bmp|png]
//   pelmora-cli verify FILE
//
// Messages that the viewer shows in a box while opening go to standard error, one per line.
// Exit status: 0 success, 1 the movie was refused or a read failed, 2 wrong usage.

#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <optional>
#include <string>

#include "export/bmp_writer.h"
#include "movie/open_movie.h"

namespace {

using namespace pelmora;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

std::unique_ptr<OpenMovie> OpenForReading(const QString& name) {
    return OpenMovie::Open(DiskFile::openReadOnly(name.toStdString()), PrintMessage);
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

// ---- progress ----

// A one-line progress bar on standard error, drawn only when it is a terminal.
class Progress {
public:
    explicit Progress(int total) : total_(total), enabled_(isatty(STDERR_FILENO) && total > 1) {}
    ~Progress() {
        if (enabled_ && drawn_) std::fputs("\r\033[K", stderr);
    }
    void Show(int done) {
        if (!enabled_) return;
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(static_cast<long long>(done) * kWidth / total_);
        std::fprintf(stderr, "\r[%.*s%*s] %d/%d", filled,
                     "########################################", kWidth - filled, "", done,
                     total_);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    int total_;
    bool enabled_;
    bool drawn_ = false;
};

// ---- export ----

struct FrameRange {
    int first = 0;
    int last = -1;  // -1: up to the last frame
};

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

enum class PictureFormat { Bmp, Png };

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
        throw IoError("Write error in \"" + path.toStdString() + "\": " +
                      writer.errorString().toStdString());
    }
}

QString FramePath(const QDir& out, int n, PictureFormat format) {
    return out.filePath(QString("frame-%1.%2")
                            .arg(n, 5, 10, QChar('0'))
                            .arg(format == PictureFormat::Bmp ? "bmp" : "png"));
}

int Export(OpenMovie& movie, const QDir& out, FrameRange range, bool poster,
           PictureFormat format) {
    const MovieInfo& info = movie.info();
    const int last = range.last < 0 ? info.LastFrame : std::min(range.last, info.LastFrame);
    if (poster) {
        movie.source().ReadPoster();
        WritePicture(movie, out.filePath(format == PictureFormat::Bmp ? "poster.bmp"
                                                                        : "poster.png"),
                     format);
    }
    // Frames are decoded in ascending order from frame 0, so that the reference chain of a
    // compressed movie is whole whatever frame the range starts at.
    if (info.CompressMode != 0 && range.first > 0) {
        movie.source().DecodeRange(0, std::min(range.first, last + 1) - 1);
    }
    Progress progress(last - range.first + 1);
    for (int n = range.first; n <= last; ++n) {
        movie.source().ReadFrame(n);
        WritePicture(movie, FramePath(out, n, format), format);
        progress.Show(n - range.first + 1);
    }
    return kExitOk;
}

// ---- verify ----

int Verify(OpenMovie& movie) {
    const MovieInfo& info = movie.info();
    movie.source().ReadPoster();
    Progress progress(info.LastFrame + 1);
    for (int n = 0; n <= info.LastFrame; ++n) {
        movie.source().ReadFrame(n);
        progress.Show(n + 1);
    }
    std::printf("OK: poster and %d frames decoded\n", info.LastFrame + 1);
    return kExitOk;
}

int Run(QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Describes, verifies and exports VDT, SVD and XVD movies.\n\n"
        "Commands:\n"
        "  info FILE      print the movie's description as key: value lines\n"
        "  export FILE    write the poster and frames as BMP or PNG pictures\n"
        "  verify FILE    decode every frame in order and report problems");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("command", "info, export or verify");
    parser.addPositionalArgument("file", "the movie file");
    const QCommandLineOption json("json", "info: print one JSON object.");
    const QCommandLineOption out("out", "export: the folder to write into.", "dir");
    const QCommandLineOption frames("frames", "export: FIRST-LAST or all (default all).",
                                    "range", "all");
    const QCommandLineOption noPoster("no-poster", "export: do not write poster.bmp.");
    const QCommandLineOption format("format", "export: bmp (default) or png.", "format", "bmp");
    parser.addOptions({json, out, frames, noPoster, format});
    if (!parser.parse(app.arguments())) return Usage(parser, parser.errorText());
    if (parser.isSet(help)) parser.showHelp(kExitOk);
    if (parser.isSet(version)) parser.showVersion();

    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 2) return Usage(parser, "expected a command and a file");
    const QString command = arguments[0];
    const QString movieName = arguments[1];

    if (command == "info") {
        auto movie = OpenForReading(movieName);
        return movie ? PrintInfo(*movie, parser.isSet(json)) : kExitFailed;
    }
    if (command == "verify") {
        auto movie = OpenForReading(movieName);
        return movie ? Verify(*movie) : kExitFailed;
    }
    if (command == "export") {
        if (!parser.isSet(out)) return Usage(parser, "export needs --out DIR");
        const auto range = ParseFrames(parser.value(frames));
        if (!range) return Usage(parser, "--frames takes FIRST-LAST or all");
        const QString formatName = parser.value(format).toLower();
        if (formatName != "bmp" && formatName != "png") {
            return Usage(parser, "--format takes bmp or png");
        }
        QDir folder(parser.value(out));
        if (!folder.mkpath(".")) {
            PrintMessage("Cannot create the folder \"" + parser.value(out).toStdString() + "\"");
            return kExitFailed;
        }
        auto movie = OpenForReading(movieName);
        if (!movie) return kExitFailed;
        return Export(*movie, folder, *range, !parser.isSet(noPoster),
                      formatName == "bmp" ? PictureFormat::Bmp : PictureFormat::Png);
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
