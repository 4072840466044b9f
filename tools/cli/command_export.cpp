// pelmora-cli export: the poster and frames as pictures, or a video made with ffmpeg.

#include "cli/command_error.h"
#include "cli/command_table.h"
#include "cli/frame_export.h"
#include "cli/video_export.h"
#include "export/picture_formats.h"

namespace pelmora::cli {

namespace {

// The limit for --jobs. The error message is built from it, but the help text in Options spells
// out 256 and has to be changed along with it.
constexpr int kMaxJobs = 256;

// "bmp or png", and with the default marked: "bmp (default) or png".
QString PictureFormatNames(bool markDefault) {
    QString names;
    const auto formats = PictureFormats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // Three names a, b and c give "a, b or c"; two give "a or b". ExportCommand replaces
        // exactly these two separators with "|" for its usage line, so a change here must be made
        // there too.
        if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
        // The length is passed along, so the name need not end in a zero byte.
        names += QString::fromLatin1(formats[i].name.data(),
                                     static_cast<qsizetype>(formats[i].name.size()));
        // The first table entry is called the default, while ParsePictures leaves the format of
        // PictureOptions untouched without --format. The two must stay the same format.
        if (i == 0 && markDefault) names += " (default)";
    }
    return names;
}

// The --ffmpeg half of export. It refuses options that only make sense for pictures, then returns
// a function that holds its own copies of the values and opens the movie only when run.
CommandRun ParseVideo(const CommandArguments& arguments, FrameRange range) {
    if (arguments.files().size() != 1) arguments.Usage("--ffmpeg takes one movie");
    if (arguments.isSet("format") || arguments.isSet("no-poster")) {
        arguments.Usage("--format and --no-poster are for pictures (--out)");
    }
    // Needs no isSet test, because the option declares "lossless" as its default.
    const QString codecName = arguments.value("codec").toLower();
    if (codecName != "lossless" && codecName != "h264") {
        arguments.Usage("--codec takes lossless or h264");
    }
    const std::string video = arguments.value("ffmpeg").toStdString();
    if (video.empty()) arguments.Usage("--ffmpeg needs a file name");
    // Only the two accepted names get this far, so anything but h264 is lossless.
    const VideoCodec codec = codecName == "h264" ? VideoCodec::H264 : VideoCodec::Lossless;
    const QString file = arguments.files()[0];
    return [file, range, codec, video](Console& console) {
        // The movie is held here until ExportVideo, which works on it by reference, has returned.
        const auto movie = OpenForReading(file, console);
        ExportVideo(*movie, range, codec, video, console);
        return kExitOk;
    };
}

// The --out half of export, with the same split as ParseVideo: all checks on the options now, the
// export itself when the returned function runs.
CommandRun ParsePictures(const CommandArguments& arguments, FrameRange range) {
    // Asks whether the option was given, not for its value, since the value has a default.
    if (arguments.isSet("codec")) arguments.Usage("--codec is for videos (--ffmpeg)");
    PictureOptions pictures;
    pictures.range = range;
    pictures.poster = !arguments.isSet("no-poster");
    if (arguments.isSet("format")) {
        // A null result means that no picture format has the name. Without --format the lookup is
        // skipped and the default stays.
        pictures.format = FindPictureFormat(arguments.value("format").toLower().toStdString());
        if (pictures.format == nullptr) {
            arguments.Usage("--format takes " + PictureFormatNames(false));
        }
    }
    bool jobsOk = false;
    // The declared default "1" makes this parse when --jobs is left out. Text that is no number
    // clears jobsOk; 0 and 257 parse but fall outside the range.
    const int jobs = arguments.value("jobs").toInt(&jobsOk);
    if (!jobsOk || jobs < 1 || jobs > kMaxJobs) {
        arguments.Usage("--jobs takes a number from 1 to " + QString::number(kMaxJobs));
    }
    const QStringList movies = arguments.files();
    const QString out = arguments.value("out");
    // PlanFolders runs with the command, not during parsing, so two movies that would share a
    // folder are reported from here, as a CommandError with the usage status.
    return [movies, out, pictures, jobs](Console& console) {
        // Each movie makes its folder once its range is known to hold frames.
        return ExportMovies(PlanFolders(movies, out), pictures, jobs, console);
    };
}

// Handles what both kinds of export share, the frame range and the choice of output, then hands
// over to ParseVideo or ParsePictures for the rest.
CommandRun Parse(const CommandArguments& arguments) {
    const auto range = ParseFrames(arguments.value("frames"));
    if (!range) arguments.Usage("--frames takes FIRST-LAST or all");
    // Equal means both or neither was given, and both cases are refused. Past this line, a missing
    // --ffmpeg implies --out.
    if (arguments.isSet("ffmpeg") == arguments.isSet("out")) {
        arguments.Usage("export needs either --out DIR or --ffmpeg OUTPUT");
    }
    return arguments.isSet("ffmpeg") ? ParseVideo(arguments, *range)
                                     : ParsePictures(arguments, *range);
}

// The picture formats' names, for the completions.
std::vector<std::string> PictureFormatWords() {
    std::vector<std::string> words;
    for (const PictureFormat& format : PictureFormats()) words.emplace_back(format.name);
    return words;
}

// The names must match the strings read by the parse functions. The defaults of frames, jobs and
// codec are needed there: those values are read without asking whether the option was given, and
// an empty one would be refused.
std::vector<CommandOption> Options() {
    using Kind = ValueOffer::Kind;
    return {
        {.name = "out",
         .valueName = "path",
         .help = "the folder to write the pictures into",
         .brief = "the folder to write the pictures into",
         .offer = {Kind::Folder}},
        {.name = "frames",
         .valueName = "range",
         .help = "FIRST-LAST or all (default all)",
         .defaultValue = "all",
         .brief = "FIRST-LAST or all",
         .offer = {Kind::Words, {"all"}}},
        {.name = "no-poster",
         .valueName = "",
         .help = "do not write poster.bmp",
         .brief = "do not write the poster"},
        {.name = "format",
         .valueName = "format",
         .help = PictureFormatNames(true).toStdString(),
         .brief = "the picture format",
         .offer = {Kind::Words, PictureFormatWords()}},
        {.name = "jobs",
         .valueName = "n",
         .help = "threads, 1 to 256 (default 1): movies exported at the same time, and the "
                 "pictures of fewer movies than threads written in parallel",
         .defaultValue = "1",
         .brief = "threads for the export"},
        {.name = "ffmpeg",
         .valueName = "output",
         .help = "make the video file output from one movie with ffmpeg, at the movie's frame "
                 "rate and pixel aspect, instead of pictures",
         .brief = "make a video file with ffmpeg",
         .offer = {Kind::File}},
        {.name = "codec",
         .valueName = "codec",
         .help = "lossless (default; FFV1, or RGB H.264 for .mp4/.m4v/.mov) or h264",
         .defaultValue = "lossless",
         .context = "export --ffmpeg",
         .brief = "the video codec",
         .offer = {Kind::Words, {"lossless", "h264"}}},
    };
}

}  // namespace

// Built once, on the first call. The usage line takes its formats from PictureFormatNames and
// turns "bmp or png" into "bmp|png".
const Command& ExportCommand() {
    static const Command command{
        .name = "export",
        .synopsis = "export FILE...",
        .summary =
            "write the poster and frames as BMP or PNG pictures (--out), into\n"
            "DIR/<movie name>/ when there are several movies; or make a video\n"
            "of one movie with ffmpeg (--ffmpeg)",
        .usage = "export FILE... --out DIR [--frames FIRST-LAST|all] [--no-poster] [--format " +
                 PictureFormatNames(false).replace(" or ", "|").replace(", ", "|").toStdString() +
                 "] [--jobs N] | export FILE --ffmpeg OUTPUT [--frames FIRST-LAST|all] "
                 "[--codec lossless|h264]",
        .brief = "write the poster and frames as pictures, or a video",
        .arguments = {ArgumentKind::Movie},
        .lastArgumentRepeats = true,
        .options = Options(),
        .parse = Parse};
    return command;
}

}  // namespace pelmora::cli
