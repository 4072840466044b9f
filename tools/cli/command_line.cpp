/*
 * Turns the program's arguments into a CommandLine and works out the folders an export writes to.
 * ParseCommandLine declares the options of all commands in a single parser, so it has to sort out
 * afterwards which of them fit the command given; for encode it passes the values on to
 * ParseEncodeRequest. Wrong usage ends in a thrown CommandError, so a returned result has passed
 * the checks of its command. ParseFrames and PlanFolders keep no state and can be called on their
 * own; PlanFolders is a later step that ParseCommandLine does not take itself.
 */
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <map>

#include "cli/command_error.h"
#include "cli/encode_input.h"
#include "cli/thumbnail.h"

namespace pelmora::cli {

namespace {

// The limit for --jobs. The help text and the error message in ParseCommandLine both spell out 256
// and must be changed with it.
constexpr int kMaxJobs = 256;

// Ends parsing with the problem, a blank line and the help text. Callers rely on it not returning:
// they use the values they have just checked without another test, and ParseCommandLine ends in a
// call to it.
[[noreturn]] void Usage(const QCommandLineParser& parser, const QString& problem) {
    // The help text ends in a line feed of its own; main adds one to every message.
    throw CommandError(kExitUsage, "pelmora-cli: " + problem.toStdString() + "\n\n" +
                                       parser.helpText().trimmed().toStdString());
}

// The encode options, in this order: out, format, codes, rate, aspect, poster, keyframes,
// dither, scale.
EncodeRequest ParseEncodeRequest(const QCommandLineParser& parser, const QStringList& inputs,
                                 const std::vector<QCommandLineOption>& options) {
    // The options are told apart by position alone, so the list built in ParseCommandLine must
    // hold these nine in this order. Two swapped entries would still compile and put values into
    // the wrong fields.
    const QCommandLineOption& out = options[0];
    const QCommandLineOption& format = options[1];
    const QCommandLineOption& codes = options[2];
    const QCommandLineOption& rate = options[3];
    const QCommandLineOption& aspect = options[4];
    const QCommandLineOption& poster = options[5];
    const QCommandLineOption& keyframes = options[6];
    const QCommandLineOption& dither = options[7];
    const QCommandLineOption& scale = options[8];

    EncodeRequest request;
    for (const QString& input : inputs) request.inputs.push_back(input.toStdString());
    // Refuses both a missing --out and one with an empty value.
    if (!parser.isSet(out) || parser.value(out).isEmpty()) {
        Usage(parser, "encode needs --out MOVIE");
    }
    request.out = parser.value(out).toStdString();
    if (parser.isSet(format)) {
        const QString name = parser.value(format).toLower();
        if (name == "vdt") {
            request.container = write::Container::Vdt;
        } else if (name == "svd") {
            request.container = write::Container::Svd;
        } else if (name != "xvd") {
            // "xvd" is accepted without an assignment: the container stays as EncodeRequest
            // constructs it, which is also what happens without --format. A change of that default
            // would have to add a branch for xvd here.
            Usage(parser, "encode --format takes vdt, svd or xvd");
        }
    }
    // Without --codes, storage keeps the state it was constructed with.
    if (parser.isSet(codes)) {
        const QString name = parser.value(codes).toLower();
        if (name == "packed") {
            request.storage = write::FrameStorage::Packed;
        } else if (name == "unpacked") {
            request.storage = write::FrameStorage::Unpacked;
        } else if (name == "none") {
            request.storage = write::FrameStorage::Raw;
        } else {
            Usage(parser, "--codes takes packed, unpacked or none");
        }
    }
    if (parser.isSet(rate)) {
        request.rate = ParseRate(parser.value(rate).toStdString());
        // The optional is empty when ParseRate cannot read the text.
        if (!request.rate) Usage(parser, "--rate takes N or N/D, positive whole numbers");
    }
    if (parser.isSet(aspect)) {
        // Compared as text, so only these three spellings pass.
        const QString value = parser.value(aspect);
        if (value == "1" || value == "1.0") {
            request.aspect = write::PixelAspect::Square;
        } else if (value == "1.25") {
            request.aspect = write::PixelAspect::Wide;
        } else {
            Usage(parser, "--aspect takes 1 or 1.25");
        }
    }
    // Shared by --poster and --keyframes. toInt clears ok for text that is no whole number or does
    // not fit an int, and the second test refuses negative numbers; 0 is allowed for both.
    const auto wholeNumber = [&](const QCommandLineOption& option, const char* problem) {
        bool ok = false;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < 0) Usage(parser, problem);
        return value;
    };
    if (parser.isSet(poster)) {
        request.posterFrame = wholeNumber(poster, "--poster takes a frame number from 0");
    }
    if (parser.isSet(keyframes)) {
        request.keyframeInterval = wholeNumber(keyframes, "--keyframes takes a number from 0");
    }
    if (parser.isSet(dither)) {
        const QString name = parser.value(dither).toLower();
        if (name == "ordered") {
            request.dither = write::Dither::Ordered;
        } else if (name == "fs") {
            // The remaining word, "none", leaves dither as constructed, the same way "xvd" does
            // for the container.
            request.dither = write::Dither::ErrorDiffusion;
        } else if (name != "none") {
            Usage(parser, "--dither takes none, ordered or fs");
        }
    }
    request.scale = parser.isSet(scale);
    // Options that no input could make work together are wrong usage too.
    const std::string problem = EncodeOptionProblem(request);
    if (!problem.empty()) Usage(parser, QString::fromStdString(problem));
    return request;
}

}  // namespace

// "all" gives a FrameRange as constructed, "3-7" gives 3 and 7, and "5-5" is a single frame. The
// result is empty for "7-3", for "5" and for text without numbers. Whether the movie has that many
// frames is not checked here.
std::optional<FrameRange> ParseFrames(const QString& text) {
    if (text == "all") return FrameRange{};
    const QStringList parts = text.split('-');
    // A minus sign counts as a separator, so negative numbers do not get through: "-5" splits into
    // an empty part and "5", and the empty part fails to parse, while "1--2" has three parts.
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
namespace {

// A folder name as the file system reads it. Qt reads a path that starts with a colon as one of
// the program's built-in resources, so such a relative path gets "./" in front.
QString FileSystemPath(const QString& path) {
    // ":a" becomes "./:a", which names the same entry of the current folder; other paths are
    // returned as they are.
    return path.startsWith(QLatin1Char(':')) ? QStringLiteral("./") + path : path;
}

// out/name, put together as text: QDir::filePath would take a name that starts with a colon
// for a resource path and return it alone, outside out.
QString FolderIn(const QString& out, const QString& name) {
    // With no folder given, the name alone is relative to the current folder; a leading "/" would
    // move it to the root.
    if (out.isEmpty()) return FileSystemPath(name);
    // "pics" and "pics/" both give "pics/clip" for the name "clip". The colon check runs on the
    // joined path, since there only a colon at the start of out matters.
    return FileSystemPath(out.endsWith(QLatin1Char('/')) ? out + name
                                                        : out + QLatin1Char('/') + name);
}

}  // namespace

// Only works out names and creates nothing on disk. The jobs come back in the order of the movies,
// and a clash throws before any job is returned.
std::vector<MovieJob> PlanFolders(const QStringList& movies, const QString& out) {
    std::vector<MovieJob> jobs;
    // A single movie needs no folder of its own name, so out is used directly. An empty list
    // passes this line and gives an empty result.
    if (movies.size() == 1) return {MovieJob{movies[0], FileSystemPath(out)}};
    std::map<QString, QString> taken;  // folder name -> the movie that has it
    for (const QString& movie : movies) {
        const QFileInfo file(movie);
        // Only the last extension is cut: "clip.part1.xvd" gives "clip.part1". For a name such as
        // ".xvd" nothing would be left, and the movie would land in out itself, so the whole file
        // name is used.
        const QString name =
            file.completeBaseName().isEmpty() ? file.fileName() : file.completeBaseName();
        // emplace does not replace an existing entry but returns it, so on a clash where->second
        // is the earlier movie, which the message names first. "a/clip.xvd" and "b/clip.svd" clash
        // this way, as both give "clip".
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

// Expects the program's name as the first argument, as QCommandLineParser does. Help and version
// are settled first, then the command word picks a branch that checks its own options, fills the
// fields it needs and returns.
CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Describes, verifies, exports and makes VDT, SVD and XVD movies.\n\n"
        "Commands:\n"
        "  info FILE         print the movie's description as key: value lines\n"
        "  export FILE...    write the poster and frames as BMP or PNG pictures (--out), into\n"
        "                    DIR/<movie name>/ when there are several movies; or make a video\n"
        "                    of one movie with ffmpeg (--ffmpeg)\n"
        "  verify FILE       decode every frame in order and report problems\n"
        "  thumbnail FILE OUT\n"
        "                    write the poster as the PNG picture OUT, the pixel aspect applied,\n"
        "                    scaled down to fit --size\n"
        "  encode INPUT...   make a movie (--out) of a video that ffmpeg reads, of a folder of\n"
        "                    BMP and PNG pictures (poster.png or poster.bmp in it is the\n"
        "                    poster) or of the pictures given");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument("command", "info, export, verify, thumbnail or encode");
    parser.addPositionalArgument(
        "file", "the movie file (export: one or more; encode: the video, folder or pictures)",
        "file...");
    const QCommandLineOption json("json", "info: print one JSON object.");
    const QCommandLineOption out(
        "out", "export: the folder to write the pictures into; encode: the movie to write.",
        "path");
    // The last argument is a default: value() returns "all" when the option is missing, while
    // isSet() stays false. The code below relies on both for frames, jobs, codec and size.
    const QCommandLineOption frames("frames", "export: FIRST-LAST or all (default all).", "range",
                                    "all");
    const QCommandLineOption noPoster("no-poster", "export: do not write poster.bmp.");
    const QCommandLineOption format(
        "format", "export: bmp (default) or png; encode: vdt, svd or xvd (default).", "format");
    const QCommandLineOption jobs(
        "jobs",
        "export: threads, 1 to 256 (default 1): movies exported at the same time, and "
        "the pictures of fewer movies than threads written in parallel.",
        "n", "1");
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
    const QCommandLineOption codes(
        "codes",
        "encode: packed (default for XVD), unpacked, or none for raw frames (VDT and SVD hold "
        "raw frames only).",
        "codes");
    const QCommandLineOption rate(
        "rate", "encode: frames a second, N or N/D (default: the video's own, 30 for pictures).",
        "rate");
    const QCommandLineOption aspect(
        "aspect", "encode: pixel aspect 1 or 1.25 (XVD; VDT pixels are 1.25, SVD pixels 1).",
        "aspect");
    const QCommandLineOption poster("poster", "encode: the frame shown as poster (default 0).",
                                    "frame");
    const QCommandLineOption keyframes(
        "keyframes",
        "encode: every N-th compressed frame is encoded without the frame before it (default "
        "256; 0: the first frame only).",
        "n");
    const QCommandLineOption dither(
        "dither", "encode: none (default), ordered or fs (Floyd-Steinberg error diffusion).",
        "dither");
    const QCommandLineOption scale(
        "scale", "encode: fit pictures of a size the movie cannot hold instead of refusing them.");
    // The parser accepts each of these with any command. The out and format options serve export
    // as well as encode, so what they mean is settled only in the branch of the command.
    parser.addOptions({json, out, frames, noPoster, format, jobs, ffmpeg, codec, size, codes, rate,
                       aspect, poster, keyframes, dither, scale});
    // Leaves out the two options shared with export. A new encode option belongs in this list, in
    // the one handed to ParseEncodeRequest and among the reads there.
    const std::vector<QCommandLineOption> encodeOnly = {codes,     rate,   aspect, poster,
                                                        keyframes, dither, scale};
    // parse() only reports failure, whereas process() would print a message and exit by itself,
    // and the error would not reach the caller as a CommandError.
    if (!parser.parse(arguments)) Usage(parser, parser.errorText());
    CommandLine line;
    // Comes before the count of positional arguments, so that --help works without a command. The
    // kind is left as CommandLine constructs it.
    if (parser.isSet(help)) {
        line.helpText = parser.helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.kind = CommandKind::Version;
        return line;
    }

    QStringList positional = parser.positionalArguments();
    // Each command needs at least one argument after its name, and takeFirst below needs a list
    // that is not empty.
    if (positional.size() < 2) Usage(parser, "expected a command and a file");
    const QString command = positional.takeFirst();
    // The command word has been taken off, so this holds only what follows it.
    line.movies = positional;

    if (command == "info" || command == "verify") {
        if (positional.size() != 1) Usage(parser, command + " takes one file");
        line.kind = command == "info" ? CommandKind::Info : CommandKind::Verify;
        line.json = parser.isSet(json);
        return line;
    }
    if (command == "encode") {
        // The parser itself would let these through, so they are refused by name rather than
        // silently ignored.
        for (const QCommandLineOption& option :
             {json, frames, noPoster, jobs, ffmpeg, codec, size}) {
            if (parser.isSet(option)) {
                Usage(parser, "--" + option.names().first() + " is not an option of encode");
            }
        }
        line.kind = CommandKind::Encode;
        // The order of this list is the contract with ParseEncodeRequest, which reads it by index.
        line.encode = ParseEncodeRequest(
            parser, positional,
            {out, format, codes, rate, aspect, poster, keyframes, dither, scale});
        return line;
    }
    // Encode has returned above, so for the commands handled below these options are out of place.
    for (const QCommandLineOption& option : encodeOnly) {
        if (parser.isSet(option))
            Usage(parser, "--" + option.names().first() + " is an option of encode");
    }
    if (command == "export") {
        line.kind = CommandKind::Export;
        // Parses without --frames too, through the default "all".
        const auto range = ParseFrames(parser.value(frames));
        if (!range) Usage(parser, "--frames takes FIRST-LAST or all");
        line.range = *range;
        // True when both or neither are given; one of the two has to choose between a video and
        // pictures.
        if (parser.isSet(ffmpeg) == parser.isSet(out)) {
            Usage(parser, "export needs either --out DIR or --ffmpeg OUTPUT");
        }
        if (parser.isSet(ffmpeg)) {
            if (line.movies.size() != 1) Usage(parser, "--ffmpeg takes one movie");
            if (parser.isSet(format) || parser.isSet(noPoster)) {
                Usage(parser, "--format and --no-poster are for pictures (--out)");
            }
            const QString codecName = parser.value(codec).toLower();
            if (codecName != "lossless" && codecName != "h264") {
                Usage(parser, "--codec takes lossless or h264");
            }
            line.video = parser.value(ffmpeg);
            if (line.video.isEmpty()) Usage(parser, "--ffmpeg needs a file name");
            // Only the two names checked above can arrive here, so whatever is not h264 is
            // lossless.
            line.codec = codecName == "h264" ? VideoCodec::H264 : VideoCodec::Lossless;
            return line;
        }
        // Tests isSet because the value is "lossless" even when the option was not given.
        if (parser.isSet(codec)) Usage(parser, "--codec is for videos (--ffmpeg)");
        const QString formatName = parser.isSet(format) ? parser.value(format).toLower() : "bmp";
        if (formatName != "bmp" && formatName != "png") {
            Usage(parser, "--format takes bmp or png");
        }
        bool jobsOk = false;
        // Missing, the option reads as "1". Text that is no number clears jobsOk, and the limits
        // refuse 0 and 257.
        line.jobs = parser.value(jobs).toInt(&jobsOk);
        if (!jobsOk || line.jobs < 1 || line.jobs > kMaxJobs) {
            Usage(parser, "--jobs takes a number from 1 to 256");
        }
        line.out = parser.value(out);
        // The range is stored a second time so that the picture options are complete on their own.
        line.pictures.range = *range;
        line.pictures.poster = !parser.isSet(noPoster);
        line.pictures.format = formatName == "bmp" ? PictureFormat::Bmp : PictureFormat::Png;
        return line;
    }
    if (command == "thumbnail") {
        // The first is the movie to read, the second the PNG file to write.
        if (positional.size() != 2) Usage(parser, "thumbnail takes a movie and a PNG file");
        bool sizeOk = false;
        // Without --size this reads the text of kDefaultThumbnailSize, the declared default.
        line.thumbnailSize = parser.value(size).toInt(&sizeOk);
        if (!sizeOk || line.thumbnailSize < 1) {
            Usage(parser, "--size takes a number of pixels from 1 up");
        }
        line.kind = CommandKind::Thumbnail;
        // Replaces the list set earlier, which also held the output file.
        line.movies = {positional[0]};
        line.thumbnail = positional[1];
        return line;
    }
    // Reached when no branch above has returned, which leaves only a command word that none of
    // them knows.
    Usage(parser, "unknown command \"" + command + "\"");
}

}  // namespace pelmora::cli
